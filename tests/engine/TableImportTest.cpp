// The per-table flow against real servers: batches, empty and absent sources,
// source and display names, the skip list, a rejected flush and resuming.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "TableImportFixture.h"
#include "core/Settings.h"
#include "db/DbError.h"
#include "engine/RunError.h"
#include "engine/RunHost.h"
#include "engine/StopRequest.h"
#include "engine/TableImport.h"

namespace importtest {
namespace {

class TableImportTest : public ImportFixture {
protected:
    void importAll(const std::vector<std::string>& tables, const engine::ResumeState& resume = {}) {
        ctx.TargetTableList = tables;
        engine::ImportTables(ctx, resume);
    }
};

TEST_F(TableImportTest, FlushesAThousandRowsOrTenBinaryRowsAtATime) {
    onSource(
        "create table a_plain (id int, name varchar(40), amount numeric(12,2), made datetime);"
        "insert into a_plain select g, '商品' || g, g * 1.25, '2024-01-05 09:05:03' from "
        "generate_series(1, 2500) g;"
        "create table b_attach (id int, data image);"
        "insert into b_attach select g, decode(repeat('ab', 2000), 'hex') from generate_series(1, "
        "25) g;"
        "create table c_after (id int, name varchar(10));"
        "insert into c_after select g, 'x' from generate_series(1, 1500) g;");
    onTarget(
        "create table a_plain (id serial primary key, name varchar(40), amount numeric(12,2), made "
        "timestamp);"
        "create table b_attach (id int primary key, data bytea);"
        "create table c_after (id int primary key, name varchar(10));");

    importAll({"a_plain", "b_attach", "c_after"});

    // A progress report after each batch, and at the table's end.
    EXPECT_EQ(host.rowsReported("a_plain"), (std::vector<int64_t>{0, 1000, 2000, 2500}));
    EXPECT_EQ(host.rowsReported("b_attach"), (std::vector<int64_t>{0, 10, 20, 25}));
    EXPECT_EQ(host.rowsReported("c_after"), (std::vector<int64_t>{0, 1000, 1500}));
    // The batches of a table reach the server in one COPY, stored together.
    EXPECT_EQ(flushSizes("a_plain", "id"), (std::vector<int>{2500}));
    EXPECT_EQ(flushSizes("b_attach", "id"), (std::vector<int>{25}));
    EXPECT_EQ(targetValue("select count(*) from b_attach where length(data) = 2000"), "25");
    EXPECT_EQ(targetRows("select name, amount, made from a_plain where id = 2500"),
              (std::vector<std::vector<std::string>>{{"商品2500", "3125", "2024-01-05 09:05:03"}}));

    // One line per table that counts up and becomes the success line.
    EXPECT_EQ(host.lines(),
              (std::vector<std::string>{
                  "", "开始导入表[ a_plain ]的数据。", "成功导入表 [ a_plain ] 2500条数据。", "",
                  "开始导入表[ b_attach ]的数据。", "成功导入表 [ b_attach ] 25条数据。", "",
                  "开始导入表[ c_after ]的数据。", "成功导入表 [ c_after ] 1500条数据。"}));
    // Every row copied rewrites its table's line with the row's number; the line
    // then becomes the success line.
    std::vector<std::string> rewrites;
    for (const auto& [table, rows] :
         {std::pair<std::string, int>{"a_plain", 2500}, {"b_attach", 25}, {"c_after", 1500}}) {
        const std::string count = std::to_string(rows);
        for (int row = 1; row <= rows; ++row)
            rewrites.push_back("正在导入表[ " + table + " ]的数据(" + std::to_string(row) + "/" +
                               count + ")。");
        rewrites.push_back("成功导入表 [ " + table + " ] " + count + "条数据。");
    }
    const std::vector<std::string> replaced = host.replaced();
    ASSERT_EQ(replaced.size(), rewrites.size());
    const auto [got, wanted] = std::mismatch(replaced.begin(), replaced.end(), rewrites.begin());
    EXPECT_TRUE(got == replaced.end()) << "rewrite " << (got - replaced.begin()) << " was \""
                                       << *got << "\", not \"" << *wanted << "\"";
    EXPECT_EQ(host.lastProgress(), "正在导入表[ c_after ]的数据(1500/1500)。");
    // The serial column continues after the copied keys. A finished import writes
    // no table name: config.ini is not rewritten a table at a time.
    EXPECT_EQ(targetValue("select nextval('a_plain_id_seq')"), "2501");
    EXPECT_EQ(recordedTable(), "");
}

class MissingSourceTest : public ImportFixture, public testing::WithParamInterface<bool> {};

TEST_P(MissingSourceTest, EmptyOrAbsentSourceKeepsTheTargetRows) {
    ctx.DevMode = GetParam();
    onSource("create table k_empty (id int, name varchar(10));");
    onTarget(
        "create table k_empty (id int, name varchar(10)); insert into k_empty values (1, 'seed');"
        "create table k_absent (id int, name varchar(10)); insert into k_absent values (2, "
        "'seed');");
    ctx.TargetTableList = {"k_absent", "k_empty"};
    engine::ImportTables(ctx, {});

    EXPECT_EQ(targetValue("select name from k_empty where id = 1"), "seed");
    EXPECT_EQ(targetValue("select name from k_absent where id = 2"), "seed");
    std::vector<std::string> expected{"", "开始导入表[ k_absent ]的数据。"};
    if (ctx.DevMode) expected.push_back("表[ k_absent ]不存在。");
    expected.insert(expected.end(),
                    {"", "开始导入表[ k_empty ]的数据。", "表[ k_empty ]中无数据。"});
    EXPECT_EQ(host.lines(), expected);
    EXPECT_EQ(host.replacements(), 0);
}

INSTANTIATE_TEST_SUITE_P(DevMode, MissingSourceTest, testing::Bool());

TEST_F(TableImportTest, NamesTheSourceAndDisplayTables) {
    ctx.DevMode = true;
    onSource(
        "create table stock (billid int, memo varchar(20)); insert into stock values (1, 'a'), (2, "
        "'b');"
        "create table sat_x (id int); insert into sat_x values (7);"
        "create table o_resumejob (id int, begdate datetime, companyname varchar(20), positionname "
        "varchar(20));"
        "insert into o_resumejob values (1, '2020-03-01', '公司', '会计');");
    onTarget(
        "create table t_stock (billid int, memo varchar(20));"
        "create table sat_x (id int);"
        "create table o_resume_job (id int, begindate timestamp, company varchar(20), position "
        "varchar(20));");

    importAll({"o_resume_job", "sat_x", "t_stock"});

    EXPECT_EQ(targetRows("select billid, memo from t_stock order by billid"),
              (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}}));
    EXPECT_EQ(targetValue("select id from sat_x"), "7");
    EXPECT_EQ(targetRows("select begindate, company, position from o_resume_job"),
              (std::vector<std::vector<std::string>>{{"2020-03-01 00:00:00", "公司", "会计"}}));
    EXPECT_TRUE(host.hasLine("开始导入表[ stock ]的数据。"));
    EXPECT_TRUE(host.hasLine("成功导入表 [ stock ] 2条数据。"));
    EXPECT_TRUE(host.hasLine("成功导入表 [ sat_x ] 1条数据。"));
    EXPECT_TRUE(host.hasLine("开始导入表[ o_resume_job ]的数据。"));
    // The renamed columns are absent in the source under their new names.
    EXPECT_TRUE(host.hasLine("在源数据库中未找到表[ o_resumejob ]的字段[ begindate ]。"));
}

