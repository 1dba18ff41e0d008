// lir2orbit-cli check as scripts run it: a child process without a terminal,
// rehearsing a run against the suite's servers into a scratch copy of the target.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "CliProcess.h"
#include "ServerFixture.h"
#include "app/CheckReport.h"
#include "core/Settings.h"
#include "db/ConnectionStrings.h"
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

// A plain substring test, used for the texts the check prints.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A legacy account set served by the test server, a target account set and a
// program directory whose config.ini holds another run's resume record.
class Check : public ::testing::Test {
protected:
    // The config.ini holds a resume record in the section named after the source and target
    // databases, joined by "To". Each test checks that the check leaves it untouched.
    Check() : source("qxchksrc", 40), target("qxchktgt") {
        s = apptest::sourceFields(server, source.name());
        t = apptest::targetFields(target.name());
        home.write("loadtable.txt", "");
        home.write("config.ini", "[QX]\r\nSourceTimeout=600\r\n[" + s.database + "To" + t.database +
                                     "]\r\nHistoryStep=13\r\nHistoryTabName=\r\n");
    }

    // The check command line for this fixture's servers, with the given options appended.
    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        return apptest::commandArgs("check", home.path(), s, t, more);
    }

    // Passwords reach the child through its environment, not its command line.
    std::vector<std::string> environment() const { return apptest::passwordEnvironment(s, t); }

    CliResult check(std::vector<std::string> more = {}) const {
        return runCli(args(std::move(more)), home.path(), environment());
    }

    // Scratch copies of this test's target still on the server.
    std::string scratchCopies() const {
        // In PostgreSQL LIKE, the backslash escapes the underscores so they match literally, not
        // as single-character wildcards. Matching the database comment on the target's name counts
        // only this test's copies.
        return fixtures::queryValue(
            support::pgConnInfo("postgres"),
            "select count(*) from pg_database d where d.datname like 'lir2orbit\\_check\\_%' "
            "and shobj_description(d.oid, 'pg_database') like '%" +
                t.database + "%'");
    }

    std::string forecastFile() const {
        return engine::forecastPath(home.path(), s.database, t.database);
    }

    // The copy of the target a check is working on, its name once one exists.
    std::string scratchInUse(const std::string& activity) const {
        // Joins the sessions to the copies of this target; the extra condition picks the activity
        // wanted. Returns the first copy's name, or empty while there is none.
        const auto rows = fixtures::queryRows(
            support::pgConnInfo("postgres"),
            "select a.datname from pg_stat_activity a join pg_database d on d.datname = "
            "a.datname where d.datname like 'lir2orbit\\_check\\_%' and "
            "shobj_description(d.oid, 'pg_database') like '%" +
                t.database + "%' and " + activity);
        return rows.empty() ? std::string() : rows.front();
    }

    // Members are built in this order, so the server exists before the constructor body reads its
    // fields through sourceFields.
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
    // check.json is listed in advance because the report is asked for; the forecast is the only
    // other file the check may add.
    std::set<std::string> filesBefore = {home.file("check.json")};
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        filesBefore.insert(entry.path().string());

    CliResult checked = check({"--report", home.file("check.json")});

    // 0 is a clean rehearsal and 4 one with warnings; both leave everything as it was.
    EXPECT_TRUE(checked.status == 0 || checked.status == 4) << checked.out << checked.err;
    EXPECT_EQ(fixtures::dumpPublicTables(source.connInfo()), sourceBefore);
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
    EXPECT_EQ(home.read("config.ini"), configBefore);
    EXPECT_EQ(scratchCopies(), "0");
    // Any file other than the forecast and those present before fails the test by name.
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.is_directory()) continue;
        const std::string name = entry.path().string();
        EXPECT_TRUE(name == forecastFile() || filesBefore.contains(name))
            << "a file the check left: " << name;
    }

    // The forecast is looked up by server:port and database for both sides, so it must have been
    // saved for exactly this pair.
    const std::optional<engine::Forecast> forecast = engine::loadForecastFor(
        forecastFile(), {s.server + ":" + s.port, s.database, t.server + ":" + t.port, t.database});
    ASSERT_TRUE(forecast) << checked.out;
    const engine::TableForecast* detail = forecast->find("s_saledetail");
    ASSERT_NE(detail, nullptr);
    // The forecast's row count for the table must equal the source's full count, not a sample.
    EXPECT_EQ(std::to_string(detail->rows),
              fixtures::queryValue(source.connInfo(), "select count(*) from s_saledetail"));
    EXPECT_GT(forecast->totalSeconds(), 0);
    EXPECT_TRUE(has(checked.out, "预计导入用时")) << checked.out;

    const engine::Json report = engine::readJsonFile(home.file("check.json"));
    EXPECT_EQ(report.at("forecast"), engine::readJsonFile(forecastFile()));
    EXPECT_TRUE(report.at("problems").empty()) << report.dump(2);
    // Warnings are present exactly when the status is 4.
    EXPECT_EQ(report.at("warnings").empty(), checked.status == 0) << report.dump(2);
}

