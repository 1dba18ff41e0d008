// The table import against real servers where it used to lose rows or values
// without a word: count errors, letter case, rows that differ from the count, a
// rejected batch followed by another error, odd names, keys of 0 or below, and
// the check of every copied table with its report.
#include <gtest/gtest.h>

#include "TableImportFixture.h"
#include "db/DbError.h"
#include "engine/RunReportFile.h"
#include "engine/TableImport.h"

namespace importtest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Adds two helpers on top of the import fixture: a lookup of a table's report entry, and a call to
// importTables that yields the error text instead of throwing.
class SoundImportTest : public ImportFixture {
protected:
    // Scans ctx.report.tables for the table; when it is missing it records a non-fatal failure and
    // returns a default-constructed entry held in a static, so the caller's own expectations still
    // run against something.
    const engine::TableResult& result(const std::string& table) {
        for (const auto& r : ctx.report.tables) {
            if (r.table == table) return r;
        }
        static engine::TableResult none;
        ADD_FAILURE() << "no report entry for " << table;
        return none;
    }
    // Returns the thrown exception's message, or "<no error>" when the import succeeds, so a
    // search for an expected fragment fails visibly.
    std::string importError(const std::vector<std::string>& tables) {
        try {
            importTables(tables);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<no error>";
    }
};

// Source c_view divides 10 by v, and c_base's first row has v = 0, so counting the view raises;
// source c_missing does not exist at all.
TEST_F(SoundImportTest, OnlyAMissingTableCountsAsAbsent) {
    ctx.DevMode = true;
    onSource(
        "create table c_base (id int, v int); insert into c_base values (1, 0), (2, 1);"
        "create view c_view as select id, 10 / v as v from c_base;");
    onTarget(
        "create table c_missing (id int); insert into c_missing values (7);"
        "create table c_view (id int, v int); insert into c_view values (8, 8);");

    // A count that raises (here an arithmetic error inside a view) is the run's error,
    // with the server's own text; the table is not taken for absent.
    EXPECT_NE(importError({"c_missing", "c_view"}).find("Divide by zero error encountered."),
              std::string::npos);
    // Only c_missing is logged as absent, and its target row 7 is left as it was.
    EXPECT_TRUE(host.hasLine("表[ c_missing ]不存在。"));
    EXPECT_FALSE(host.hasLine("表[ c_view ]不存在。"));
    EXPECT_EQ(targetValue("select id from c_missing"), "7");
    EXPECT_EQ(result("c_missing").status, engine::TableStatus::Absent);
    // The view's failing count makes it Failed, not Absent.
    EXPECT_EQ(result("c_view").status, engine::TableStatus::Failed);
}

// Quoted mixed-case source columns such as "GoodsId" fill the lower-case target columns; the
// expected rows also show target columns without a source column of that name being filled: skuid
// with 1, productiontime with OpDate's value, and both opshopid and shopid with OrgShopId.
TEST_F(SoundImportTest, ColumnNamesMatchWhateverTheirLetterCase) {
    onSource(
        "create table g_case (\"GoodsId\" int, \"GoodsName\" varchar(20), \"OpDate\" datetime,"
        " \"OrgShopId\" int);"
        "insert into g_case values (1, '甲', '2024-01-05 09:05:03', 4);"
        "create table o_appdimission (\"OrgShopId\" int, \"OpId\" int);"
        "insert into o_appdimission values (5, 6);");
    onTarget(
        "create table g_case (goodsid int primary key, goodsname varchar(20), skuid int,"
        " productiontime timestamp, orgshopid int);"
        "create table o_appdimission (opshopid int, shopid int, empid int);");
    importTables({"g_case", "o_appdimission"});
    EXPECT_EQ(targetRows("select goodsid, goodsname, skuid, productiontime, orgshopid from g_case"),
              (Rows{{"1", "甲", "1", "2024-01-05 09:05:03", "4"}}));
    EXPECT_EQ(targetRows("select opshopid, shopid, empid from o_appdimission"),
              (Rows{{"5", "5", "6"}}));
    EXPECT_EQ(result("g_case").status, engine::TableStatus::Copied);
}

// Each evaluation of the view calls nextval once per base row: the count takes values 1 to 5 and
// keeps the odd ones, 3 rows; the read then takes 6 to 10 and keeps 7 and 9, 2 rows.
TEST_F(SoundImportTest, RowsReadThatDifferFromTheCountFailTheTable) {
    // The view answers the count with 3 rows and then delivers 2: the source
    // changed between the two statements.
    onSource(
        "create table v_base (id int); insert into v_base select generate_series(1, 5);"
        "create sequence v_seq;"
        "create view v_moving as select id from v_base where nextval('v_seq') % 2 = 1;");
    onTarget("create table v_moving (id int);");
    const std::string error = importError({"v_moving"});
    EXPECT_NE(error.find("v_moving"), std::string::npos) << error;
    // The spaces make each count match as a word of its own and not as a digit inside a longer
    // number.
    EXPECT_NE(error.find(" 2 "), std::string::npos) << error;
    EXPECT_NE(error.find(" 3 "), std::string::npos) << error;
    // The success line with the count would claim rows that were never stored.
    EXPECT_FALSE(host.hasLine("成功导入表 [ v_moving ] 3条数据。"));
    EXPECT_EQ(result("v_moving").status, engine::TableStatus::Failed);
    EXPECT_EQ(recordedTable(), "v_moving");  // resumable
}

TEST_F(SoundImportTest, RejectedBatchIsReportedAndTriggersComeBack) {
    // Row 10 breaks a check of the target: the first batch, sent without
    // waiting, is rejected. Row 1200 cannot be converted, which ends the table
    // before another statement takes the rejection.
    onSource(
        "create table b_fail (id int, v varchar(10));"
        "insert into b_fail select g, case when g = 1200 then 'x' else g::text end"
        " from generate_series(1, 1500) g;");
    onTarget(
        "create table b_fail (id int primary key, v int check (v <> 10));"
        "create function b_noop() returns trigger language plpgsql as $$ begin return new; end $$;"
        "create trigger b_fail_t before insert on b_fail for each row execute function b_noop();");
    // The check refused at row 10 must reach the error even though the unconvertible row 1200 ends
    // the table first.
    const std::string error = importError({"b_fail"});
    EXPECT_NE(error.find("b_fail_v_check"), std::string::npos) << error;
    // The trigger disabled for the copy must be enabled again after this double failure.
    EXPECT_TRUE(triggersEnabled("b_fail"));
    EXPECT_EQ(result("b_fail").error, error);
}

// The second name holds statement text; the import has to send it quoted as one identifier, so its
// statements never run and injected_marker is never created.
TEST_F(SoundImportTest, OddTableNamesAreQuotedAndNeverRun) {
    const std::string odd = "zz enable trigger all;create table injected_marker(a int);--";
    onSource(
        "create table \"My Table\" (id int, name varchar(10)); insert into \"My Table\" values (1, "
        "'a');"
        "create table \"" +
        odd + "\" (id int); insert into \"" + odd + "\" values (2);");
    onTarget(
        "create table \"My Table\" (id serial primary key, name varchar(10));"
        "create table \"" +
        odd + "\" (id int);");
    importTables({"My Table", odd});
    EXPECT_EQ(targetRows("select id, name from \"My Table\""), (Rows{{"1", "a"}}));
    EXPECT_EQ(targetValue("select id from \"" + odd + "\""), "2");
    EXPECT_EQ(targetValue("select count(*) from pg_tables where tablename = 'injected_marker'"),
              "0");
    // "My Table" has a serial key: after importing id 1 the sequence has been moved past it, so
    // its next value is 2.
    EXPECT_EQ(targetValue("select nextval('\"My Table_id_seq\"')"), "2");
}

// The target's serial sequence follows the largest key copied, but keys of 0 or below leave it at
// its start: keys 0 and -1 give a next value of 1, keys -1 and 5 give 6.
TEST_F(SoundImportTest, SequenceStartsAgainWhenNoKeyReachesIt) {
    struct Case {
        const char* name;
        const char* keys;  // source rows
        const char* next;  // the sequence's next value after the import
    } cases[] = {
        {"keys of 0 and -1", "(0), (-1)", "1"},
        {"a key above the start", "(-1), (5)", "6"},
    };
    // The target table is made once; each case recreates only the source table with its own keys.
    onTarget("create table s_keys (id serial, constraint s_keys_u unique (id));");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onSource(std::string("drop table if exists s_keys; create table s_keys (id int);"
                             "insert into s_keys values ") +
                 c.keys + ";");
        // Emptied between cases so the log holds only this case's lines.
        host.log.clear();
        importTables({"s_keys"});
        EXPECT_EQ(targetValue("select nextval('s_keys_id_seq')"), c.next);
    }
}

