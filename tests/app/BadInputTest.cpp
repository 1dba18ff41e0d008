// Bad input to lir2orbit-cli as a new operator gives it, against the suite's
// servers: every case ends with its exit status and a message naming what is
// wrong, and where the command must refuse, nothing has changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "CliProcess.h"
#include "ServerFixture.h"
#include "fixtures/PgRows.h"
#include "fixtures/ProgramDirectory.h"

namespace {

namespace fs = std::filesystem;
using apptest::CliResult;
using apptest::runCli;

// A plain substring test, used for every "names what is wrong" check.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string contentOf(const std::string& path) {
    // Marker strings stand in for paths that are no regular file or are absent. Comparing before
    // and after therefore also catches a config.ini that was replaced by a directory or removed.
    if (!fs::is_regular_file(path)) return fs::exists(path) ? "<not a file>" : "<none>";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A byte-order mark FF FE, then each character followed by a zero byte; only right for ASCII
// input. For example, "ab" becomes FF FE 61 00 62 00.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// The migrate command line; `ports` false leaves both ports to config.ini.
std::vector<std::string> migrateArgs(const std::string& home, const app::SideFields& s,
                                     const app::SideFields& t, bool ports = true) {
    // The --home value sits at index 2, which homeIs relies on when it overwrites args[2].
    std::vector<std::string> args = {"migrate",  "--home",          home,      "--source-server",
                                     s.server,   "--source-user",   s.user,    "--source-db",
                                     s.database, "--target-server", t.server,  "--target-user",
                                     t.user,     "--target-db",     t.database};
    // Without the port options the program must read both ports from config.ini, which is what the
    // withoutPorts cases exercise.
    if (ports) args.insert(args.end(), {"--source-port", s.port, "--target-port", t.port});
    return args;
}

TEST(BadInputTest, MigrateAnswersBadInputByNamingIt) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxbadsrc", 0);
    fixtures::TargetAccountSet target("qxbadtgt");
    support::TempPgDatabase plain("qxbadplain");
    const app::SideFields s = apptest::sourceFields(server, source.name());
    const app::SideFields t = apptest::targetFields(target.name());
    const std::vector<std::string> passwords = {"LIR2ORBIT_SOURCE_PASSWORD=" + s.password,
                                                "LIR2ORBIT_TARGET_PASSWORD=unused"};

