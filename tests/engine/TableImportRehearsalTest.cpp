// A rehearsal lists every row the target refuses, table after table, where the
// real run stops at the first: each kind of refusal with its column, its row
// count and example rows (key and value), the rows that pass stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableImportFixture.h"
#include "engine/Rehearsal.h"
#include "engine/TableImport.h"

namespace importtest {
namespace {

class RehearsalImportTest : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        const std::string threeThousand = " from generate_series(1, 3000) g;";
        onSource(
            // Two values too long, among many rows (one COPY for all batches).
            "create table r_long (id int, name varchar(20)); insert into r_long select g, case "
            "when g in (2100, 2200) then 'much too long' else 'n' || g % 100 end" +
            threeThousand +
            // NULL into NOT NULL, no key: the row is named by its number.
            "create table r_null (a int, b int); insert into r_null select g, case g when 7 "
            "then null else g end from generate_series(1, 9) g;"
            // A key given twice, the second time in a later batch.
            "create table r_dup (id int, v int); insert into r_dup select case g when 1200 "
            "then 5 else g end, g" +
            threeThousand +
            "create table r_check (id int, v int); insert into r_check select g, g from "
            "generate_series(1, 20) g;"
            "create table r_num (id int, v numeric(10,2)); insert into r_num values (1, 1.5), "
            "(2, 999.994), (3, 12345.67);"
            // Values the client cannot convert: a number too large for int4, text into a
            // numeric column.
            "create table r_conv (id int, v bigint, n varchar(10)); insert into r_conv select "
            "g, case g when 30 then 3000000000 else g end, case g when 31 then 'abc' else '1' "
            "end from generate_series(1, 40) g;"
            // A date the target type cannot hold: only the server says so.
            "create table r_date (id int, d varchar(20)); insert into r_date values (1, "
            "'2024-01-05'), (2, '2024-13-45'), (3, '2024-02-01');"
            // A table the run cannot copy at all.
            "create table r_plan (a int, b int); insert into r_plan values (1, 2);"
            // A domain's CHECK, and a unique index that holds for some rows only.
            "create table r_dom (id int, v int, code varchar(10)); insert into r_dom values (1, "
            "5, 'a'), (2, -1, 'b'), (3, 7, 'a'), (4, 8, 'x'), (5, 9, 'x');"
            // A key over an expression: no query looks for it; the rows it refuses
            // are still counted.
            "create table r_expr (id int, name varchar(10)); insert into r_expr values (1, "
            "'A'), (2, 'a'), (3, 'b');");
        onTarget(
            "create table r_long (id int primary key, name varchar(5));"
            "create table r_null (a int, b int not null);"
            "create table r_dup (id int primary key, v int);"
            "create table r_check (id int primary key, v int constraint r_check_v check (v <> "
            "15));"
            "create table r_num (id int primary key, v numeric(5,2));"
            "create table r_conv (id int primary key, v int, n numeric);"
            "create table r_date (id int primary key, d date);"
            "create table r_plan (c int, d varchar(5)); insert into r_plan values (7, 'x');"
            "create domain r_positive as int check (value > 0);"
            "create table r_dom (id int primary key, v r_positive, code varchar(10));"
            "create unique index r_dom_code on r_dom (code) where code <> 'x';"
            "create table r_expr (id int primary key, name varchar(10));"
            "create unique index r_expr_name on r_expr (lower(name));");
    }

    const std::vector<std::string> tables_{"r_check", "r_conv", "r_date", "r_dom", "r_dup",
                                           "r_expr",  "r_long", "r_null", "r_num", "r_plan"};
};

