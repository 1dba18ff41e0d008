// lir2orbit-cli as scripts run it: a child process without a terminal, against
// the suite's SQL Server test server and PostgreSQL cluster.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "CliProcess.h"
#include "ServerFixture.h"
#include "core/Cp936.h"
#include "core/Settings.h"
#include "engine/Forecast.h"
#include "fixtures/PgRows.h"
#include "fixtures/ProgramDirectory.h"
#include "source/SourceServer.h"

namespace {

namespace fs = std::filesystem;
using apptest::CliResult;
using apptest::runCli;

// Substring test used for every output check below, so each expectation only needs its message to
// appear somewhere in the stream.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Options that point the CLI at the test server on loopback, with that server's own port, user and
// password.
std::vector<std::string> sourceOptions(const sourcetest::SourceServer& server) {
    const support::TdsTestServer& tds = server.testServer();
    return {"--source-server", "127.0.0.1", "--source-port",     std::to_string(tds.port()),
            "--source-user",   tds.user(),  "--source-password", tds.password()};
}

// A program directory, a scratch directory beside it and the SQL Server test
// server with a legacy account set of 400 rows to back up or detach.
class SourceCommands : public ::testing::Test {
protected:
    SourceCommands() : server("Cli", 400) {}

    // Scratch paths live under the program directory, so everything a command writes is removed
    // with it.
    std::string path(const std::string& name) const { return home.file("scratch/" + name); }

    // The command with the connection options first, so the test's own win.
    CliResult cli(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        // The options go after args[0], the command name, and before the command's own arguments.
        // For example {"attach", file} becomes {"attach", "--home", home, "--source-server", …,
        // file}. args must hold at least the command.
        std::vector<std::string> options = sourceOptions(server);
        options.insert(options.begin(), {"--home", home.path()});
        args.insert(args.begin() + 1, options.begin(), options.end());
        // The archive component's temporary file stays inside this test.
        std::vector<std::string> environment = {"TMPDIR=" + home.file("scratch")};
        // Caller variables come after TMPDIR, so a test can add FreeTDS variables or override the
        // temporary directory.
        environment.insert(environment.end(), env.begin(), env.end());
        // The program directory is also the working directory of the child process.
        return runCli(args, home.path(), environment);
    }

    // The backup set packed by `lir2orbit-cli zip` (into volumes when asked).
    std::string archive(const std::string& name, const std::string& volumeSize = "") {
        // The backup set is written again on every call, so each case packs its own copy.
        server.writeBackupSet(path("legacy.bak-set"));
        // Packing goes through runCli directly rather than cli(), because zip takes no connection
        // options.
        std::vector<std::string> zip = {
            "zip",           path("legacy.bak-set"), path(name),    "--product-version",
            "QXLedgerSuite", "--account-code",       server.code(), "--account-name",
            "示范公司"};
        // Without a volume size the archive is one whole file. "4096" splits it into volumes of
        // that many bytes.
        if (!volumeSize.empty()) zip.insert(zip.end(), {"--volume-size", volumeSize});
        CliResult packed = runCli(zip, home.path());
        // EXPECT rather than ASSERT because the function returns a value; a failed pack is
        // recorded, and the restore that follows fails with its own message.
        EXPECT_EQ(packed.status, 0) << packed.err;
        return path(name);
    }

