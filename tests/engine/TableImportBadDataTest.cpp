// Bad data against the real servers: a row the target refuses is named by its
// number in the whole table, its key, its column and the value sent; a plan
// that cannot copy a table (no common column, binary into text) refuses it
// before anything is deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableImportFixture.h"
#include "engine/TableImport.h"

namespace importtest {
namespace {

// Adds to the import fixture a lookup of one table's entry in ctx.report.tables, found by a linear
// scan over the last import's entries; it gives null when the table was never reported, which the
// test turns into a failed assertion instead of a crash.
class BadDataTest : public ImportFixture {
protected:
    const engine::TableResult* result(const std::string& table) {
        for (const auto& r : ctx.report.tables) {
            if (r.table == table) return &r;
        }
        return nullptr;
    }
};

TEST_F(BadDataTest, TheErrorNamesTheRefusedRowOrThePlansRefusal) {
    // Each case builds x_bad afresh on both servers, runs the import expecting it to fail, then
    // checks the fragments the error must carry and how many rows the target holds afterwards.
    struct Case {
        const char* name;
        std::string source;              // creates and fills x_bad in the source
        std::string target;              // creates x_bad in the target; its rows there beforehand
        std::vector<std::string> named;  // what the error must name
        const char* stored;              // "select count(*) ..." of x_bad afterwards
    };
    // Appended to a source insert so that x_bad gets 2500 rows, enough for three batches of 1000.
    const std::string twoThousandFiveHundred = " from generate_series(1, 2500) g;";
    // The stored counts follow the batch a refusal falls in: row 2100 lies in the third batch of
    // 1000, so the first two batches, 2000 rows, stay; row 1200 or 1500 keeps 1000; row 15 of the
    // image table falls in the second batch of 10, leaving 10. The two plan refusals keep the
    // target's own rows (2 and 1), since they are refused before anything is deleted.
    const Case cases[] = {
        {"a value too long, third batch, keyed",
         "create table x_bad (id int, name varchar(20)); insert into x_bad select g * 10, case g "
         "when 2100 then 'much too long' else 'n' || g % 100 end" +
             twoThousandFiveHundred,
         "create table x_bad (id int primary key, name varchar(5));",
         {"x_bad", "第 2100 行", "id=21000", "name", "\"much too long\"", "value too long"},
         "2000"},
        {"NULL into NOT NULL in a small table without a key",
         "create table x_bad (a int, b int); insert into x_bad select g, case g when 7 then null "
         "else g end from generate_series(1, 9) g;",
         "create table x_bad (a int, b int not null);",
         {"x_bad", "第 7 行", "字段[ b ]", "\"NULL\"", "not-null"},
         "0"},
        {"a key repeated from an earlier batch",
         "create table x_bad (id int, v int); insert into x_bad select case g when 1200 then 5 "
         "else g end, g" +
             twoThousandFiveHundred,
         "create table x_bad (id int primary key, v int);",
         {"x_bad", "第 1200 行", "id=5", "字段[ id ]", "x_bad_pkey", "already exists"},
         "1000"},
        {"a check in the second batch, as text COPY",
         "create table x_bad (id int, v int, t varchar(8)); insert into x_bad select g, g, "
         "'10:00'" +
             twoThousandFiveHundred,
         "create table x_bad (id int primary key, v int check (v <> 1500), t time);",
         {"x_bad", "第 1500 行", "id=1500", "字段[ v ]", "\"1500\"", "x_bad_v_check"},
         "1000"},
        {"a number out of the column's range",
         "create table x_bad (id int, v bigint); insert into x_bad select g, case g when 30 then "
         "3000000000 else g end from generate_series(1, 40) g;",
         "create table x_bad (id int primary key, v int);",
         {"x_bad", "第 30 行", "id=30", "v", "3000000000"},
         "0"},
        {"large rows, NULL into NOT NULL in the second batch",
         "create table x_bad (id int, v image); insert into x_bad select g, case g when 15 then "
         "null else decode('ab', 'hex') end from generate_series(1, 25) g;",
         "create table x_bad (id int primary key, v bytea not null);",
         {"x_bad", "第 15 行", "id=15", "v", "not-null"},
         "10"},
        {"no column in common",
         "create table x_bad (a int, b int); insert into x_bad values (1, 2);",
         "create table x_bad (c int, d varchar(5)); insert into x_bad values (7, 'x'), (8, 'y');",
         {"x_bad", "没有源字段可以导入"},
         "2"},
        {"varbinary into a text column",
         "create table x_bad (id int, v varbinary); insert into x_bad values (1, "
         "decode('00ff', 'hex'));",
         "create table x_bad (id int, v varchar(20)); insert into x_bad values (7, 'x');",
         {"x_bad", "字段[ v ]", "bytea"},
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping first lets each case create x_bad with its own columns on the source.
        onSource("drop table if exists x_bad;" + c.source);
        // A trigger, to see the closing actions enable it again.
        onTarget("drop table if exists x_bad;" + c.target +
                 "create or replace function x_noop() returns trigger language plpgsql as $$ "
                 "begin return new; end $$;"
                 "create trigger x_bad_t before insert on x_bad for each row execute function "
                 "x_noop();");
        // Cleared so that result() finds this case's entry and not one left from an earlier case.
        ctx.report.tables.clear();

        // The placeholder stays when nothing is thrown, so every expected fragment then fails to
        // be found.
        std::string error = "<no error>";
        try {
            importTables({"x_bad"});
        } catch (const std::exception& e) {
            error = e.what();
        }
        for (const std::string& part : c.named)
            EXPECT_NE(error.find(part), std::string::npos) << part << " in: " << error;
        // The line of the server's COPY counts inside a batch: it would mislead.
        EXPECT_EQ(error.find(" line "), std::string::npos) << error;
        EXPECT_EQ(targetValue("select count(*) from x_bad"), c.stored);
        const engine::TableResult* r = result("x_bad");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, engine::TableStatus::Failed);
        // The report keeps the same text that was thrown, word for word.
        EXPECT_EQ(r->error, error);
        // The trigger created above must be enabled again whether the refusal came from the server
        // or from the plan.
        EXPECT_TRUE(triggersEnabled("x_bad"));
        EXPECT_EQ(recordedTable(), "x_bad");  // resumable
    }
}

// A value of 300 letters meets varchar(10): the message must show it cut to its first 200 letters
// followed by an ellipsis.
TEST_F(BadDataTest, ALongValueIsCutInTheMessage) {
    onSource(
        "create table x_long (id int, name text); insert into x_long values (1, 'a'),"
        " (2, repeat('甲', 300));");
    onTarget("create table x_long (id int primary key, name varchar(10));");
    std::string error;
    try {
        importTables({"x_long"});
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Built letter by letter: 甲 is three bytes in UTF-8, so the cut is checked in letters, 600
    // bytes here, not in bytes.
    std::string twoHundred;
    for (int i = 0; i < 200; ++i) twoHundred += "甲";
    EXPECT_NE(error.find("第 2 行（主键 id=2）"), std::string::npos) << error;
    EXPECT_NE(error.find("\"" + twoHundred + "…\""), std::string::npos) << error;
    // A 201st letter after the 200 would mean the value went into the message uncut.
    EXPECT_EQ(error.find(twoHundred + "甲"), std::string::npos) << error;
}

}  // namespace
}  // namespace importtest
