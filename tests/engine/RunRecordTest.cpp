// Whose a resume record is, and whose the target's run lock is: a record of
// another run is never resumed, and the lock of a killed run does not keep its
// resume out. Against the suite's SQL Server test server and PostgreSQL cluster.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ResumeLocation.h"
#include "core/Settings.h"
#include "engine/TCopyDataThread.h"
#include "engine/TargetRun.h"
#include "fixtures/PgRows.h"
#include "support/RunEnvironment.h"
#include "support/TdsTestServer.h"

extern char** environ;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RunRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<support::TdsTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    static std::unique_ptr<support::TdsTestServer> server_;

    static std::string value(const enginetest::RunEnvironment& env, const std::string& sql) {
        return fixtures::queryValue(env.target.connInfo(), sql);
    }
};
std::unique_ptr<support::TdsTestServer> RunRecordTest::server_;

// A record found under the pair's section name that is not this run's: the
// operator is told whose it is and offered a fresh run. Declined, nothing changes;
// accepted, the run starts from the beginning and another run's record stays.
TEST_F(RunRecordTest, ARecordOfAnotherRunIsNeverResumed) {
    struct Case {
        const char* name;
        // Makes the foreign record for this environment; returns what the offer must name.
        std::string (*store)(enginetest::RunEnvironment&);
        bool keptBeside;  // the other run's record stays where it was
    } cases[] = {
        {"another source server",
         [](enginetest::RunEnvironment& env) {
             core::Settings s = env.settings();
             core::writeRunIdentity(s, env.section(),
                                    {"10.9.9.9:1433", env.ctx.sourceDatabase, env.ctx.targetServer,
                                     env.ctx.targetDatabase},
                                    "other-run");
             s.writeHistory(env.section(), "11", "l_goods");
             return std::string("10.9.9.9:1433");
         },
         true},
        {"names that run together",
         [](enginetest::RunEnvironment& env) {
             // "<s>To" + "recTo_t…" read as "<s>Torec" To "_t…": the same section name.
             const std::string& t = env.ctx.targetDatabase;
             const std::string other = env.ctx.sourceDatabase + "To" + t.substr(0, 3);
             core::Settings s = env.settings();
             core::writeRunIdentity(
                 s, env.section(), {env.ctx.sourceServer, other, env.ctx.targetServer, t.substr(5)},
                 "other-run");
             s.writeHistory(env.section(), "11", "l_goods");
             return other;
         },
         true},
        {"a record without its run written by an older version",
         [](enginetest::RunEnvironment& env) {
             env.settings().writeHistory(env.section(), "11", "l_goods");
             return std::string("旧版本");
         },
         false},
        {"a target used by another run since",
         [](enginetest::RunEnvironment& env) {
             env.storeResume("11", "l_goods");
             engine::writeTargetRun(env.conTarget, "another-run",
                                    {"10.1.1.1:1433", "qxacc99", "", env.ctx.targetDatabase});
             return std::string("another-run");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::RunEnvironment env("recTo", 0, *server_);
        ASSERT_EQ(env.ctx.targetDatabase.substr(0, 5), "recTo");
        const std::string named = c.store(env);
        const std::string before = env.home.read("config.ini");

        env.host.answerNext(false);
        EXPECT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Refused);
        ASSERT_EQ(env.host.questions().size(), 1u);
        const std::string offer = env.host.questions()[0];
        EXPECT_FALSE(has(offer, "是否继续上一次的导入作业")) << offer;
        EXPECT_TRUE(has(offer, named) && has(offer, "是否重新开始导入？")) << offer;
        EXPECT_EQ(value(env, "select count(*) from am_sysparam where paramid = 9999"), "0");
        EXPECT_EQ(env.home.read("config.ini"), before);
        EXPECT_TRUE(env.stepWrites().empty());

        env.host.answerNext(true);
        ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
            << env.host.logText();
        EXPECT_EQ(env.stepWrites().front(), "11");
        EXPECT_TRUE(has(env.host.logText(), named)) << "the run log says why it started afresh";
        EXPECT_EQ(env.settings().historyStep(env.section()), c.keptBeside ? "11" : "00");
        EXPECT_EQ(env.settings().historyTableName(env.section()), c.keptBeside ? "l_goods" : "");
        // The run's own record, wherever it lives, is finished and resumes nothing.
        const core::RunIdentity self{env.ctx.sourceServer, env.ctx.sourceDatabase,
                                     env.ctx.targetServer, env.ctx.targetDatabase};
        const core::ResumeLocation own = core::locateResumeRecord(env.settings(), self);
        EXPECT_TRUE(own.ownRecord);
        EXPECT_EQ(own.step, "00");
        EXPECT_EQ(own.section == env.section(), !c.keptBeside);
    }
}

// config.ini is not rewritten a table at a time: the target's done records say
// which tables are in, and the table name is written at most once every few
// seconds while tables finish. A section written twice in config.ini reads as
// one and the run log says so.
TEST_F(RunRecordTest, TablesAreNotRecordedOneByOneAndARepeatedSectionIsNamed) {
    enginetest::RunEnvironment env("reconce", 20, *server_);
    env.home.write("config.ini",
                   "[SOURCECONFIG]\r\nSQLIP=10.0.0.1\r\n[QX]\r\nDev=F\r\n[sourceconfig]\r\n"
                   "SQLPort=1433\r\n");
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began)
            .count();
    int tableWrites = 0;
    for (const auto& [key, value] : env.resumeWrites)
        if (key == core::settings::kHistoryTabName && !value.empty()) ++tableWrites;
    ASSERT_GT(env.ctx.report.tables.size(), 20u);
    EXPECT_LE(tableWrites, seconds / 10 + 1) << "in " << seconds << " s";
    size_t visited = 0;
    for (const engine::TableResult& t : env.ctx.report.tables)
        visited += t.status != engine::TableStatus::Skipped &&
                   t.status != engine::TableStatus::NotInTarget;
    EXPECT_EQ(value(env, "select count(*) from lir2orbit.done_tables"), std::to_string(visited))
        << "every table the run finished has its done record";
    EXPECT_TRUE(has(env.host.logText(), "config.ini 中的节[ SOURCECONFIG ]出现了不止一次"))
        << env.host.logText();
}