TEST_F(RehearsalImportTest, ListsEveryRefusedRowAndGoesOn) {
    engine::Rehearsal rehearsal;
    ctx.rehearsal = &rehearsal;
    ASSERT_NO_THROW(importTables(tables_));

    struct Expected {
        const char* table;
        const char* column;
        const char* kind;
        int64_t rows;
        std::vector<std::pair<std::string, std::string>> examples;  // key, value
        const char* constraint;
        const char* stored;  // rows of the table afterwards
    };
    const Expected expected[] = {
        {"r_check", "v", "check", 1, {{"id=15", "15"}}, "r_check_v", "19"},
        {"r_conv", "v", "out_of_range", 1, {{"id=30", "3000000000"}}, "", "38"},
        {"r_conv", "n", "not_convertible", 1, {{"id=31", "abc"}}, "", "38"},
        {"r_date", "d", "date_time", 1, {{"id=2", "2024-13-45"}}, "", "2"},
        {"r_dom", "v", "check", 1, {{"id=2", "-1"}}, "r_positive_check", "3"},
        {"r_dom", "code", "duplicate_key", 1, {{"id=3", "a"}}, "r_dom_code", "3"},
        {"r_dup", "id", "duplicate_key", 1, {{"id=5", "5"}}, "r_dup_pkey", "2999"},
        {"r_expr", "", "refused", 1, {}, "", "2"},
        {"r_long",
         "name",
         "too_long",
         2,
         {{"id=2100", "much too long"}, {"id=2200", "much too long"}},
         "",
         "2998"},
        {"r_null", "b", "not_null", 1, {{"第 7 行", "NULL"}}, "", "8"},
        {"r_num", "v", "out_of_range", 1, {{"id=3", "12345.67"}}, "", "2"},
        {"r_plan", "", "table", 0, {}, "", "1"},
    };
    std::string listed;
    for (const engine::Finding& f : rehearsal.problems)
        listed += f.table + "/" + f.column + "/" + f.kind + "/" + std::to_string(f.rows) + "\n";
    EXPECT_EQ(rehearsal.problems.size(), std::size(expected)) << listed;
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.table) + " " + e.kind);
        const engine::Finding* found = nullptr;
        for (const engine::Finding& f : rehearsal.problems) {
            if (f.table == e.table && f.kind == e.kind && f.column == e.column) found = &f;
        }
        ASSERT_NE(found, nullptr) << listed;
        EXPECT_EQ(found->rows, e.rows);
        std::vector<std::pair<std::string, std::string>> examples;
        for (const engine::FindingExample& x : found->examples)
            examples.emplace_back(x.key, x.value);
        EXPECT_EQ(examples, e.examples);
        EXPECT_EQ(found->constraint, e.constraint);
        EXPECT_FALSE(found->reason.empty());
        EXPECT_EQ(targetValue(std::string("select count(*) from ") + e.table), e.stored);
    }
    ASSERT_EQ(ctx.report.tables.size(), tables_.size());
    for (const engine::TableResult& r : ctx.report.tables) {
        SCOPED_TRACE(r.table);
        EXPECT_EQ(r.status, engine::TableStatus::Failed);
        EXPECT_NE(r.error.find(r.table), std::string::npos) << r.error;
    }
    // Nothing of the rehearsal's own is left in the target's session.
    EXPECT_EQ(targetValue("select count(*) from pg_class where relname = 'lir2orbit_staging'"),
              "0");
}

TEST_F(RehearsalImportTest, TheRealRunStopsAtTheFirst) {
    EXPECT_THROW(importTables(tables_), std::exception);
    ASSERT_EQ(ctx.report.tables.size(), 1u);
    EXPECT_EQ(ctx.report.tables[0].table, "r_check");
    EXPECT_EQ(ctx.report.tables[0].status, engine::TableStatus::Failed);
}

TEST_F(RehearsalImportTest, AQuickCheckReadsTheFirstRowsOnly) {
    // r_long's values too long are rows 2100 and 2200 of 3000.
    for (int64_t sample : {2000, 2150}) {
        SCOPED_TRACE(sample);
        engine::Rehearsal rehearsal;
        rehearsal.sampleRows = sample;
        ctx.rehearsal = &rehearsal;
        ctx.report.tables.clear();
        importTables({"r_long"});
        ASSERT_EQ(ctx.report.tables.size(), 1u);
        const engine::TableResult& r = ctx.report.tables[0];
        EXPECT_EQ(r.sourceRows, 3000);
        if (sample == 2000) {
            EXPECT_TRUE(rehearsal.problems.empty());
            EXPECT_EQ(r.status, engine::TableStatus::Copied) << r.error;
            EXPECT_EQ(r.targetRows, 2000);
        } else {
            ASSERT_EQ(rehearsal.problems.size(), 1u);
            EXPECT_EQ(rehearsal.problems[0].rows, 1);
            EXPECT_EQ(targetValue("select count(*) from r_long"), "2149");
        }
    }
}

}  // namespace
}  // namespace importtest