TEST_F(TableImportTest, SkipListMatchesWholeLinesIgnoringCase) {
    onSource(
        "create table m_one (id int); insert into m_one values (1);"
        "create table m_two (id int); insert into m_two values (2);"
        "create table m_three (id int); insert into m_three values (3);");
    onTarget(
        "create table m_one (id int); create table m_two (id int); create table m_three (id int);"
        "create function m_noop() returns trigger language plpgsql as $$ begin return new; end $$;"
        "create trigger m_one_t before insert on m_one for each row execute function m_noop();"
        "alter table m_one disable trigger all;");
    ctx.LoadTableList = {"M_ONE", "m_two ", "x", "m_three"};

    importAll({"m_one", "m_three", "m_two"});

    EXPECT_EQ(targetValue("select count(*) from m_one"), "0");
    EXPECT_EQ(targetValue("select count(*) from m_three"), "0");
    EXPECT_EQ(targetValue("select id from m_two"), "2");
    EXPECT_EQ(host.appended()[0], "\r\n跳过表[ m_one ]。");
    EXPECT_EQ(host.appended()[1], "\r\n跳过表[ m_three ]。");
    // Closing actions run for skipped tables too.
    EXPECT_TRUE(triggersEnabled("m_one"));
    EXPECT_EQ(recordedTable(), "");
}

