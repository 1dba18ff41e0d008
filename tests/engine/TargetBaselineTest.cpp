// A fresh run onto a target that an earlier run filled ends with the target a
// run onto an untouched account set makes; where that cannot be had, the run
// does not start.
#include <gtest/gtest.h>

#include <memory>

#include "db/SourceConnection.h"
#include "db/SourceQuery.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"
#include "engine/TCopyDataThread.h"
#include "fixtures/AccountSets.h"
#include "fixtures/PgRows.h"
#include "support/RunEnvironment.h"
#include "support/TdsTestServer.h"

namespace {

// One TdsTestServer is started in SetUpTestSuite and reset in TearDownTestSuite, so every test in
// the suite shares the same server through server_ and can rely on it only while the suite is
// running.
class TargetBaselineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<support::TdsTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    static std::unique_ptr<support::TdsTestServer> server_;
};
// A static data member that is not inline needs this definition outside the class; it holds no
// server until SetUpTestSuite fills it.
std::unique_ptr<support::TdsTestServer> TargetBaselineTest::server_;

// Rows of every public table, and where every public sequence stands.
std::string targetState(const std::string& connInfo) {
    std::string state = fixtures::dumpPublicTables(connInfo);
    // Sequence lines are added after the table dump and ordered by name, so two targets can be
    // compared as plain strings. A sequence that has never been advanced has a null last_value;
    // the coalesce writes it as "-" so it still produces a line.
    for (const std::string& row : fixtures::queryRows(
             connInfo,
             "select sequencename, coalesce(last_value::text, '-') from pg_sequences "
             "where schemaname = 'public' order by sequencename"))
        state += "sequence " + row + "\n";
    return state;
}

// The environment's run, its source or target swapped for another account set.
class OtherSource {
public:
    // Members are constructed in declaration order: set, then connection, then the two queries
    // bound to it. The connection is opened in the body, once set exists to supply the connection
    // string for this server.
    OtherSource(const std::string& prefix, int rows, int seed, const support::TdsTestServer& server)
        : set(prefix, rows, seed), data(connection), tmp(connection) {
        connection.open(set.connectionString(server));
    }
    fixtures::SourceAccountSet set;
    db::SourceConnection connection;
    db::SourceQuery data;
    db::SourceQuery tmp;
};

class OtherTarget {
public:
    // Built like OtherSource, except that a target account set takes only a prefix and needs no
    // server to give its connection string.
    explicit OtherTarget(const std::string& prefix)
        : set(prefix), data(connection), tmp(connection) {
        connection.open(set.connectionString());
    }
    fixtures::TargetAccountSet set;
    db::TargetConnection connection;
    db::TargetQuery data;
    db::TargetQuery tmp;
};

// Lends the other set's source connection and queries to the context, keeping the environment's
// target, and runs one TCopyDataThread to its outcome. It then hands the environment's own source
// and database name back, so the test's later runs use the environment again.
engine::RunOutcome runFrom(enginetest::RunEnvironment& env, OtherSource& source) {
    env.ctx.lendConnections(source.connection, env.conTarget, source.data, source.tmp,
                            env.qryTargetData, env.qryTargetTmp);
    env.ctx.sourceDatabase = source.set.name();
    engine::RunOutcome outcome = engine::TCopyDataThread(env.ctx).Execute();
    env.ctx.lendConnections(env.conSource, env.conTarget, env.qrySourceData, env.qrySourceTmp,
                            env.qryTargetData, env.qryTargetTmp);
    env.ctx.sourceDatabase = env.source.name();
    return outcome;
}

// Mirrors runFrom for the target side: the other set's target connection and queries are lent for
// one run, then the environment's are restored.
engine::RunOutcome runOnto(enginetest::RunEnvironment& env, OtherTarget& target) {
    env.ctx.lendConnections(env.conSource, target.connection, env.qrySourceData, env.qrySourceTmp,
                            target.data, target.tmp);
    env.ctx.targetDatabase = target.set.name();
    engine::RunOutcome outcome = engine::TCopyDataThread(env.ctx).Execute();
    env.ctx.lendConnections(env.conSource, env.conTarget, env.qrySourceData, env.qrySourceTmp,
                            env.qryTargetData, env.qryTargetTmp);
    env.ctx.targetDatabase = env.target.name();
    return outcome;
}