    fixtures::ProgramDirectory home;
    sourcetest::SourceServer server;
    // Members are initialized in declaration order, so home exists before this creates its scratch
    // directory. The bool only serves to run the creation at construction.
    bool scratch = fs::create_directory(home.file("scratch"));
};

TEST_F(SourceCommands, RestoreMakesTheDatabaseFromAWholeOrASplitArchive) {
    struct Case {
        const char* name;
        const char* volumeSize;
    } cases[] = {{"Whole", ""}, {"Split", "4096"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory does not exist yet, and its name holds a space and an apostrophe, so the
        // restore has to create and use a path with both.
        const std::string data = path(std::string("data o'") + c.name);  // missing: made on --yes
        CliResult done = cli({"restore", archive(std::string(c.name) + ".BAK", c.volumeSize),
                              "--data-dir", data, "--yes"});
        ASSERT_EQ(done.status, 0) << done.err;
        // Standard output carries only the created database's name and a newline. The confirmation
        // prompt goes to standard error, as the next line checks.
        EXPECT_EQ(done.out, server.createdName() + "\n");
        EXPECT_TRUE(has(done.err, "数据目录不存在,是否创建？")) << done.err;
        EXPECT_EQ(server.rowsIn(server.createdName()), 400);
        EXPECT_TRUE(fs::is_regular_file(data + "/" + server.createdName() + ".mdf"));
        // The restore must leave no file named cwtemp.mdf in the data directory.
        EXPECT_FALSE(fs::exists(data + "/cwtemp.mdf"));
        // Dropped so the next case can create a database of the same name.
        server.dropDatabase(server.createdName());
    }
}

TEST_F(SourceCommands, RestoreRefusalsSayWhyAndChangeNothing) {
    const std::string bak = archive("Legacy.BAK");
    // This database is what the "--code TAKEN" case collides with, although the letters differ in
    // case.
    server.createDatabase("qxlirtoorbit_taken");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {"code with a dot",
         {"--code", "a.b"},
         3,
         "账套代号不允许含'.'号！请使用数字、字母、汉字！"},
        {"name taken in another case", {"--code", "TAKEN"}, 3, "存在相同的帐套名!"},
        {"no terminal to confirm the new directory",
         {"--data-dir", path("new")},
         1,
         "数据目录不存在,是否创建？\nn (no terminal to ask: pass --yes to answer yes)"},
        {"data directory two levels down",
         {"--data-dir", path("a/b"), "--yes"},
         1,
         "创建指定的数据目录失败!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"restore", bak};
        // Cases without their own --data-dir get the existing scratch directory, so they reach the
        // check they are about. path("") is the scratch directory itself.
        if (c.args.front() != "--data-dir") args.insert(args.end(), {"--data-dir", path("")});
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Status 3 marks a refusal and 1 a failure. Each case names which it expects, and no case
        // may print anything on standard output.
        CliResult refused = cli(args);
        EXPECT_EQ(refused.status, c.status) << refused.err;
        EXPECT_TRUE(has(refused.err, c.message)) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    // After all cases, neither the unconfirmed directory nor the database exists.
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_FALSE(server.databaseExists(server.createdName()));
}

TEST_F(SourceCommands, AttachWithTheProposedOrAGivenCode) {
    struct Case {
        const char* name;
        std::vector<std::string> code;
        // The database name the command must print and create, compared on standard output.
        std::string created;
    } cases[] = {{"proposed by the file name", {}, server.createdName()},
                 {"given", {"--code", server.code() + "X"}, server.createdName() + "X"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name carries the account code. The first case gives no --code, so the created
        // name comes from this name.
        const std::string file = path("QX001_" + server.code() + ".MDF");
        server.writeDataFile(file);
        std::vector<std::string> args = {"attach", file};
        args.insert(args.end(), c.code.begin(), c.code.end());
        CliResult done = cli(args);
        ASSERT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, c.created + "\n");
        EXPECT_EQ(server.rowsIn(c.created), 400);
        // No log file named after the data file is left in the scratch directory.
        EXPECT_FALSE(fs::exists(path("QX001_" + server.code() + "_log.LDF")));
        server.dropDatabase(c.created);
        // Removed so the next case writes the data file anew under the same name.
        fs::remove(file);
    }
}

// FreeTDS's own variables, left in a shell, would send the login elsewhere: to a
// port where nothing listens, a host that does not answer, a protocol the test
// server does not speak.
TEST_F(SourceCommands, FreeTdsEnvironmentDoesNotRedirectTheGivenServerAndPort) {
    const std::string file = path("QX001_" + server.code() + ".MDF");
    server.writeDataFile(file);
    // Each variable would, if it were obeyed, send the login where it cannot succeed. A zero
    // status with the rows in place shows the given server and port won.
    CliResult done = cli({"attach", file}, {"TDSPORT=1", "TDSHOST=192.0.2.1", "TDSVER=5.0"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, server.createdName() + "\n");
    EXPECT_EQ(server.rowsIn(server.createdName()), 400);
    server.dropDatabase(server.createdName());
}

TEST_F(SourceCommands, FailuresGiveTheServersOrTheSystemsReasonOnTheNextLine) {
    // A text file with an .MDF name, so the attach reaches the server and fails there.
    std::ofstream(path("Damaged.MDF")) << "not a data file";
    CliResult damaged = cli({"attach", path("Damaged.MDF"), "--code", server.code()});
    EXPECT_EQ(damaged.status, 1);
    const std::string shown = "提示: 无法引入帐套,可能文件已被破坏!\n";
    ASSERT_TRUE(has(damaged.err, shown)) << damaged.err;
    // Checks that more follows the message than one character. With the message ending at position
    // p, the output must be longer than p + 1, so a non-empty reason line follows the newline.
    EXPECT_GT(damaged.err.size(), damaged.err.find(shown) + shown.size() + 1)
        << "no reason after the message: " << damaged.err;

    // The same damaged file with a wrong password. The connection failure comes first, as status 3
    // with the server's own login message on the line after the tool's message.
    CliResult wrongPassword = cli({"attach", path("Damaged.MDF"), "--source-password", "wrong"});
    EXPECT_EQ(wrongPassword.status, 3);
    EXPECT_TRUE(
        has(wrongPassword.err, "数据源数据库链接失败，请检查相关设置！\nLogin failed for user '" +
                                   server.testServer().user() + "'."))
        << wrongPassword.err;

    // Even root cannot write over a directory.
    fs::remove(home.file("config.ini"));
    // A directory named config.ini makes saving the settings fail with the system's "Is a
    // directory" reason.
    fs::create_directory(home.file("config.ini"));
    CliResult unsaved = cli({"attach", path("Damaged.MDF")});
    EXPECT_EQ(unsaved.status, 3);
    EXPECT_TRUE(
        has(unsaved.err, "设置文件无法保存！\n" + home.file("config.ini") + ": Is a directory"))
        << unsaved.err;
    // Only the settings failure is reported, and no connection failure message appears alongside
    // it.
    EXPECT_FALSE(has(unsaved.err, "链接失败")) << unsaved.err;
}

// The migrate command's options for a source and a target, passwords left out.
std::vector<std::string> migrateArgs(const fixtures::ProgramDirectory& home,
                                     const app::SideFields& source, const app::SideFields& target) {
    // Passwords are left out of the arguments; passwordEnvironment passes them through the
    // environment instead.
    return {"migrate",       "--home",          home.path(),     "--source-server", source.server,
            "--source-port", source.port,       "--source-user", source.user,       "--source-db",
            source.database, "--target-server", target.server,   "--target-port",   target.port,
            "--target-user", target.user,       "--target-db",   target.database};
}

std::vector<std::string> passwordEnvironment(const app::SideFields& source,
                                             const app::SideFields& target) {
    // The variables the migrate command reads its two passwords from.
    return {"LIR2ORBIT_SOURCE_PASSWORD=" + source.password,
            "LIR2ORBIT_TARGET_PASSWORD=" + target.password};
}

// Reads the whole file as bytes, with no newline translation, for comparing JSON and logs.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MigrateCommandTest, RecordedRunWithoutTerminalIsRefusedBeforeEitherSideIsTouched) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxclirefsrc", 0);
    fixtures::TargetAccountSet target("qxcliretgt");
    fixtures::ProgramDirectory home;
    // An empty loadtable.txt is enough for migrate to start. Without the file the command is a
    // usage error, as CliUsageTest shows.
    home.write("loadtable.txt", "");
    app::SideFields s = apptest::sourceFields(server, source.name());
    app::SideFields t = apptest::targetFields(target.name());
    // A record of an interrupted run under the pair's section "<sourceDb>To<targetDb>", with CRLF
    // line ends: it stopped at step 11 in table s_sale.
    const std::string ini =
        "[" + s.database + "To" + t.database + "]\r\nHistoryStep=11\r\nHistoryTabName=s_sale\r\n";
    home.write("config.ini", ini);

    // runCli gives the child no terminal, so the question whether to resume cannot be asked. The
    // command exits with usage status 2 and names both answers.
    CliResult refused = runCli(migrateArgs(home, s, t), home.path(), passwordEnvironment(s, t));
    EXPECT_EQ(refused.status, 2);
    for (const char* part : {"stopped at step 11, table s_sale", "--resume", "--no-resume"})
        EXPECT_TRUE(has(refused.err, part)) << refused.err;
    // No row with paramid 9999 was written to the target, so the target was not touched.
    EXPECT_EQ(fixtures::queryValue(target.connInfo(),
                                   "select count(*) from am_sysparam where paramid = 9999"),
              "0");
    EXPECT_EQ(home.read("config.ini"), ini) << "not even the connection settings were saved";
}

// A record under the pair's section name from another source server is not this
// run's: refused (exit 3) naming its run, unless --no-resume starts a fresh run,
// which keeps that record where it is.
TEST(MigrateCommandTest, ARecordOfAnotherRunIsRefusedUnlessAFreshRunIsAskedFor) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxcliforsrc", 0);
    fixtures::TargetAccountSet target("qxcliforgt");
    fixtures::ProgramDirectory home;
    home.write("loadtable.txt", "");
    app::SideFields s = apptest::sourceFields(server, source.name());
    app::SideFields t = apptest::targetFields(target.name());
    const std::string section = "[" + s.database + "To" + t.database + "]";
    const std::string foreign =
        section +
        "\r\nHistoryStep=11\r\nHistoryTabName=s_sale\r\nSourceServer=10.9.9.9:"
        "1433\r\nSourceDatabase=" +
        s.database + "\r\nTargetServer=" + t.server + ":" + t.port +
        "\r\nTargetDatabase=" + t.database + "\r\nRunId=other\r\n";
    home.write("config.ini", foreign);

    // Neither no answer nor --resume may take over that record. Both exit 3, name its source
    // server and point to --no-resume.
    for (const char* answer : {"", "--resume"}) {
        SCOPED_TRACE(answer);
        std::vector<std::string> args = migrateArgs(home, s, t);
        // The empty string stands for running without either option.
        if (*answer) args.push_back(answer);
        CliResult refused = runCli(args, home.path(), passwordEnvironment(s, t));
        EXPECT_EQ(refused.status, 3) << refused.err;
        for (const std::string& part : {std::string("10.9.9.9:1433"), std::string("--no-resume")})
            EXPECT_TRUE(has(refused.err, part)) << refused.err;
        EXPECT_EQ(fixtures::queryValue(target.connInfo(),
                                       "select count(*) from am_sysparam where paramid = 9999"),
                  "0");
        EXPECT_EQ(home.read("config.ini"), foreign);
    }

    std::vector<std::string> args = migrateArgs(home, s, t);
    args.push_back("--no-resume");
    CliResult fresh = runCli(args, home.path(), passwordEnvironment(s, t));
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::string after = home.read("config.ini");
    // The foreign record must still be in the file exactly as it was written.
    EXPECT_TRUE(has(after, foreign)) << "the other run's record was changed:\n" << after;
    core::Settings settings(core::settingsPath(home.path()));
    // Its step still reads "11" after the fresh run has finished.
    EXPECT_EQ(settings.historyStep(s.database + "To" + t.database), "11");
}

// The forecast a check kept for the pair gives the time left on the pipe lines and
// is set against the real time at the end; another pair's or a broken file is no
// forecast, and no reason to fail.
TEST(MigrateCommandTest, AForecastKeptForThePairGivesTimeLeftAndBothTotals) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxclifcsrc", 40);
    // 3,280 detail rows: a few batches, each with its progress line.
    source.exec(
        "insert into s_saledetail select billid, itemno + 10 * g, goodsid, quantity, price "
        "from s_saledetail, generate_series(1, 40) g");
    const app::SideFields s = apptest::sourceFields(server, source.name());
    // A progress line with the rows done out of 3,280, the rate and an h:mm:ss time left.
    const std::regex timeLeft(
        "s_saledetail: \\d+/3280 rows, \\d+ rows/s, \\d+:\\d\\d:\\d\\d left\n");
    // The forecast below adds up to 5 s preparing, 60 s for the table and 10 s after the tables:
    // 75 s, shown as 1 分 15 秒.
    const char* timing = "预计用时 1 分 15 秒，实际用时 ";

    struct Case {
        const char* name;
        const char* targetServer;  // whose the forecast is; empty: a broken file
        bool used;
    } cases[] = {
        {"kept for this pair", nullptr, true},
        {"another target server's", "10.9.9.9:5432", false},
        {"broken", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TargetAccountSet target("qxclifctgt");
        fixtures::ProgramDirectory home;
        home.write("loadtable.txt", "");
        const app::SideFields t = apptest::targetFields(target.name());
        const std::string path = engine::forecastPath(home.path(), s.database, t.database);
        fs::create_directories(fs::path(path).parent_path());
        // An empty target server stands for the broken case: a JSON file cut off after its first
        // key.
        if (c.targetServer && !*c.targetServer) {
            std::ofstream(path) << "{\"source_server\": ";
        } else {
            engine::Forecast forecast;
            // The identity is this pair's, except that the second case names another target
            // server, so the forecast belongs to a different pair.
            forecast.identity = {s.server + ":" + s.port, s.database,
                                 c.targetServer ? c.targetServer : t.server + ":" + t.port,
                                 t.database};
            forecast.preparingSeconds = 5;
            forecast.tables.push_back({"s_saledetail", 3280, 60, 3280});
            forecast.afterTablesSeconds = 10;
            engine::saveForecastJson(path, forecast);
        }

        std::vector<std::string> args = migrateArgs(home, s, t);
        // Progress every 0 seconds, so each batch prints its own progress line.
        args.insert(args.end(), {"--progress-every", "0"});
        CliResult done = runCli(args, home.path(), passwordEnvironment(s, t));
        ASSERT_EQ(done.status, 0) << done.err;
        // Without a forecast the speed so far may tell the time left too, once it can.
        if (c.used) {
            EXPECT_TRUE(std::regex_search(done.out, timeLeft)) << done.out;
        }
        // The summary starts at the first line beginning with "table". The timing must appear both
        // in the log before it and in the summary, or in neither when the forecast is not used.
        const size_t summary = done.out.find("\ntable ");
        ASSERT_NE(summary, std::string::npos) << done.out;
        EXPECT_EQ(has(done.out.substr(0, summary), timing), c.used) << "in the log: " << done.out;
        EXPECT_EQ(has(done.out.substr(summary), timing), c.used)
            << "after the summary: " << done.out;
    }
}

// A run stopped by SIGTERM in the middle of a table keeps its record, and the
// resumed run ends with the target an uninterrupted run makes.
TEST(MigrateCommandTest, InterruptedRunResumesToTheSameTargetAsAnUninterruptedOne) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxcliintsrc", 40);
    // 200,080 detail rows: 200 batches, far more than a page of unread progress lines.
    source.exec(
        "insert into s_saledetail select billid, itemno + 10 * g, goodsid, quantity, price "
        "from s_saledetail, generate_series(1, 2500) g");
    // Two targets: one migrated in a single run, the other interrupted and resumed. Their final
    // dumps are compared.
    fixtures::TargetAccountSet whole("qxcliintwhole");
    fixtures::TargetAccountSet resumed("qxcliintres");
    fixtures::ProgramDirectory homeWhole, homeResumed;
    for (auto* home : {&homeWhole, &homeResumed}) home->write("loadtable.txt", "");
    app::SideFields s = apptest::sourceFields(server, source.name());
    app::SideFields w = apptest::targetFields(whole.name());
    app::SideFields r = apptest::targetFields(resumed.name());
    // A known password for both targets, so it can be searched for in /proc and in the output.
    r.password = w.password = "Target-Secret-7";

    std::vector<std::string> args = migrateArgs(homeWhole, s, w);
    args.insert(args.end(), {"--report", homeWhole.file("report.json")});
    CliResult uninterrupted = runCli(args, homeWhole.path(), passwordEnvironment(s, w));
    ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
    // The report written by --report is a JSON array.
    EXPECT_EQ(fileText(homeWhole.file("report.json")).front(), '[');

    args = migrateArgs(homeResumed, s, r);
    args.insert(args.end(), {"--progress-every", "0"});
    {
        apptest::CliProcess run(args, homeResumed.path(), passwordEnvironment(s, r));
        run.narrowOutput();
        // Waits until a progress line for s_saledetail appears, so the stop lands in the middle of
        // that table.
        ASSERT_TRUE(run.waitForLine("s_saledetail: ")) << run.finish().err;
        // While the run is going, neither password may be readable from the process's command line
        // or environment in /proc.
        for (const char* file : {"cmdline", "environ"}) {
            std::string seen = fileText("/proc/" + std::to_string(run.pid()) + "/" + file);
            EXPECT_FALSE(has(seen, s.password) || has(seen, r.password)) << file;
        }
        // SIGTERM ends the run with status 130 and the interruption message, and without the
        // password in any output.
        run.signal(SIGTERM);
        CliResult stopped = run.finish();
        EXPECT_EQ(stopped.status, 130) << stopped.err;
        EXPECT_TRUE(has(stopped.err, "数据导入已中止。")) << stopped.err;
        EXPECT_FALSE(has(stopped.out + stopped.err, r.password));
    }
    core::Settings settings(core::settingsPath(homeResumed.path()));
    const std::string section = core::resumeSection(s.database, r.database);
    // The record keeps the step and table where the run stopped, which --resume starts from.
    EXPECT_EQ(settings.historyStep(section), "11");
    EXPECT_EQ(settings.historyTableName(section), "s_saledetail");
    // No trigger on s_saledetail is left disabled (tgenabled 'D') after the interruption.
    EXPECT_EQ(fixtures::queryValue(resumed.connInfo(),
                                   "select count(*) from pg_trigger where tgrelid = "
                                   "'s_saledetail'::regclass and tgenabled = 'D'"),
              "0");
    bool logged = false;
    for (const auto& entry : fs::directory_iterator(homeResumed.file("log")))
        logged = logged || has(core::fromCp936Lossy(fileText(entry.path())), "数据导入已中止。");
    EXPECT_TRUE(logged) << "no log file says the run was interrupted";

    // The same arguments as the interrupted run, plus --resume.
    args.insert(args.end(), "--resume");
    CliResult done = runCli(args, homeResumed.path(), passwordEnvironment(s, r));
    ASSERT_EQ(done.status, 0) << done.err;
    // A finished run leaves the step at "00".
    EXPECT_EQ(settings.historyStep(section), "00");
    EXPECT_TRUE(fixtures::dumpPublicTables(whole.connInfo()) ==
                fixtures::dumpPublicTables(resumed.connInfo()))
        << "the resumed target differs from the uninterrupted one";
}

TEST(MigrateCommandTest, OrphanRowsFailTheRunAndAreInTheReport) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxclifksrc", 0);
    // Two detail rows with billids 41 and 42; the foreign key check counts them as orphan rows.
    source.exec(
        "insert into s_saledetail(billid, itemno, goodsid, quantity, price) "
        "values (41, 1, null, 1, 1), (42, 1, null, 1, 1)");
    fixtures::TargetAccountSet target("qxclifktgt");
    fixtures::ProgramDirectory home;
    home.write("loadtable.txt", "");
    app::SideFields s = apptest::sourceFields(server, source.name());
    app::SideFields t = apptest::targetFields(target.name());

