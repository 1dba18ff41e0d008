// lir2orbit-cli check as scripts run it: a child process without a terminal,
// rehearsing a run against the suite's servers into a scratch copy of the target.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "CliProcess.h"
#include "ServerFixture.h"
#include "app/CheckReport.h"
#include "core/Settings.h"
#include "db/TargetConnection.h"
#include "engine/Forecast.h"
#include "engine/JsonFile.h"
#include "fixtures/PgRows.h"
#include "fixtures/ProgramDirectory.h"

namespace {

namespace fs = std::filesystem;
using apptest::CliProcess;
using apptest::CliResult;
using apptest::runCli;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A legacy account set served by the test server, a target account set and a
// program directory whose config.ini holds another run's resume record.
class Check : public ::testing::Test {
protected:
    Check() : source("qxchksrc", 40), target("qxchktgt") {
        s = apptest::sourceFields(server, source.name());
        t = apptest::targetFields(target.name());
        home.write("loadtable.txt", "");
        home.write("config.ini", "[QX]\r\nSourceTimeout=600\r\n[" + s.database + "To" + t.database +
                                     "]\r\nHistoryStep=13\r\nHistoryTabName=\r\n");
    }

    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        std::vector<std::string> all = {"check",  "--home",        home.path(), "--source-server",
                                        s.server, "--source-port", s.port,      "--source-user",
                                        s.user,   "--source-db",   s.database,  "--target-server",
                                        t.server, "--target-port", t.port,      "--target-user",
                                        t.user,   "--target-db",   t.database};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    std::vector<std::string> environment() const {
        return {"LIR2ORBIT_SOURCE_PASSWORD=" + s.password,
                "LIR2ORBIT_TARGET_PASSWORD=" + t.password};
    }

    CliResult check(std::vector<std::string> more = {}) const {
        return runCli(args(std::move(more)), home.path(), environment());
    }

    // Scratch copies of this test's target still on the server.
    std::string scratchCopies() const {
        return fixtures::queryValue(
            support::pgConnInfo("postgres"),
            "select count(*) from pg_database d where d.datname like 'lir2orbit\\_check\\_%' "
            "and shobj_description(d.oid, 'pg_database') like '%" +
                t.database + "%'");
    }

    std::string forecastFile() const {
        return engine::forecastPath(home.path(), s.database, t.database);
    }

    support::TdsTestServer server;
    fixtures::SourceAccountSet source;
    fixtures::TargetAccountSet target;
    fixtures::ProgramDirectory home;
    app::SideFields s, t;
};

// The source's rows live in PostgreSQL behind the test server: both sides are
// compared table by table, content and all.
TEST_F(Check, LeavesSourceTargetAndConfigAsTheyWereAndSavesAForecast) {
    const std::string sourceBefore = fixtures::dumpPublicTables(source.connInfo());
    const std::string targetBefore = fixtures::dumpPublicTables(target.connInfo());
    const std::string configBefore = home.read("config.ini");

    CliResult checked = check({"--report", home.file("check.json")});

    EXPECT_TRUE(checked.status == 0 || checked.status == 4) << checked.out << checked.err;
    EXPECT_EQ(fixtures::dumpPublicTables(source.connInfo()), sourceBefore);
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
    EXPECT_EQ(home.read("config.ini"), configBefore);
    EXPECT_EQ(scratchCopies(), "0");
    for (const auto& entry : fs::directory_iterator(home.file("log")))
        EXPECT_EQ(entry.path().string(), forecastFile()) << "a file the check left";

    const std::optional<engine::Forecast> forecast = engine::loadForecastFor(
        forecastFile(), {s.server + ":" + s.port, s.database, t.server + ":" + t.port, t.database});
    ASSERT_TRUE(forecast) << checked.out;
    const engine::TableForecast* detail = forecast->find("s_saledetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(std::to_string(detail->rows),
              fixtures::queryValue(source.connInfo(), "select count(*) from s_saledetail"));
    EXPECT_GT(forecast->totalSeconds(), 0);
    EXPECT_TRUE(has(checked.out, "预计导入用时")) << checked.out;

    const engine::Json report = engine::readJsonFile(home.file("check.json"));
    EXPECT_EQ(report.at("forecast"), engine::readJsonFile(forecastFile()));
    EXPECT_TRUE(report.at("problems").empty()) << report.dump(2);
    EXPECT_EQ(report.at("warnings").empty(), checked.status == 0) << report.dump(2);
}

}  // namespace
