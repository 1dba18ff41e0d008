// How a migrate run ends when a server falls silent or its log and report cannot
// be kept: a child process without a terminal, against the suite's servers, with
// a relay in front of one server that stops forwarding when told.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "CliProcess.h"
#include "ServerFixture.h"
#include "core/Settings.h"
#include "fixtures/PgRows.h"
#include "fixtures/ProgramDirectory.h"
#include "support/FreezingRelay.h"

namespace {

namespace fs = std::filesystem;
using apptest::CliProcess;
using apptest::CliResult;
using apptest::expectStoredAtOrBefore;
using apptest::runCli;
using Clock = std::chrono::steady_clock;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

enum class Side { Source, Target };

// A legacy account set served by the test server, a target account set, a
// program directory and a relay in front of the source or the target server,
// which freezes when the client first sends a statement naming s_saledetail.
class RunEnding : public ::testing::Test {
protected:
    RunEnding() : source("qxendsrc", 40) { home.write("loadtable.txt", ""); }

    void throughRelay(Side side) {
        s = apptest::sourceFields(server, source.name());
        t = apptest::targetFields(target->name());
        const int port = side == Side::Source ? server.port() : std::stoi(t.port);
        relay = std::make_unique<support::FreezingRelay>(port);
        (side == Side::Source ? s : t).port = std::to_string(relay->port());
        // Statements go to SQL Server as UTF-16LE, to PostgreSQL as UTF-8.
        relay->freezeOn(side == Side::Source ? support::utf16le("s_saledetail") : "s_saledetail");
    }

    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        return apptest::commandArgs("migrate", home.path(), s, t, more);
    }

    std::vector<std::string> environment() const { return apptest::passwordEnvironment(s, t); }

    std::string section() const { return core::resumeSection(s.database, t.database); }
    core::Settings settings() const { return core::Settings(core::settingsPath(home.path())); }

    // The relay lets go of the frozen connections; once the target's server has
    // ended their sessions (and so the run's lock), a resumed run completes.
    void resumeCompletes() {
        relay->thaw();
        const std::string sessions =
            "select count(*) from pg_stat_activity where datname = '" + t.database + "'";
        for (int i = 0; i < 300 && fixtures::queryValue(target->connInfo(), sessions) != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CliResult resumed = runCli(args({"--resume"}), home.path(), environment());
        EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
        EXPECT_EQ(settings().historyStep(section()), "00");
    }

    support::TdsTestServer server;
    fixtures::SourceAccountSet source;
    std::optional<fixtures::TargetAccountSet> target;
    fixtures::ProgramDirectory home;
    app::SideFields s, t;
    std::unique_ptr<support::FreezingRelay> relay;
};

const struct {
    const char* name;
    Side side;
    const char* server;  // how the message names the silent server
} kSilentSides[] = {{"source", Side::Source, "源数据库服务器 127.0.0.1:"},
                    {"target", Side::Target, "目标数据库服务器 127.0.0.1:"}};

// Without a bound the run would wait for the frozen server for ever. The time
// comes from the option for one side, from config.ini for the other.
TEST_F(RunEnding, ASilentServerFailsTheRunResumablyAfterTheGivenTime) {
    for (const auto& c : kSilentSides) {
        SCOPED_TRACE(c.name);
        target.reset();
        target.emplace("qxendtgt");
        throughRelay(c.side);
        std::vector<std::string> timeout;
        if (c.side == Side::Source) {
            timeout = {"--source-timeout", "12"};
        } else {
            home.write("config.ini", "[QX]\r\nSourceTimeout=12\r\n");
        }
        const Clock::time_point started = Clock::now();
        CliResult failed = runCli(args(timeout), home.path(), environment());
        EXPECT_TRUE(relay->waitUntilFrozen(0)) << "the run never reached s_saledetail";
        EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
        EXPECT_LT(Clock::now() - started, std::chrono::minutes(3));
        const std::string named =
            c.server + std::to_string(relay->port()) + " 已 12 秒没有应答，连接已断开。";
        EXPECT_TRUE(has(failed.out, named)) << failed.out;
        EXPECT_TRUE(has(failed.err, "数据导入错误，请检查日志！")) << failed.err;
        EXPECT_EQ(settings().historyStep(section()), "11");
        expectStoredAtOrBefore(settings().historyTableName(section()), "s_saledetail");
        resumeCompletes();
    }
}

TEST_F(RunEnding, SigtermEndsARunThatWaitsForASilentServer) {
    for (const auto& c : kSilentSides) {
        SCOPED_TRACE(c.name);
        target.reset();
        target.emplace("qxendtgt");
        throughRelay(c.side);
        CliProcess run(args(), home.path(), environment());
        ASSERT_TRUE(relay->waitUntilFrozen(180)) << run.finish().out;
        const Clock::time_point signalled = Clock::now();
        run.signal(SIGTERM);
        CliResult stopped = run.finish();
        // Generous: the run obeys within seconds; the frozen read alone would
        // wait the default ten minutes.
        EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(30));
        EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
        EXPECT_TRUE(has(stopped.err, "数据导入已中止。")) << stopped.err;
        EXPECT_EQ(settings().historyStep(section()), "11");
        expectStoredAtOrBefore(settings().historyTableName(section()), "s_saledetail");
        resumeCompletes();
    }
}