// A run of the environment's source onto a new target set gives the clean state that the used
// target must match at the end.
TEST_F(TargetBaselineTest, AFreshRunOntoAUsedTargetEqualsOneOntoAnUntouchedTarget) {
    enginetest::RunEnvironment env("baseline_used", 12, *server_);
    OtherTarget untouched("baseline_clean");
    ASSERT_EQ(runOnto(env, untouched), engine::RunOutcome::Completed) << env.host.logText();
    const std::string clean = targetState(untouched.set.connInfo());

    // Another account set went into the target first, its categories, duties,
    // employees and key counters merged into the target's own rows; then a
    // failed run of this one, not resumed.
    OtherSource earlier("baseline_other", 40, 7, *server_);
    // Adds twenty categories with ids 501 to 520 and rewrites every duty into one of four values
    // by empid % 4. This gives the earlier set rows that the environment's own set lacks.
    earlier.set.exec(
        "insert into am_kind(id, issys, name, iskind, kindname, upflag, kind) "
        "select 500 + g, 0, '其他分类' || g, '1', '商品分类', '0', 5 from generate_series(1, 20) g;"
        "update l_employ set duty = '其他职务' || (empid % 4);");
    ASSERT_EQ(runFrom(env, earlier), engine::RunOutcome::Completed) << env.host.logText();
    // The used target must differ from the clean one first, or the final equality would prove
    // nothing.
    ASSERT_NE(targetState(env.target.connInfo()), clean);
    const std::string finalScript = env.home.read("sql/updateend.sql");
    // A final script that calls an undefined function makes the next run fail after copying; the
    // real script is put back before the fresh run.
    env.home.write("sql/updateend.sql", "select no_such_function();");
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Failed);
    env.home.write("sql/updateend.sql", finalScript);
    // The host answers the next question with no, so the following run starts fresh instead of
    // resuming the failed one.
    env.host.answerNext(false);

    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    EXPECT_EQ(targetState(env.target.connInfo()), clean);
}

TEST_F(TargetBaselineTest, AUsedTargetWithoutItsOwnRowsIsRefusedUnchanged) {
    enginetest::RunEnvironment env("baseline_refuse", 4, *server_);
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    // As a tool that kept no copy of the target's rows would have left it.
    env.target.exec("drop table lir2orbit.baseline_tables, lir2orbit.baseline_sequences;");
    // The stamp stored in am_sysparam under paramid 9999 by the first run must appear in the
    // refusal message.
    const std::string stamp = fixtures::queryValue(
        env.target.connInfo(), "select content from am_sysparam where paramid = 9999");
    const std::string before = targetState(env.target.connInfo());
    // Cleared so that the check at the end sees only what the refused run wrote.
    env.resumeWrites.clear();

    EXPECT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Refused);

    ASSERT_EQ(env.host.messages().size(), 2u);
    const std::string text = env.host.messages().back().text;
    // Each part of the expected text is looked for on its own, and the whole message is printed
    // with any part that is missing.
    for (const std::string& part :
         {"目标账套[ " + env.target.name() + " ]已被先前的导入作业写入过", stamp,
          "导入记录[ " + env.section() + " ]已完成修复步骤 13、14、15、19", std::string("am_kind"),
          std::string("本次导入没有开始")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(targetState(env.target.connInfo()), before);
    EXPECT_TRUE(env.resumeWrites.empty());

    // Resuming such a run needs no copy: it goes on.
    env.storeResume("98", "");
    // With the stored resume point (step 98, no table) and a yes answer, the run resumes and
    // completes even without the baseline tables.
    env.host.answerNext(true);
    EXPECT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
}

}  // namespace