// psql as another client: takes the run lock of `connInfo` in its own session,
// then sleeps `seconds` on the server. Killed, it leaves a session that holds the
// lock until the sleep ends (the server notices the client only then).
class LockHoldingClient {
public:
    LockHoldingClient(const std::string& connInfo, int seconds) : connInfo_(connInfo) {
        std::vector<std::string> args = {"psql",
                                         "-X",
                                         "-q",
                                         "-d",
                                         connInfo,
                                         "-c",
                                         "select pg_advisory_lock(5497015196215034452)",
                                         "-c",
                                         "select pg_sleep(" + std::to_string(seconds) + ")"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "psql", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start psql");
    }
    ~LockHoldingClient() {
        kill();
        // The sleeping session would hold the target until its sleep ends.
        if (!backend_.empty())
            fixtures::queryValue(connInfo_,
                                 "select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                 "where pid = " +
                                     backend_);
    }

    // Waits until the client's session holds the lock and sleeps; false after a minute.
    bool holding() {
        for (int i = 0; i < 600; ++i) {
            backend_ = fixtures::queryValue(
                connInfo_,
                "select coalesce(min(a.pid)::text, '') from pg_stat_activity a join pg_locks l "
                "on l.pid = a.pid where l.locktype = 'advisory' and l.granted and a.query like "
                "'select pg_sleep%' and a.state = 'active' and a.datname = current_database()");
            if (!backend_.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& backend() const { return backend_; }

private:
    std::string connInfo_;
    pid_t pid_ = -1;
    std::string backend_;
};

// kill -9 of a run leaves its session, and the lock, until the server notices:
// the resume waits for it instead of calling it another run.
TEST_F(RunRecordTest, TheLockOfAKilledRunIsWaitedFor) {
    enginetest::RunEnvironment env("reclock", 0, *server_);
    LockHoldingClient killed(env.target.connInfo(), 12);
    ASSERT_TRUE(killed.holding());
    killed.kill();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(3));
    const std::string log = env.host.logText();
    EXPECT_TRUE(has(log, "客户端已不在") && has(log, "进程 " + killed.backend())) << log;
    EXPECT_TRUE(has(log, "导入锁已释放")) << log;
}

// A session whose client is gone but which the server does not end within the
// bound: refused (nothing changed), naming the session; a live holder is refused
// at once, also by name.
TEST_F(RunRecordTest, ALockThatStaysIsRefusedNamingItsHolder) {
    enginetest::RunEnvironment env("reclock2", 0, *server_);
    {
        LockHoldingClient stuck(env.target.connInfo(), 120);
        ASSERT_TRUE(stuck.holding());
        stuck.kill();
        env.ctx.lockWaitSeconds = 12;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Refused);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
        ASSERT_FALSE(env.host.messages().empty());
        const std::string refusal = env.host.messages().back().text;
        EXPECT_TRUE(has(refusal, "12 秒后仍未释放") && has(refusal, "进程 " + stuck.backend()) &&
                    has(refusal, "地址 127.0.0.1:"))
            << refusal;
        EXPECT_EQ(value(env, "select count(*) from am_sysparam where paramid = 9999"), "0");
    }
    {
        LockHoldingClient live(env.target.connInfo(), 120);
        ASSERT_TRUE(live.holding());
        env.ctx.lockWaitSeconds = 60;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Failed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
        const std::string refusal = env.host.messages().back().text;
        EXPECT_TRUE(has(refusal, "另一个导入作业正在处理") &&
                    has(refusal, "进程 " + live.backend()))
            << refusal;
        EXPECT_FALSE(has(env.host.logText(), "客户端已不在"));
    }
}

}  // namespace