    // One bad input: how it is set up, the exit status it must give, the texts that must appear,
    // and how much it may change.
    struct Case {
        const char* name;
        // Prepares the program directory and changes the command line.
        std::function<void(fixtures::ProgramDirectory&, std::vector<std::string>&)> prepare;
        int status;
        std::vector<std::string> named;  // in the output or the errors
        // What the command may change: nothing; only the connection settings that
        // a successful connection saves; or the target (a run that began).
        enum { Nothing, Settings, Target } changes;
    };
    // Replaces only the --home value, leaving config.ini and the rest of the program directory as
    // written.
    const auto homeIs = [](const std::string& value) {
        return [value](fixtures::ProgramDirectory&, std::vector<std::string>& args) {
            args[2] = value;
        };
    };
    // Writes the given config.ini and rebuilds the command line without ports, so the ports in the
    // file are used. s and t are captured by reference and ini by value.
    const auto withoutPorts = [&](const std::string& ini) {
        return [&, ini](fixtures::ProgramDirectory& home, std::vector<std::string>& args) {
            home.write("config.ini", ini);
            args = migrateArgs(home.path(), s, t, false);
        };
    };
    // Replaces the named file with a FIFO, which would block a reader that only opens and reads
    // it; the case expects the program to refuse it by kind.
    const auto fifo = [](const char* relative) {
        return [relative](fixtures::ProgramDirectory& home, std::vector<std::string>&) {
            fs::remove(home.file(relative));
            ASSERT_EQ(::mkfifo(home.file(relative).c_str(), 0600), 0);
        };
    };
    // In the source-port case the server's port plus 65536 is out of range even for a low port:
    // port 1433 gives 66969. The source fails first, so nothing is saved. In the target-port case
    // the source connects and its settings may be saved.
    const Case cases[] = {
        {"an empty --home", homeIs(""), 2, {"--home", "no directory given"}, Case::Nothing},
        {"a --home that does not exist",
         homeIs("no/such/home"),
         2,
         {"--home", "no/such/home", "No such file"},
         Case::Nothing},
        {"a source port in config.ini above 65535",
         withoutPorts("[SOURCECONFIG]\r\nSQLPort=" + std::to_string(server.port() + 65536) +
                      "\r\n[TARGETCONFIG]\r\nSQLPort=" + t.port + "\r\n"),
         3,
         {"源数据库链接失败", "config.ini", "[SOURCECONFIG] SQLPort=", "65535"},
         Case::Nothing},
        {"a target port in config.ini that is no number",
         withoutPorts("[SOURCECONFIG]\r\nSQLPort=" + s.port +
                      "\r\n[TARGETCONFIG]\r\nSQLPort=5x32\r\n"),
         3,
         {"目标数据库链接失败", "config.ini", "[TARGETCONFIG] SQLPort=5x32"},
         Case::Settings},
        {"config.ini a FIFO", fifo("config.ini"), 3, {"config.ini", "FIFO"}, Case::Nothing},
        {"a Jobs in config.ini past the most",
         [](fixtures::ProgramDirectory& home, std::vector<std::string>&) {
             // One past the top of the range of 1 to 16 that the expected message states.
             home.write("config.ini", "[QX]\r\nJobs=17\r\n");
         },
         3,
         {"config.ini: [QX] Jobs=17 不是 1 到 16 之间的整数。"},
         Case::Nothing},
        // The later check speaks: the number of jobs was taken from --jobs.
        {"--jobs in place of a Jobs in config.ini that is no number",
         [&](fixtures::ProgramDirectory& home, std::vector<std::string>& args) {
             // The invalid Jobs is overridden by --jobs 2, so the run goes on to connect and is
             // refused at the plain target instead; the expected text is that later refusal's.
             home.write("config.ini", "[QX]\r\nJobs=all\r\n");
             // migrateArgs always contains --target-db, so find never returns end and the element
             // after it is the database value.
             args[std::find(args.begin(), args.end(), "--target-db") - args.begin() + 1] =
                 plain.name();
             args.insert(args.end(), {"--jobs", "2"});
         },
         3,
         {"当前升级工具为"},
         Case::Settings},
        {"loadtable.txt a directory",
         [](fixtures::ProgramDirectory& home, std::vector<std::string>&) {
             // The empty file written for every case is removed first, so a directory can take its
             // name.
             fs::remove(home.file("loadtable.txt"));
             fs::create_directory(home.file("loadtable.txt"));
         },
         2,
         {"loadtable.txt", "directory"},
         Case::Nothing},
        {"loadtable.txt a FIFO",
         fifo("loadtable.txt"),
         2,
         {"loadtable.txt", "FIFO"},
         Case::Nothing},
        {"loadtable.txt binary",
         [](fixtures::ProgramDirectory& home, std::vector<std::string>&) {
             // The literal is split after \x7F so that the hex escape does not swallow the
             // following letters, which are hex digits. The explicit length of 10 keeps the
             // embedded zero bytes that a plain C-string constructor would cut off at.
             home.write("loadtable.txt", std::string("\x7F"
                                                     "ELF\x02\x01\x01\0\0\0",
                                                     10));
         },
         2,
         {"loadtable.txt", "control characters"},
         Case::Nothing},
        {"a target that is no account set",
         [&](fixtures::ProgramDirectory&, std::vector<std::string>& args) {
             // A PostgreSQL database that is no account set becomes the target, so the connection
             // succeeds and the account-set check refuses.
             args[std::find(args.begin(), args.end(), "--target-db") - args.begin() + 1] =
                 plain.name();
         },
         3,
         {"当前升级工具为", "am_sysparam"},
         Case::Settings},
        {"a start script that fails",
         [](fixtures::ProgramDirectory& home, std::vector<std::string>&) {
             // The first statement succeeds and the second fails, so the run has begun and the
             // target may have changed; the exit status is 1.
             home.write("sql/updatebegin.sql", "select 1;\nselect * from no_such_table;\n");
         },
         1,
         {"sql/updatebegin.sql", "no_such_table"},
         Case::Target},
        {"a start script that is a FIFO",
         fifo("sql/updatebegin.sql"),
         1,
         {"sql/updatebegin.sql", "FIFO"},
         Case::Target},
        {"a UTF-16 skip list with a name of no target table",
         [](fixtures::ProgramDirectory& home, std::vector<std::string>& args) {
             // The skip list is UTF-16 with a byte-order mark, a name padded with spaces, and an
             // unknown name listed twice in different letter cases. The run still succeeds with
             // exit 0.
             home.write("loadtable.txt", utf16le(" s_sale \r\nno_such_table\r\nNO_SUCH_TABLE\r\n"));
             // Asks for the report that the status-0 check after the run reads.
             args.insert(args.end(), {"--report", home.file("report.json")});
         },
         0,
         {"[ no_such_table ]不是目标账套中的表", "跳过表[ s_sale ]"},
         Case::Target},
    };
    // Each case gets a fresh program directory, so no case sees another's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ProgramDirectory home;
        // Every case starts with an empty skip list; cases that make the name something else
        // remove this file first.
        home.write("loadtable.txt", "");
        std::vector<std::string> args = migrateArgs(home.path(), s, t);
        c.prepare(home, args);
        // Taken after prepare, so the config.ini a case writes itself is the baseline that must
        // not change.
        const std::string iniBefore = contentOf(home.file("config.ini"));
        // Guards against a config.ini created at the filesystem root, for example from an empty
        // --home taken as a path.
        const bool rootIniBefore = fs::exists("/config.ini");