// A quick check reads the first rows of each table: the rest is named as
// unseen, and the forecast scales the time of those tables up to their counts.
TEST_F(Check, ASampleIsScaledUpToTheWholeTableAndWhatItSkippedIsNamed) {
    // A sample makes the check incomplete, so the status is 4, with a "sampled" warning.
    CliResult checked = check({"--sample", "10", "--report", home.file("check.json")});

    EXPECT_EQ(checked.status, 4) << checked.out << checked.err;
    const engine::Json report = engine::readJsonFile(home.file("check.json"));
    const engine::Json& forecast = report.at("forecast");
    EXPECT_EQ(forecast.at("sample_rows"), 10);
    EXPECT_FALSE(forecast.at("extrapolation").get<std::string>().empty());
    const std::string rows =
        fixtures::queryValue(source.connInfo(), "select count(*) from s_saledetail");
    bool detailSeen = false;
    for (const engine::Json& table : forecast.at("tables")) {
        // A merged table is read whole: its time is as timed, not scaled.
        if (table.at("table") == "am_sysparam")
            EXPECT_EQ(table.at("rows_timed"), table.at("rows")) << table.dump();
        if (table.at("table") != "s_saledetail") continue;
        detailSeen = true;
        // rows holds the table's full count while rows_timed holds the 10 rows actually read; the
        // forecast scales from one to the other.
        EXPECT_EQ(std::to_string(table.at("rows").get<int64_t>()), rows) << table.dump();
        EXPECT_EQ(table.at("rows_timed"), 10) << table.dump();
    }
    EXPECT_TRUE(detailSeen) << forecast.dump(2);
    bool namedUnseen = false;
    for (const engine::Json& warning : report.at("warnings")) {
        if (warning.at("table") == "s_saledetail" && warning.at("kind") == "sampled")
            namedUnseen = warning.at("rows") == std::stoll(rows) - 10;
    }
    EXPECT_TRUE(namedUnseen) << report.dump(2);
}

// The tables of the fixture that a run would leave to defaults or find absent,
// and those whose foreign keys point into them.
const char* const kTablesWithWarnings =
    "af_attach\naf_attachinit\naf_fixedasset\naf_fixedassetinit\naf_fixedassetinitdata\n"
    "af_fixinit\naf_ownerdep\naf_ownerdepinit\nas_tablekeys\nl_goods\nl_goodsprice\n"
    "l_goodssku\nl_goodsunit\no_recruitplan\no_recruitplandetail\n";