TEST_F(SoundImportTest, StoredValuesAreComparedWithThoseSent) {
    onSource(
        "create table w_money (id int, price numeric(18,4), made datetime, name varchar(10),"
        " code char(4));"
        "insert into w_money values (1, 1.5, '2024-01-05 09:05:03.120', 'a', 'x'),"
        " (2, 2.1234, '2024-01-05 00:00:00', 'b', 'y'), (3, 3.4567, null, null, null);"
        "create table w_plain (id int, amount numeric(18,4)); insert into w_plain values (1, "
        "1.50);");
    onTarget(
        "create table w_money (id int primary key, price numeric(18,2), made timestamp,"
        " name varchar(10), code char(4), extra int default 9);"
        "create table w_plain (amount numeric(18,2));");
    importTables({"w_money", "w_plain"});

    const engine::TableResult& money = result("w_money");
    EXPECT_EQ(money.status, engine::TableStatus::Changed);
    EXPECT_EQ(money.sourceRows, 3);
    EXPECT_EQ(money.targetRows, 3);
    ASSERT_EQ(money.changedColumns.size(), 1u);
    const engine::ChangedColumn& price = money.changedColumns[0];
    EXPECT_EQ(price.column, "price");
    EXPECT_EQ(price.values, 2);
    // Either changed row may be given as the example, so both are accepted.
    EXPECT_TRUE(
        (price.exampleKey == "2" && price.exampleSent == "2.1234" &&
         price.exampleStored == "2.12") ||
        (price.exampleKey == "3" && price.exampleSent == "3.4567" && price.exampleStored == "3.46"))
        << price.exampleKey << " " << price.exampleSent << " " << price.exampleStored;
    EXPECT_EQ(money.unfilledColumns, (std::vector<std::string>{"extra"}));
    // 1.50 stored as 1.50 is the value sent; no key needed to see it.
    EXPECT_EQ(result("w_plain").status, engine::TableStatus::Copied);
    EXPECT_TRUE(host.hasLine("成功导入表 [ w_money ] 3条数据。"));

    // The JSON report must carry the same status, counts and changed column under its snake_case
    // keys.
    const std::string json = engine::runReportJson(ctx.report);
    EXPECT_NE(json.find("\"table\": \"w_money\", \"status\": \"changed\", \"source_rows\": 3, "
                        "\"target_rows\": 3, \"changed_columns\": [{\"column\": \"price\", "
                        "\"values\": 2"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"unfilled_columns\": [\"extra\"]"), std::string::npos) << json;
}

