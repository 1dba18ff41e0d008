/*
 * Kills a real run-migration process part way through and checks that a second run, answering yes
 * to resume, leaves a target identical to one made by an uninterrupted run. MigrationProcess
 * spawns the program with its standard output appended to run-output.txt in a program directory,
 * and can poll it, kill it or wait for it. The test polls the target's done_tables count and the
 * settings' history step every 2 ms to choose when to kill. Each KillPoint gives the job count and
 * how many tables must be done first, and the file compiles only when LIR2ORBIT_RUN_MIGRATION
 * names the program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/Settings.h"
#include "core/TextRules.h"
#include "fixtures/AccountSets.h"
#include "fixtures/PgRows.h"
#include "fixtures/ProgramDirectory.h"
#include "support/TdsTestServer.h"

#ifdef LIR2ORBIT_RUN_MIGRATION

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

// One run-migration process; its output goes to `logPath`.
class MigrationProcess {
public:
    // The arguments are the program path, the home directory, source and target connection strings
    // with their names, the answer to the resume question as yes or no, and the job count.
    MigrationProcess(const fixtures::ProgramDirectory& home,
                     const fixtures::SourceAccountSet& source, const support::TdsTestServer& server,
                     const fixtures::TargetAccountSet& target, bool answer, int jobs = 1) {
        std::vector<std::string> args = {LIR2ORBIT_RUN_MIGRATION,         home.path(),
                                         source.connectionString(server), source.name(),
                                         target.connectionString(),       target.name(),
                                         answer ? "yes" : "no",           std::to_string(jobs)};
        std::vector<char*> argv;
        // posix_spawn wants char* pointers; they point into args, which lives until the spawn
        // returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = home.file("run-output.txt");
        // The child's descriptor 1 is appended to the file, so the killed run and the resumed run
        // in one home leave a single combined output.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start run-migration");
    }
    // A child that is still running is killed and reaped, so a test that ends early leaves no
    // process behind.
    ~MigrationProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        int status = 0;
        if (pid_ <= 0) return false;
        // WNOHANG returns the pid only once the child has exited; its status is kept so exitCode
        // can still report it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status;
            return false;
        }
        return true;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    int exitCode() {
        if (pid_ > 0) {
            ::waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        // A child that was killed or did not exit normally yields -1.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// Tables done when the run is killed (its done records in the target), and how
// many tables it copies at once.
struct KillPoint {
    int jobs;
    int tablesDone;
};

// Lets googletest print a parameter as, for example, 4 jobs, killed after 15 tables.
void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.jobs << " jobs, killed after " << point.tablesDone << " tables";
}

class CrashResumeTest : public testing::TestWithParam<KillPoint> {};

// The number of done records in the target; -1 before the run has made their table.
int doneTables(const fixtures::TargetAccountSet& target) {
    // Before the run has created done_tables the query throws, and -1 is below every tablesDone,
    // so polling simply continues.
    try {
        return std::stoi(
            fixtures::queryValue(target.connInfo(), "select count(*) from lir2orbit.done_tables"));
    } catch (const std::exception&) {
        return -1;
    }
}

TEST_P(CrashResumeTest, KilledRunResumesToTheSameTarget) {
    const KillPoint point = GetParam();
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("crash_s", 3000);
    fixtures::TargetAccountSet whole("crash_whole");
    fixtures::TargetAccountSet resumed("crash_resumed");
    fixtures::ProgramDirectory homeWhole, homeResumed;

    // The baseline run answers no and is never interrupted; its target is the reference for the
    // comparison.
    ASSERT_EQ(MigrationProcess(homeWhole, source, server, whole, false).exitCode(), 0)
        << homeWhole.read("run-output.txt");

    // Kill the second run once the given number of tables are done: with several
    // jobs, others are half-copied at that moment.
    core::Settings settings(core::settingsPath(homeResumed.path()));
    const std::string section = core::resumeSection(source.name(), resumed.name());
    std::string killedAt;
    {
        MigrationProcess run(homeResumed, source, server, resumed, false, point.jobs);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (run.running() && std::chrono::steady_clock::now() < deadline) {
            const int done = doneTables(resumed);
            // The kill waits for both enough done tables and history step 11 in the settings.
            if (done >= point.tablesDone && settings.historyStep(section) == "11") {
                run.kill();
                killedAt =
                    std::to_string(done) + " tables done, " +
                    fixtures::queryValue(resumed.connInfo(), "select count(*) from s_saledetail") +
                    " rows of s_saledetail in the target";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // An empty killedAt means the loop ended because the run exited or the two minutes passed, not
    // because of the kill.
    ASSERT_FALSE(killedAt.empty())
        << "the run ended before it could be killed: " << homeResumed.read("run-output.txt");

    std::printf("killed with %s\n", killedAt.c_str());
    // The same home and target are reused, and answering yes makes the run resume rather than
    // start over.
    ASSERT_EQ(MigrationProcess(homeResumed, source, server, resumed, true, point.jobs).exitCode(),
              0)
        << homeResumed.read("run-output.txt");
    std::string output = homeResumed.read("run-output.txt");
    // The combined output must contain the resume prompt answered Yes.
    EXPECT_NE(output.find("检测到导入记录，是否继续上一次的导入作业？ Yes"), std::string::npos);
    // After a completed resume, the history step reads 00.
    EXPECT_EQ(settings.historyStep(section), "00");

    std::string expected = fixtures::dumpPublicTables(whole.connInfo());
    std::string actual = fixtures::dumpPublicTables(resumed.connInfo());
    // A dump this large shows that real data was compared, not two empty targets.
    EXPECT_GT(expected.size(), 100000u);
    EXPECT_TRUE(expected == actual)
        << "killed with " << killedAt << "; the resumed target differs from the uninterrupted one";
}

// One job killed after 20 tables, and four jobs killed after 2, 15 and 30, where other tables are
// half-copied.
INSTANTIATE_TEST_SUITE_P(Points, CrashResumeTest,
                         testing::Values(KillPoint{1, 20}, KillPoint{4, 2}, KillPoint{4, 15},
                                         KillPoint{4, 30}),
                         [](const testing::TestParamInfo<KillPoint>& info) {
                             // Builds test names such as 4Jobs15TablesDone.
                             return std::to_string(info.param.jobs) + "Jobs" +
                                    std::to_string(info.param.tablesDone) + "TablesDone";
                         });

}  // namespace

#endif