TEST_F(Check, ExitStatusSaysWhetherTheRunWouldCompleteCleanlyWithWarningsOrFail) {
    // Kept so that cases with an empty script restore the fixture's own script.
    const std::string treeData = home.read("sql/updatetreedata.sql");
    struct Case {
        const char* name;
        std::string skipList;
        std::string sourceSql;  // run on the source before the check
        std::string script;     // sql/updatetreedata.sql; empty: the fixture's
        int status;
        // The first finding, in problems for 5, warnings for 4: its table and kind,
        // a part of its first example's key, and a part of that example's value (of
        // the failing statement for a script), each also shown on the terminal.
        const char* table;
        const char* kind;
        const char* key;
        const char* detail;
    } cases[] = {
        {"nothing to look at", kTablesWithWarnings, "", "", 0},
        {"a skip-list entry matching no table", std::string(kTablesWithWarnings) + "l_nosuch\n", "",
         "", 4, "l_nosuch", "skip_unknown"},
        {"a foreign key pointing at no row (af_fixedasset skipped, af_attach copied)",
         std::regex_replace(kTablesWithWarnings, std::regex("af_attach\n"), ""), "", "", 5,
         "af_attach", "orphan"},
        {"a script that fails", kTablesWithWarnings, "",
         "update am_sysparam set name = name;\nupdate l_nosuch set name = '';\n", 5,
         "sql/updatetreedata.sql", "script", nullptr, "update l_nosuch set name = ''"},
        {"a value too long for its column", kTablesWithWarnings,
         "alter table l_trader alter column phone type varchar(80);"
         "update l_trader set phone = repeat('9', 31) || 'x' where traderid = "
         "(select min(traderid) from l_trader);",
         "", 5, "l_trader", "too_long", "traderid=", "9999x"},
    };
    // The first case skips every table with findings. Removing "af_attach\n" from the list keeps
    // af_attachinit, because there the name is followed by "i", not a newline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files persist in the shared directory between cases, so each case writes them
        // again.
        home.write("loadtable.txt", c.skipList);
        home.write("sql/updatetreedata.sql", c.script.empty() ? treeData : c.script);
        // Source changes stay for later cases; the only case that makes any comes last.
        if (!c.sourceSql.empty()) source.exec(c.sourceSql);
        const std::string targetBefore = fixtures::dumpPublicTables(target.connInfo());

        CliResult checked = check({"--report", home.file("check.json")});

        EXPECT_EQ(checked.status, c.status) << checked.out << checked.err;
        EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
        EXPECT_EQ(scratchCopies(), "0");
        const engine::Json report = engine::readJsonFile(home.file("check.json"));
        const engine::Json& problems = report.at("problems");
        const engine::Json& warnings = report.at("warnings");
        // Problems are present exactly when the status is 5; warnings are checked only below that.
        EXPECT_EQ(problems.empty(), c.status != 5) << report.dump(2);
        if (c.status != 5) EXPECT_EQ(warnings.empty(), c.status == 0) << report.dump(2);
        // The clean case has no finding to inspect.
        if (!c.table) continue;
        // For status 5 the first finding is a problem; otherwise it is a warning.
        const engine::Json& listed = c.status == 5 ? problems : warnings;
        ASSERT_FALSE(listed.empty());
        const engine::Json& first = listed[0];
        EXPECT_EQ(first.at("table"), c.table) << report.dump(2);
        EXPECT_EQ(first.at("kind"), c.kind) << report.dump(2);
        EXPECT_TRUE(has(checked.out, c.table)) << checked.out;
        if (c.key) {
            ASSERT_FALSE(first.at("examples").empty()) << report.dump(2);
            const engine::Json& example = first.at("examples")[0];
            EXPECT_TRUE(has(example.at("key").get<std::string>(), c.key)) << report.dump(2);
            EXPECT_TRUE(has(example.at("value").get<std::string>(), c.detail)) << report.dump(2);
            // The terminal shows each example as "key: column=value", built here from the report's
            // own fields.
            EXPECT_TRUE(has(checked.out, example.at("key").get<std::string>() + ": " +
                                             first.at("column").get<std::string>() + "=" +
                                             example.at("value").get<std::string>()))
                << checked.out;
        } else if (c.detail) {
            // A failing script is reported by statement and reason rather than by key and value,
            // and the reason must name the missing table.
            EXPECT_TRUE(has(first.at("statement").get<std::string>(), c.detail)) << report.dump(2);
            EXPECT_TRUE(has(first.at("reason").get<std::string>(), "l_nosuch")) << report.dump(2);
        }
        if (c.detail) EXPECT_TRUE(has(checked.out, c.detail)) << checked.out;
    }
}

// The template copy needs the target to itself: someone connected to it is
// named and the check refused, with nothing made.
TEST_F(Check, IsRefusedNamingWhoElseIsConnectedToTheTarget) {
    db::TargetConnection holder;
    holder.open(target.connectionString());
    // The doubled quote escapes the apostrophe inside the SQL literal, so the name the session
    // carries is "someone else's tool".
    holder.execute("set application_name = 'someone else''s tool'");
    const std::string configBefore = home.read("config.ini");

    CliResult refused = check();

    // Status 3 is the refusal, and the assertions that follow show that no copy was made.
    EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
    EXPECT_TRUE(has(refused.err, "someone else's tool")) << refused.err;
    EXPECT_TRUE(has(refused.err, "正被其他会话使用")) << refused.err;
    EXPECT_EQ(scratchCopies(), "0");
    EXPECT_EQ(home.read("config.ini"), configBefore);
}