// verifyInHalvesFromPages sets the page count from which a table is read back in two halves at the
// same time; both tables here are well above 2 pages.
TEST_F(SoundImportTest, ALargeTableIsReadBackInTwoHalvesAtOnce) {
    ctx.verifyInHalvesFromPages = 2;  // these tables span about 20 pages
    // Only row 2900 has a fraction beyond two decimals: 2900.0051 is stored as 2900.01, the one
    // changed value; h_bag has no key and repeats ids 0 to 6, yet is copied unchanged.
    onSource(
        "create table h_keyed (id int, amount numeric(18,4), name varchar(20));"
        "insert into h_keyed select g, g + case g when 2900 then 0.0051 else 0 end, 'n' || g "
        "from generate_series(1, 3000) g;"
        "create table h_bag (id int, name varchar(20));"
        "insert into h_bag select g % 7, 'n' || g from generate_series(1, 3000) g;");
    onTarget(
        "create table h_keyed (id int primary key, amount numeric(18,2), name varchar(20));"
        "create table h_bag (id int, name varchar(20));");
    const std::string connections =
        "select count(*) from pg_stat_activity where datname = current_database() and "
        "application_name = 'lir2orbit'";
    const int before = std::stoi(targetValue(connections));
    importTables({"h_keyed", "h_bag"});
    // One more application session than before remains after the import, the connection that read
    // the second half.
    EXPECT_EQ(std::stoi(targetValue(connections)), before + 1);  // the second half's

    const engine::TableResult& keyed = result("h_keyed");
    EXPECT_EQ(keyed.status, engine::TableStatus::Changed);
    EXPECT_EQ(keyed.targetRows, 3000);
    ASSERT_EQ(keyed.changedColumns.size(), 1u);
    EXPECT_EQ(keyed.changedColumns[0].values, 1);
    EXPECT_EQ(keyed.changedColumns[0].exampleKey, "2900");
    EXPECT_EQ(keyed.changedColumns[0].exampleStored, "2900.01");
    EXPECT_EQ(result("h_bag").status, engine::TableStatus::Copied);
    EXPECT_EQ(result("h_bag").targetRows, 3000);
}