    std::vector<std::string> args = migrateArgs(home, s, t);
    // --no-resume keeps any record from deciding the run, and the report file receives the orphan
    // details.
    args.insert(args.end(), {"--no-resume", "--report", home.file("report.json")});
    CliResult run = runCli(args, home.path(), passwordEnvironment(s, t));
    // Status 1 is a failure, not a refusal. The message may land on either stream, and the orphan
    // count is on standard output.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.out + run.err, "重启外键失败。")) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "s_saledetail_billid_fkey (2 orphan rows)")) << run.out;
    EXPECT_TRUE(has(fileText(home.file("report.json")),
                    "\"orphans\": [{\"constraint\": \"s_saledetail_billid_fkey\", \"table\": "
                    "\"s_saledetail\", \"references\": \"s_sale\", \"columns\": [\"billid\"], "
                    "\"rows\": 2, \"examples\": [\"41\", \"42\"]}]"))
        << fileText(home.file("report.json"));
}

// A target an earlier run wrote without keeping the target's own rows (the
// marker row of that run is there, nothing of this tool's): a fresh run could
// not give the target a run onto an untouched one gives, so it does not start.
TEST(MigrateCommandTest, AUsedTargetWithoutItsOwnRowsIsRefusedUnchanged) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxcliusedsrc", 0);
    fixtures::TargetAccountSet target("qxcliusedtgt");
    // The marker row of an earlier run, plus one row of the target's own, stand in the target
    // before the run starts.
    target.exec(
        "insert into am_sysparam(paramid, name, datavalue, content) values (9999, 'LirToOrbit', "
        "'', 'tool[10.11]oldacc[9-50]newacc[10-11]');"
        "insert into am_kind(id, issys, name, iskind, kindname, upflag, kind) "
        "values (900, 0, '旧分类', '0', '商品分类', '0', 5);");
    // Dump taken before the run, compared after the refusal to show nothing changed.
    const std::string before = fixtures::dumpPublicTables(target.connInfo());
    fixtures::ProgramDirectory home;
    home.write("loadtable.txt", "");
    app::SideFields s = apptest::sourceFields(server, source.name());
    app::SideFields t = apptest::targetFields(target.name());

    std::vector<std::string> args = migrateArgs(home, s, t);
    args.push_back("--no-resume");
    CliResult run = runCli(args, home.path(), passwordEnvironment(s, t));
    // Refused with status 3. The message quotes the marker's content and says the import did not
    // start.
    EXPECT_EQ(run.status, 3) << run.err;
    for (const char* part :
         {"已被先前的导入作业写入过", "tool[10.11]oldacc[9-50]newacc[10-11]", "本次导入没有开始"})
        EXPECT_TRUE(has(run.err, part)) << run.err;
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), before);
}