// A copy whose check was killed has no session left and goes at the next
// check's start; one whose maker is still connected stays.
TEST_F(Check, DropsTheCopiesOfKilledChecksButNotOfRunningOnes) {
    // Skipping every table with findings lets the check itself end cleanly with 0.
    home.write("loadtable.txt", kTablesWithWarnings);
    const std::string postgres = support::pgConnInfo("postgres");
    // The pid and a suffix keep the names unique, while the prefix and the comment make both count
    // as copies of this target.
    const std::string killed = "lir2orbit_check_" + std::to_string(getpid()) + "dead";
    const std::string running = "lir2orbit_check_" + std::to_string(getpid()) + "live";
    for (const std::string& name : {killed, running}) {
        support::execPg(postgres, "create database " + name);
        support::execPg(postgres,
                        "comment on database " + name + " is 'copy of " + t.database + "'");
    }
    // The maker connects to the postgres database, not to the copy. It is tied to the copy only by
    // its application_name, which is set to the copy's name.
    db::TargetConnection maker;
    maker.open(db::PgConnectionString(t.server, t.port, t.user, t.password, "postgres", ""));
    maker.execute("set application_name = '" + running + "'");

    CliResult checked = check();

    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(fixtures::queryValue(
                  postgres, "select count(*) from pg_database where datname = '" + killed + "'"),
              "0");
    EXPECT_EQ(fixtures::queryValue(
                  postgres, "select count(*) from pg_database where datname = '" + running + "'"),
              "1");
    // The check left this copy, so the test drops it itself after closing the session that kept
    // it.
    maker.close();
    support::dropPgDatabase(running);
}

// A check that fails says why in the server's words (exit 1) and still leaves
// nothing behind.
TEST_F(Check, FailsNamingTheServersReasonAndLeavesNothing) {
    const std::string configBefore = home.read("config.ini");
    const std::string targetBefore = fixtures::dumpPublicTables(target.connInfo());
    {
        SCOPED_TRACE("a login that may not create databases");
        const std::string role = "qxchk_nocreate_" + std::to_string(getpid());
        // The role has no right to create databases; the select grant lets it read the target, so
        // the refusal comes at the copy.
        support::execPg(support::pgConnInfo("postgres"), "create role " + role + " login");
        target.exec("grant select on all tables in schema public to " + role);
        const std::string user = t.user;
        // args() reads t, so the user is swapped only around this one check and restored at once.
        t.user = role;
        CliResult failed = check();
        t.user = user;
        EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
        EXPECT_TRUE(has(failed.err, "permission denied to create database")) << failed.err;
        // PostgreSQL will not drop a role that still holds privileges, so they are revoked first.
        target.exec("revoke all on all tables in schema public from " + role);
        support::execPg(support::pgConnInfo("postgres"), "drop role " + role);
    }
    {
        SCOPED_TRACE("the rehearsal's session ended by the server");
        // The start script sleeps 600 s, so the rehearsal sits in one known statement long enough
        // to be found and ended.
        home.write("sql/updatebegin.sql", "select pg_sleep(600);");
        CliProcess run(args(), home.path(), environment());
        const std::string sleeping = "a.state = 'active' and a.query like 'select pg_sleep%'";
        // Polls for up to 1800 × 100 ms, that is 180 s, for the sleep to show up in a copy of this
        // target.
        for (int i = 0; i < 1800 && scratchInUse(sleeping).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // On timeout, finishing the child shows what it printed.
        ASSERT_FALSE(scratchInUse(sleeping).empty()) << run.finish().out;
        // Only the session sleeping inside a copy is ended, never the target's own sessions.
        fixtures::queryValue(support::pgConnInfo("postgres"),
                             "select pg_terminate_backend(pid) from pg_stat_activity a where " +
                                 sleeping + " and a.datname like 'lir2orbit\\_check\\_%'");
        CliResult failed = run.finish();
        EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
        EXPECT_TRUE(has(failed.err, "terminating connection due to administrator command"))
            << failed.err;
    }
    // Both failures together must have left no copy, and the target and config.ini must be
    // unchanged.
    EXPECT_EQ(scratchCopies(), "0");
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
    EXPECT_EQ(home.read("config.ini"), configBefore);
}

// SIGTERM while the rehearsal waits on a long statement: stopped (130), the
// copy dropped, the target and config.ini untouched.
TEST_F(Check, SigtermStopsTheCheckAndDropsTheCopy) {
    home.write("sql/updatebegin.sql", "select pg_sleep(600);");
    const std::string targetBefore = fixtures::dumpPublicTables(target.connInfo());
    const std::string configBefore = home.read("config.ini");
    CliProcess run(args(), home.path(), environment());
    const std::string sleeping = "a.state = 'active' and a.query like 'select pg_sleep%'";
    // Waits, with the same 180 s limit, until the rehearsal is inside the sleep, so the signal
    // arrives mid-statement.
    for (int i = 0; i < 1800 && scratchInUse(sleeping).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(scratchInUse(sleeping).empty()) << run.finish().out;

    run.signal(SIGTERM);
    CliResult stopped = run.finish();

    // 130 is the stopped status; the copy must still be dropped before the process exits.
    EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
    EXPECT_EQ(scratchCopies(), "0");
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
    EXPECT_EQ(home.read("config.ini"), configBefore);
}

}  // namespace
