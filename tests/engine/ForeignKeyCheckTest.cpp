// The closing check of a run: foreign keys are tested against the rows the run
// wrote with every trigger off, and the catalogue never calls a broken key valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "db/TargetConnection.h"
#include "engine/ForeignKeyCheck.h"
#include "engine/RunReportFile.h"
#include "engine/TCopyDataThread.h"
#include "fixtures/AccountSets.h"
#include "fixtures/PgRows.h"
#include "support/RunEnvironment.h"
#include "support/TdsTestServer.h"

namespace {

using Lines = std::vector<std::string>;

// One TDS test server is started for the whole suite and shared by its tests.
class ForeignKeyCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<support::TdsTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    static std::unique_ptr<support::TdsTestServer> server_;
};
std::unique_ptr<support::TdsTestServer> ForeignKeyCheckTest::server_;

// Returns nullptr when the report has no entry for the table.
const engine::TableResult* reportOf(const engine::RunReport& report, const std::string& table) {
    auto found = std::find_if(report.tables.begin(), report.tables.end(),
                              [&](const engine::TableResult& t) { return t.table == table; });
    return found == report.tables.end() ? nullptr : &*found;
}

// Reads pg_constraint.convalidated for the named constraint, which is t or f.
std::string validity(const fixtures::TargetAccountSet& target, const std::string& constraint) {
    return fixtures::queryValue(
        target.connInfo(),
        "select convalidated from pg_constraint where conname = '" + constraint + "'");
}

TEST_F(ForeignKeyCheckTest, OrphanRowsFailTheRunAndAResumeAfterMendingCompletes) {
    enginetest::RunEnvironment env("fk_orphans", 8, *server_);
    // Seven sale lines of bills the source no longer has; an education row of a
    // missing resume; one with no resume at all, which no key forbids.
    env.source.exec(
        "insert into s_saledetail(billid, itemno, goodsid, quantity, price) "
        "select 900000 + g, 1, null, 1, 1 from generate_series(1, 7) g;"
        "insert into o_resumeedu(id, resumeid, college) values (900001, 777777, 'orphan'), "
        "(900002, null, 'none');");

    // The seeded orphans must make the run end as Failed.
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Failed)
        << env.host.logText();

    const std::string log = env.host.logText();
    EXPECT_NE(
        log.find("重启外键失败。\r\n外键[ o_resume_edu_resumeid_fkey ]：表[ o_resume_edu ]的列"
                 "( resumeid )有 1 行在表[ o_resume ]中找不到对应的行，例如 777777。"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("外键[ s_saledetail_billid_fkey ]：表[ s_saledetail ]的列( billid )有 7 "
                       "行在表[ s_sale ]中找不到对应的行，例如 900001、900002、900003、900004、"
                       "900005。"),
              std::string::npos)
        << log;
    // The completion line must be absent when the check failed.
    EXPECT_EQ(log.find("重启外键完成。"), std::string::npos);
    EXPECT_EQ(env.host.messages().back().text, "数据导入错误，请检查日志！");
    // A failed check leaves history step 98 in the settings.
    EXPECT_EQ(env.settings().historyStep(env.section()), "98");

    const engine::TableResult* detail = reportOf(env.ctx.report, "s_saledetail");
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->orphans.size(), 1u);
    EXPECT_EQ(detail->orphans[0].rows, 7);
    EXPECT_EQ(detail->orphans[0].columns, Lines{"billid"});
    // Seven orphan rows are counted, but only the first five ids, 900001 to 900005, are kept as
    // examples.
    EXPECT_EQ(detail->orphans[0].examples.size(), 5u);
    EXPECT_NE(engine::runReportJson(env.ctx.report)
                  .find("\"orphans\": [{\"constraint\": \"s_saledetail_billid_fkey\", \"table\": "
                        "\"s_saledetail\", \"references\": \"s_sale\", \"columns\": [\"billid\"], "
                        "\"rows\": 7, \"examples\": [\"900001\", \"900002\", \"900003\", "
                        "\"900004\", \"900005\"]}]"),
              std::string::npos)
        << engine::runReportJson(env.ctx.report);

    // The catalogue claims nothing that does not hold; the server agrees.
    EXPECT_EQ(validity(env.target, "s_saledetail_billid_fkey"), "f");
    EXPECT_EQ(validity(env.target, "o_resume_edu_resumeid_fkey"), "f");
    // A key whose rows all match stays validated.
    EXPECT_EQ(validity(env.target, "l_goodssku_goodsid_fkey"), "t");
    // PostgreSQL's own validation of the broken key must fail too.
    EXPECT_THROW(env.target.exec("alter table s_saledetail validate constraint "
                                 "s_saledetail_billid_fkey"),
                 std::exception);

    // Mended by hand in the target: the resumed run checks again and completes.
    env.target.exec(
        "delete from s_saledetail where billid > 900000;"
        "update o_resume_edu set resumeid = null where resumeid = 777777;");
    // Answers yes to the resume question of the next run.
    env.host.answerNext(true);
    // The report is cleared so the second run's results are not mixed with the first run's.
    env.ctx.report = {};
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    EXPECT_NE(env.host.logText().find("重启外键完成。"), std::string::npos) << env.host.logText();
    // After the resumed run no foreign key is left unvalidated.
    EXPECT_EQ(fixtures::queryValue(env.target.connInfo(),
                                   "select count(*) from pg_constraint where contype = 'f' and "
                                   "not convalidated"),
              "0");
    EXPECT_EQ(fixtures::queryValue(env.target.connInfo(),
                                   "select count(*) from lir2orbit.unchecked_keys"),
              "0");
}