// A server that answers but works long (a start script sleeping ten minutes)
// has its statement cancelled: SIGTERM still stops the run within seconds.
TEST_F(RunEnding, SigtermCancelsALongStatementOfAnAnsweringServer) {
    target.emplace("qxendtgt");
    s = apptest::sourceFields(server, source.name());
    t = apptest::targetFields(target->name());
    home.write("sql/updatebegin.sql", "select pg_sleep(600);");
    CliProcess run(args(), home.path(), environment());
    const std::string sleeping = "select count(*) from pg_stat_activity where datname = '" +
                                 t.database +
                                 "' and state = 'active' and query like 'select pg_sleep%'";
    bool asleep = false;
    for (int i = 0; i < 1800 && !asleep; ++i) {
        asleep = fixtures::queryValue(target->connInfo(), sleeping) == "1";
        if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(asleep) << run.finish().out;
    const Clock::time_point signalled = Clock::now();
    run.signal(SIGTERM);
    CliResult stopped = run.finish();
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(30));
    EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
    EXPECT_TRUE(has(stopped.err, "数据导入已中止。")) << stopped.err;
    EXPECT_TRUE(has(stopped.out, "的语句已按中止请求取消")) << stopped.out;
    EXPECT_EQ(fixtures::queryValue(target->connInfo(), sleeping), "0")
        << "the server still runs the statement";
}

TEST_F(RunEnding, ALogOrReportThatCannotBeWrittenRefusesTheRunBeforeItStarts) {
    target.emplace("qxendtgt");
    s = apptest::sourceFields(server, source.name());
    t = apptest::targetFields(target->name());
    fs::create_directory(home.file("taken"));
    struct Case {
        const char* name;
        std::string log;  // what stands where log/ goes
        std::vector<std::string> report;
        std::string shown;
    } cases[] = {
        {"log is a file",
         "file",
         {},
         "运行日志无法写入，导入没有开始！\n" + home.file("log") + ": Not a directory"},
        {"report in a missing directory",
         "",
         {"--report", home.file("missing/report.json")},
         "核对报告无法写入，导入没有开始！\n" + home.file("missing/report.json") +
             ": No such file or directory"},
        {"report is a directory",
         "",
         {"--report", home.file("taken")},
         "核对报告无法写入，导入没有开始！\n" + home.file("taken") + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.file("log"));
        if (!c.log.empty()) home.write("log", "a file where the log directory should be");
        CliResult refused = runCli(args(c.report), home.path(), environment());
        EXPECT_EQ(refused.status, 3) << refused.err;
        EXPECT_TRUE(has(refused.err, c.shown)) << refused.err;
        EXPECT_EQ(fixtures::queryValue(target->connInfo(),
                                       "select count(*) from am_sysparam where paramid = 9999"),
                  "0");
        EXPECT_FALSE(fs::exists(home.file("config.ini"))) << "no server was even asked";
    }
}

// The log directory or the report's place is taken away while the run works:
// the target ends complete, and the run says so and fails.
TEST_F(RunEnding, ALogOrReportLostAtTheEndFailsACompleteRun) {
    struct Case {
        const char* name;
        std::function<void()> takeAway;
        std::string shown;
    } cases[] = {
        {"log directory replaced by a file",
         [this] {
             fs::remove_all(home.file("log"));
             home.write("log", "a file where the log directory should be");
         },
         "目标账套已导入完整，但运行日志无法保存：\n" + home.file("log/")},
        {"report's place taken by a directory",
         [this] { fs::create_directory(home.file("report.json")); },
         "目标账套已导入完整，但核对报告无法保存：\n" + home.file("report.json") +
             ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.reset();
        target.emplace("qxendtgt");
        fs::remove_all(home.file("log"));
        fs::remove_all(home.file("report.json"));
        throughRelay(Side::Source);
        CliProcess run(args({"--report", home.file("report.json")}), home.path(), environment());
        // The run waits at the relay while its outputs are taken away, then goes on.
        ASSERT_TRUE(relay->waitUntilFrozen(180)) << run.finish().out;
        c.takeAway();
        relay->resume();
        CliResult ended = run.finish();
        EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
        EXPECT_TRUE(has(ended.err, c.shown)) << ended.err;
        EXPECT_TRUE(has(ended.err, "数据导入完成！")) << ended.err;
        EXPECT_EQ(settings().historyStep(section()), "00");
        EXPECT_EQ(fixtures::queryValue(target->connInfo(), "select count(*) from s_saledetail"),
                  fixtures::queryValue(source.connInfo(), "select count(*) from s_saledetail"));
    }
}

}  // namespace