        const CliResult result = runCli(args, home.path(), passwords);
        // The named parts may appear on either stream, so both are searched together.
        const std::string said = result.out + result.err;
        EXPECT_EQ(result.status, c.status) << said;
        for (const std::string& part : c.named)
            EXPECT_TRUE(has(said, part)) << part << "\n" << said;
        EXPECT_EQ(fs::exists("/config.ini"), rootIniBefore);
        if (c.changes == Case::Nothing) {
            EXPECT_EQ(contentOf(home.file("config.ini")), iniBefore);
        }
        // Unless the case lets a run begin, the target must still have no am_sysparam row with
        // paramid 9999.
        if (c.changes != Case::Target) {
            EXPECT_EQ(fixtures::queryValue(target.connInfo(),
                                           "select count(*) from am_sysparam where paramid = 9999"),
                      "0");
        }
        // Only the skip-list case exits 0 and asks for a report.
        if (c.status == 0) {
            // Reported once, in the report as in the log, however often it is listed.
            const std::string report = contentOf(home.file("report.json"));
            EXPECT_TRUE(has(report, "\"not in target\"")) << report;
            EXPECT_EQ(report.find("NO_SUCH_TABLE"), std::string::npos) << report;
            EXPECT_EQ(said.find("NO_SUCH_TABLE"), std::string::npos) << said;
        }
    }
}

TEST(BadInputTest, ArchiveCommandsRefuseWhatIsNoSoundArchive) {
    fixtures::ProgramDirectory home;
    // An input of 300004 bytes, so the archive has a payload long enough to be cut from its end.
    home.write("input.dat", std::string(300000, 'x') + "tail");
    const std::string archive = home.file("whole.bak");
    const auto zip = [&](const std::string& in, const std::string& out) {
        return runCli({"zip", in, out, "--product-version", "QXLedgerSuite", "--account-code",
                       "042", "--account-name", "总部"},
                      home.path());
    };
    // A sound archive is the baseline from which the damaged copies below are cut.
    ASSERT_EQ(zip(home.file("input.dat"), archive).status, 0);
    const std::string whole = contentOf(archive);
    // Cuts the archive at 100 bytes; the next line drops its last 100 bytes instead.
    home.write("header-cut.bak", whole.substr(0, 100));
    home.write("payload-cut.bak", whole.substr(0, whole.size() - 100));
    // The first 181 bytes, which this case takes as a header with no payload after it.
    home.write("header-only.bak", whole.substr(0, 181));
    // The same FIFO is used later as input to zip; no case writes to it, so opening it for reading
    // must not be what the program does.
    ASSERT_EQ(::mkfifo(home.file("fifo.bak").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"info, header cut", {"info", home.file("header-cut.bak")}, {"header-cut.bak", "damaged"}},
        {"info, payload cut",
         {"info", home.file("payload-cut.bak")},
         {"payload-cut.bak", "damaged"}},
        {"info, no payload",
         {"info", home.file("header-only.bak")},
         {"header-only.bak", "damaged"}},
        {"test, header cut", {"test", home.file("header-cut.bak")}, {"header-cut.bak", "damaged"}},
        {"test, payload cut",
         {"test", home.file("payload-cut.bak")},
         {"payload-cut.bak", "damaged"}},
        {"info on a FIFO", {"info", home.file("fifo.bak")}, {"fifo.bak", "FIFO"}},
        {"test on a directory", {"test", home.path()}, {"directory"}},
    };
    // Any non-zero status is accepted; what matters is that the error output names the file and
    // what is wrong with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = runCli(c.args, home.path());
        EXPECT_NE(result.status, 0) << result.out;
        for (const std::string& part : c.named)
            EXPECT_TRUE(has(result.err, part)) << part << "\n" << result.err;
    }

    // Packing what is no regular file is refused, and leaves no archive.
    const struct {
        const char* name;
        std::string in;
        // The word the error must contain to name the kind of the input.
        const char* reason;
    } inputs[] = {{"a device", "/dev/zero", "device"},
                  {"a FIFO", home.file("fifo.bak"), "FIFO"},
                  {"a directory", home.path(), "directory"}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        // Every zip in this loop writes the same out.bak, so a leftover from one input would also
        // fail the checks of the inputs after it.
        const CliResult result = zip(input.in, home.file("out.bak"));
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(has(result.err, input.reason)) << result.err;
        EXPECT_TRUE(has(result.err, input.in)) << result.err;
        // A refused zip must leave no partial archive behind.
        EXPECT_FALSE(fs::exists(home.file("out.bak")));
    }
}

}  // namespace