TEST_F(TableImportTest, RejectedFlushKeepsEarlierBatchesAndEndsTheImport) {
    // The batches of a table go in one COPY; a refused row fails all of them,
    // so the table is copied again a COPY a batch to keep the earlier ones.
    struct Case {
        const char* name;
        const char* sourceRows;
        const char* targetTable;
        const char* storedKeys;  // count and highest key left in the target
        const char* error;       // part of the server's text
    } cases[] = {
        {"a refused value in the second batch",
         "create table r_fail (id int, v int); insert into r_fail select g, g from "
         "generate_series(1, 2500) g;",
         "create table r_fail (id int primary key, v int check (v <> 1500));", "1000/1000",
         "r_fail_v_check"},
        {"a key repeated from an earlier batch",
         "create table r_fail (id int, v int); insert into r_fail select case g when 2100 then 5 "
         "else g end, g from generate_series(1, 2500) g;",
         "create table r_fail (id int primary key, v int);", "2000/2000", "r_fail_pkey"},
        {"large rows, a refused value in the second batch",
         "create table r_fail (id int, v image); insert into r_fail select g, case g when 15 "
         "then null else decode('ab', 'hex') end from generate_series(1, 25) g;",
         "create table r_fail (id int primary key, v bytea not null);", "10/10", "\"v\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onSource(
            "drop table if exists r_fail; drop table if exists r_next;"
            "create table r_next (id int); insert into r_next values (1);" +
            std::string(c.sourceRows));
        onTarget(
            "drop table if exists r_fail; drop table if exists r_next;"
            "create or replace function r_noop() returns trigger language plpgsql as $$ begin "
            "return new; end $$;"
            "create table r_next (id int); insert into r_next values (99);" +
            std::string(c.targetTable) +
            "create trigger r_fail_t before insert on r_fail for each row execute function "
            "r_noop();");
        host.log.clear();

        ctx.TargetTableList = {"r_fail", "r_next"};
        try {
            engine::ImportTables(ctx, {});
            ADD_FAILURE() << "the import did not fail";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }

        EXPECT_EQ(targetValue("select count(*) || '/' || max(id) from r_fail"), c.storedKeys);
        EXPECT_TRUE(triggersEnabled("r_fail"));
        EXPECT_EQ(recordedTable(), "r_fail");
        EXPECT_EQ(targetValue("select id from r_next"), "99");
        EXPECT_FALSE(host.hasLine("开始导入表[ r_next ]的数据。"));
    }

    // A resumed import starts again with that table and copies it in full.
    onTarget("alter table r_fail alter column v drop not null;");
    host.log.clear();
    engine::ImportTables(ctx, {true, "11", recordedTable()});
    EXPECT_EQ(targetValue("select count(*) from r_fail"), "25");
    EXPECT_EQ(targetValue("select id from r_next"), "1");
}