TEST(CliUsageTest, HelpAndUsageErrorsByExitStatus) {
    fixtures::ProgramDirectory home;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        // Help goes to standard output with status 0. Usage errors go to standard error with
        // status 2.
        const char* output;  // expected in stdout (status 0) or stderr
    } cases[] = {
        {"command help", {"migrate", "--help"}, 0, "usage: lir2orbit-cli migrate"},
        {"short help", {"restore", "-h"}, 0, "usage: lir2orbit-cli restore ARCHIVE"},
        {"help lists the statuses", {"attach", "--help"}, 0, "3 refused"},
        {"check's help", {"check", "--help"}, 0, "5: it would fail"},
        {"unknown option", {"migrate", "--sauce-db", "x"}, 2, "unknown option '--sauce-db'"},
        {"missing value", {"migrate", "--target-db"}, 2, "--target-db needs a value"},
        {"missing data directory", {"restore", "a.BAK"}, 2, "--data-dir is required"},
        {"missing loadtable.txt",
         {"migrate", "--source-db", "a", "--target-db", "b"},
         2,
         "loadtable.txt"},
        {"unknown command", {"restor"}, 2, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult result = runCli(c.args, home.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        // The expected text is looked for in the stream that matches the status.
        EXPECT_TRUE(has(c.status == 0 ? result.out : result.err, c.output))
            << result.out << result.err;
    }
}

// Every command checks its values before it does anything: a value of the wrong
// type or out of range is a usage error naming the option.
TEST(CliUsageTest, WrongValuesAreUsageErrorsNamingTheOption) {
    fixtures::ProgramDirectory home;
    home.write("loadtable.txt", "");
    // A restore with every required value, so the one bad option is the only usage error.
    const std::vector<std::string> restore = {"restore", "a.BAK", "--data-dir", "d"};
    const std::vector<std::string> zip = {"zip",
                                          "in",
                                          "out.bak",
                                          "--product-version",
                                          "QXLedgerSuite",
                                          "--account-code",
                                          "1",
                                          "--account-name",
                                          "n"};
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"migrate: a port as a word",
         {"migrate", "--source-db", "a", "--target-db", "b"},
         {"--source-port", "abc"},
         "--source-port: 'abc' is not a port number (1 to 65535)"},
        {"migrate: a port past the last",
         {"migrate", "--source-db", "a", "--target-db", "b"},
         {"--target-port=70000"},
         "--target-port: '70000' is not a port number"},
        {"migrate: port 0", {"migrate"}, {"--source-port", "0"}, "--source-port: '0'"},
        {"migrate: negative seconds",
         {"migrate"},
         {"--progress-every", "-1"},
         "--progress-every: '-1' is not a number of seconds"},
        {"migrate: seconds as a word",
         {"migrate"},
         {"--progress-every", "soon"},
         "--progress-every: 'soon'"},
        {"check: an empty sample",
         {"check"},
         {"--sample", "0"},
         "--sample: '0' is not a number of rows"},
        {"check: a sample as a word", {"check"}, {"--sample", "few"}, "--sample: 'few'"},
        {"migrate: no jobs",
         {"migrate"},
         {"--jobs", "0"},
         "--jobs: '0' is not a number of jobs (1 to 16)"},
        {"check: more jobs than allowed",
         {"check"},
         {"--jobs", "17"},
         "--jobs: '17' is not a number of jobs"},
        {"migrate: both resume answers",
         {"migrate"},
         {"--resume", "--no-resume"},
         "--resume excludes --no-resume"},
        {"restore: port with a unit",
         restore,
         {"--source-port", "1433x"},
         "--source-port: '1433x'"},
        {"restore: data directory without its value",
         {"restore", "a.BAK"},
         {"--data-dir"},
         "--data-dir needs a value"},
        {"attach: port past the last",
         {"attach", "f.MDF"},
         {"--source-port", "65536"},
         "--source-port: '65536' is not a port number"},
        {"attach: a second data file",
         {"attach", "f.MDF"},
         {"g.MDF"},
         "unexpected argument 'g.MDF'"},
        {"zip: an unknown level", zip, {"--level", "fast"}, "--level: 'fast' is not one of none"},
        {"zip: volumes too small",
         zip,
         {"--volume-size", "1067"},
         "--volume-size: '1067' is not a volume size in bytes (1068 or more)"},
        {"zip: volume size in kilobytes", zip, {"--volume-size", "4k"}, "--volume-size: '4k'"},
        {"unzip: version without its value",
         {"unzip", "a.bak", "out"},
         {"--product-version"},
         "--product-version needs a value"},
        {"info: an option it does not have",
         {"info", "a.bak"},
         {"--yes"},
         "unknown option '--yes'"},
        {"test: no archive", {"test"}, {}, "ARCHIVE is required"},
    };
    // Each command plus its one bad option must exit 2. The message starts with "lir2orbit-cli
    // <command>: " and is followed by that command's usage, with nothing on standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult result = runCli(args, home.path());
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(has(result.err, "lir2orbit-cli " + c.command.front() + ": " + c.message))
            << result.err;
        EXPECT_TRUE(has(result.err, "usage: lir2orbit-cli " + c.command.front())) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // None of the refused commands created a config.ini in the program directory.
    EXPECT_FALSE(fs::exists(home.file("config.ini"))) << "a refused command saved settings";
}

}  // namespace