// Each case: tables and rows (written with the triggers silent, as the import
// writes), then whether the key holds and what the check reports. Whatever the
// check says, PostgreSQL's own VALIDATE CONSTRAINT must say the same.
TEST_F(ForeignKeyCheckTest, FindsExactlyTheRowsTheServerWouldRefuse) {
    // One case: its setup SQL, the table and constraint to look at, the expected orphan count, and
    // the expected example keys.
    struct Case {
        const char* name;
        const char* setup;
        const char* table;
        const char* constraint;
        int64_t rows;
        Lines examples;
    } cases[] = {
        {"NULL keys are no orphans (MATCH SIMPLE)",
         "create table p (a int, b int, primary key (a, b));"
         "create table c (x int, y int, constraint k foreign key (x, y) references p);"
         "insert into p values (1, 1);"
         "insert into c values (1, 1), (1, null), (null, 9), (2, 2), (2, 2), (3, 4);",
         "c",
         "k",
         3,
         {"(2, 2)", "(2, 2)", "(3, 4)"}},
        {"a half-NULL key is an orphan under MATCH FULL",
         "create table p (a int, b int, primary key (a, b));"
         "create table c (x int, y int, constraint k foreign key (x, y) references p match full);"
         "insert into p values (1, 1);"
         "insert into c values (1, 1), (null, null), (1, null);",
         "c",
         "k",
         1,
         {"(1, NULL)"}},
        {"names that need quoting",
         "create table \"Bill Head\" (\"Bill Id\" int primary key);"
         "create table \"Bill Line\" (\"Bill Id\" int, constraint \"Line's Bill\" foreign key "
         "(\"Bill Id\") references \"Bill Head\");"
         "insert into \"Bill Head\" values (1);"
         "insert into \"Bill Line\" values (1), (5);",
         "Bill Line",
         "Line's Bill",
         1,
         {"5"}},
        {"a key of another type than its parent's",
         "create table p (a bigint primary key);"
         "create table c (x int, constraint k foreign key (x) references p);"
         "insert into p values (4000000000), (1);"
         "insert into c values (1), (2);",
         "c",
         "k",
         1,
         {"2"}},
        {"a table referencing itself",
         "create table c (id int primary key, up int, constraint k foreign key (up) references c);"
         "insert into c values (1, null), (2, 1), (3, 9);",
         "c",
         "k",
         1,
         {"9"}},
        {"a key that holds",
         "create table p (a varchar(10) primary key);"
         "create table c (x varchar(10), constraint k foreign key (x) references p);"
         "insert into p values ('甲');"
         "insert into c values ('甲'), (null);",
         "c",
         "k",
         0,
         {}},
    };
    // Each case gets a new target database, so the names p, c and k can be reused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TargetAccountSet target("fk_cases");
        // session_replication_role = replica keeps PostgreSQL's foreign key triggers from firing,
        // so orphan rows can be inserted as the import writes them.
        target.exec(std::string("set session_replication_role = replica;") + c.setup);
        db::TargetConnection connection;
        connection.open(target.connectionString());
        engine::ForeignKeyCheck check(connection);
        check.suspend();
        const std::vector<engine::OrphanedKey> found = check.check();

        auto key = std::find_if(found.begin(), found.end(), [&](const engine::OrphanedKey& k) {
            return k.constraint == c.constraint;
        });
        // With MATCH SIMPLE, rows with any NULL key column are skipped but duplicates each count,
        // so (2, 2) twice and (3, 4) give 3. A holding key must not be reported at all, and a
        // broken one must be the only key found.
        if (c.rows == 0) {
            EXPECT_EQ(key, found.end());
        } else {
            ASSERT_NE(key, found.end());
            EXPECT_EQ(key->table, c.table);
            EXPECT_EQ(key->rows, c.rows);
            EXPECT_EQ(key->examples, c.examples);
        }
        // The template's own keys hold on its seed rows.
        EXPECT_EQ(found.size(), c.rows == 0 ? 0u : 1u);

        // Dollar quoting with $$ lets the apostrophe in Line's Bill pass without escaping.
        const std::string validated = fixtures::queryValue(
            target.connInfo(), std::string("select convalidated from pg_constraint where "
                                           "conname = $$") +
                                   c.constraint + "$$");
        // The check must leave the constraint validated exactly when no orphan was found.
        EXPECT_EQ(validated, c.rows == 0 ? "t" : "f");
        bool serverAccepts = true;
        try {
            // Table and constraint names are double-quoted so that spaces and mixed case survive.
            target.exec(std::string("alter table \"") + c.table + "\" validate constraint \"" +
                        c.constraint + "\"");
        } catch (const std::exception&) {
            serverAccepts = false;
        }
        // The server's VALIDATE CONSTRAINT must accept exactly the cases the check passed.
        EXPECT_EQ(serverAccepts, c.rows == 0);
    }
}

}  // namespace