TEST_F(TableImportTest, ResumePassesOverExactlyTheTablesBeforeTheStoredOne) {
    const std::vector<std::string> tables{"q_a", "q_b", "q_c"};
    for (const std::string& t : tables) {
        onSource("create table " + t + " (id int); insert into " + t + " values (1);");
        onTarget("create table " + t + " (id int);");
    }
    struct Case {
        engine::ResumeState resume;
        std::vector<std::string> copied;
    } cases[] = {
        {{true, "11", "q_b"}, {"q_b", "q_c"}},
        {{true, "11", "Q_B"}, {"q_b", "q_c"}},  // hand-edited case: the list's order decides
        {{true, "11", "q_bb"}, {"q_c"}},        // a stored table no longer in the list
        {{true, "11", ""}, {"q_a", "q_b", "q_c"}},
        {{false, "11", "q_b"}, {"q_a", "q_b", "q_c"}},
        {{true, "1", "q_b"}, {"q_a", "q_b", "q_c"}},
        {{true, "12", "q_b"}, {"q_a", "q_b", "q_c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resume.step + "/" + c.resume.table + (c.resume.resume ? " resume" : ""));
        for (const std::string& t : tables)
            onTarget("delete from " + t + "; insert into " + t + " values (0);");
        host.log.clear();
        importAll(tables, c.resume);
        std::vector<std::string> copied;
        for (const std::string& t : tables) {
            if (targetValue("select id from " + t) == "1") copied.push_back(t);
        }
        EXPECT_EQ(copied, c.copied);
        // Passed-over tables leave no line at all.
        EXPECT_EQ(host.lines().size(), 3 * c.copied.size());
    }
}

// Asks the run to stop once it reads a copied table back.
class StopWhenChecking : public enginetest::RecordingHost {
public:
    void phase(engine::RunPhase phase, const std::string& table) override {
        if (phase == engine::RunPhase::Checking) {
            checked.push_back(table);
            stop = true;
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::string> checked;
};

// The read-back of a copied table is a safe point: a stop asked for meanwhile
// ends the run there, the table does not count as done (a resumed run copies it
// again), and the target connection takes statements afterwards.
TEST_F(TableImportTest, AStopDuringTheReadBackLandsThere) {
    onSource(
        "create table l_big (id int, name varchar(20));"
        "insert into l_big select g, 'n' || g from generate_series(1, 10000) g;");
    onTarget("create table l_big (id int primary key, name varchar(20));");
    StopWhenChecking stopping;
    ctx.host = &stopping;
    ctx.stopRequested = &stopping.stop;
    EXPECT_THROW(importAll({"l_big"}), engine::RunInterrupted);
    EXPECT_EQ(stopping.checked, std::vector<std::string>{"l_big"});
    ASSERT_EQ(ctx.report.tables.size(), 1u);
    EXPECT_EQ(ctx.report.tables[0].status, engine::TableStatus::Failed);
    EXPECT_EQ(ctx.report.tables[0].error, engine::kRunInterruptedText);
    EXPECT_EQ(targetValue("select count(*) from l_big"), "10000");
}

TEST_F(TableImportTest, ATableCommitsOnceAndAFailureAfterItsRowsKeepsThem) {
    // Every change the import makes to a table (triggers, emptying, rows,
    // sequence) is one transaction's: the rows and the trigger rows share a xmin.
    onSource(
        "create table w_one (id int, name varchar(10));"
        "insert into w_one select g, 'n' || g from generate_series(1, 1500) g;");
    onTarget(
        "create or replace function r_noop() returns trigger language plpgsql as $$ begin "
        "return new; end $$;"
        "create table w_one (id serial primary key, name varchar(10));"
        "insert into w_one (name) values ('old');"
        "create trigger w_one_t before insert on w_one for each row execute function r_noop();");
    importAll({"w_one"});
    EXPECT_EQ(targetValue("select count(*) || '/' || max(id) from w_one"), "1500/1500");
    EXPECT_EQ(targetValue("select count(distinct xmin::text) from (select xmin from w_one union "
                          "all select xmin from pg_trigger where tgrelid = 'w_one'::regclass) x"),
              "1");
    EXPECT_EQ(targetValue("select nextval('w_one_id_seq')"), "1501");
    EXPECT_TRUE(triggersEnabled("w_one"));

    // The sequence cannot take the copied keys: the run fails with the server's
    // text; the rows stored stay, as they would without the transaction.
    onTarget(
        "select setval('w_one_id_seq', 7); alter sequence w_one_id_seq maxvalue 1000;"
        "truncate w_one; insert into w_one (id, name) values (7, 'kept');");
    host.log.clear();
    try {
        importAll({"w_one"});
        ADD_FAILURE() << "the import did not fail";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("w_one_id_seq"), std::string::npos) << e.what();
    }
    EXPECT_EQ(targetValue("select count(*) || '/' || max(id) from w_one"), "1500/1500");
    EXPECT_TRUE(triggersEnabled("w_one"));
    EXPECT_EQ(recordedTable(), "w_one");
    ASSERT_FALSE(ctx.report.tables.empty());
    EXPECT_EQ(ctx.report.tables.back().status, engine::TableStatus::Failed);

    // The emptying went with the column list: the refusal takes it back.
    onSource("drop table w_one; create table w_one (other int); insert into w_one values (1);");
    EXPECT_THROW(importAll({"w_one"}), engine::RunError);
    EXPECT_EQ(targetValue("select count(*) from w_one"), "1500");
    EXPECT_TRUE(triggersEnabled("w_one"));
}

}  // namespace
}  // namespace importtest