// With no key the rows are matched as a multiset: both 1.001 are stored as 1.00, two changed
// values, while 2 is stored as 2.00, equal.
TEST_F(SoundImportTest, AKeylessTableIsComparedAsAMultiset) {
    onSource(
        "create table m_bag (v numeric(10,3)); insert into m_bag values (1.001), (1.001), (2);");
    onTarget("create table m_bag (v numeric(10,2));");
    importTables({"m_bag"});
    const engine::TableResult& bag = result("m_bag");
    ASSERT_EQ(bag.changedColumns.size(), 1u);
    EXPECT_EQ(bag.changedColumns[0].values, 2);
    EXPECT_EQ(bag.changedColumns[0].exampleSent, "1.001");
    EXPECT_EQ(bag.changedColumns[0].exampleStored, "1.00");
}

TEST_F(SoundImportTest, DatesAndUnusualSpellingsAreComparedAsStored) {
    // A date column drops the time of a datetime: a change unless it is midnight.
    // Text in a spelling only the server reads (2024/1/5 9:05) goes as text and
    // is compared in its text form, so it is shown for a look; a rounding the
    // column makes still shows.
    onSource(
        "create table w_days (id int, day datetime, at varchar(20), rounded varchar(30));"
        "insert into w_days values (1, '2024-01-05 00:00:00', '2024/1/5 9:05', "
        "'2024-01-05 09:05:03.5'),"
        " (2, '2024-01-06 13:30:00', '2024/1/6', '2024-01-06 10:00:00');");
    onTarget(
        "create table w_days (id int primary key, day date, at timestamp, rounded timestamp(0));"
        "insert into w_days values (0, '2000-01-01', '2000-01-01 08:00', '2000-01-01');");
    importTables({"w_days"});
    const engine::TableResult& days = result("w_days");
    EXPECT_EQ(days.status, engine::TableStatus::Changed);
    // The target's seed row with id 0 is gone: only the two source rows remain.
    EXPECT_EQ(days.targetRows, 2);
    ASSERT_EQ(days.changedColumns.size(), 3u);
    // day changes only in row 2, whose 13:30 is dropped; row 1 is at midnight.
    EXPECT_EQ(days.changedColumns[0].column, "day");
    EXPECT_EQ(days.changedColumns[0].values, 1);
    EXPECT_EQ(days.changedColumns[0].exampleStored, "2024-01-06");
    EXPECT_EQ(days.changedColumns[1].column, "at");
    // Both text spellings of at count as changed, being compared in their text form.
    EXPECT_EQ(days.changedColumns[1].values, 2);
    EXPECT_EQ(days.changedColumns[2].column, "rounded");
    // rounded changes only in row 1: timestamp(0) rounds 03.5 up to 04, while 10:00:00 is kept as
    // sent.
    EXPECT_EQ(days.changedColumns[2].values, 1);
    EXPECT_EQ(days.changedColumns[2].exampleSent, "2024-01-05 09:05:03.5");
    EXPECT_EQ(days.changedColumns[2].exampleStored, "2024-01-05 09:05:04");
    EXPECT_EQ(targetRows("select at from w_days order by id"),
              (Rows{{"2024-01-05 09:05:00"}, {"2024-01-06 00:00:00"}}));
}

TEST_F(SoundImportTest, TimesFinerThanTheTargetKeepsAreRoundedAndShown) {
    // 100 ns steps (datetime2) round to microseconds as the server's input rounds them.
    onSource(
        "create table w_fine (id int, at varchar(30));"
        "insert into w_fine values (1, '2024-01-05 09:05:03.1234567'),"
        " (2, '2024-01-06 10:00:00.1000000'), (3, '2024-12-31 23:59:59.9999995');");
    onTarget("create table w_fine (id int primary key, at timestamp);");
    importTables({"w_fine"});
    const engine::TableResult& fine = result("w_fine");
    EXPECT_EQ(fine.status, engine::TableStatus::Changed);
    ASSERT_EQ(fine.changedColumns.size(), 1u);
    // Row 1's .1234567 rounds to .123457 and row 3's 23:59:59.9999995 rounds up into the next
    // year; row 2's .1000000 is stored as .1, equal, so two values change.
    EXPECT_EQ(fine.changedColumns[0].values, 2);
    EXPECT_EQ(
        targetRows("select at from w_fine order by id"),
        (Rows{{"2024-01-05 09:05:03.123457"}, {"2024-01-06 10:00:00.1"}, {"2025-01-01 00:00:00"}}));
}

}  // namespace
}  // namespace importtest
