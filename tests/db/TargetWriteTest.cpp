/*
 * Exercises TargetQuery's write path against a temporary PostgreSQL database that the whole suite
 * shares. Rows are appended or edited, posted into a pending buffer, and then written by flush,
 * flushWithoutWaiting or flushKeepingCopyOpen. rowsOf then reads the table back as text lines.
 * Each test creates its own tables on the connection opened in SetUp, then checks stored rows,
 * pending counts, and the DbError, ConversionError or RowRefused raised on a refusal. A query is
 * opened on a select that matches nothing before any append, and a batch's failure may only
 * surface at the connection's next statement.
 */
#include <gtest/gtest.h>

#include <optional>

#include "DbTestSupport.h"
#include "db/DbError.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"
#include "support/PgTestEnv.h"

using namespace db;

class TargetWriteTest : public ::testing::Test {
protected:
    // Created once for the suite, so every test shares one database and needs table names no other
    // test uses.
    static void SetUpTestSuite() { database_ = new support::TempPgDatabase("db_target_write"); }
    static void TearDownTestSuite() {
        delete database_;
        database_ = nullptr;
    }
    // Every test opens its own connection to the shared database before it creates any table.
    void SetUp() override { connection_.open(dbtest::targetConnectionString(database_->name())); }

    // One text per row: the columns as text, "|"-separated, NULL as "~".
    std::vector<std::string> rowsOf(const std::string& sql) {
        TargetQuery q(connection_);
        q.setText(sql);
        q.open();
        std::vector<std::string> rows;
        for (; !q.eof(); q.next()) {
            std::string row;
            for (size_t c = 0; c < q.columns().size(); ++c) {
                if (c) row += "|";
                const Value& v = q.value(static_cast<int>(c));
                // NULL is written as ~ so that it stays distinct from an empty string and from the
                // literal two characters \N.
                row += v.isNull() ? "~" : v.toText();
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The flush fails with the server's text for a value longer than varchar(3).
    static void expectValueTooLong(TargetQuery& q) {
        try {
            // The flush must throw; reaching the next line means a value wider than the column was
            // accepted.
            q.flush();
            FAIL() << "no error";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("value too long for type character varying(3)"),
                      std::string::npos)
                << e.what();
            // 22001 is PostgreSQL's SQLSTATE for string data right truncation.
            EXPECT_EQ(e.sqlState(), "22001");
        }
    }

    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
    static support::TempPgDatabase* database_;
    TargetConnection connection_;
};

support::TempPgDatabase* TargetWriteTest::database_ = nullptr;

TEST_F(TargetWriteTest, FlushCopiesAssignedColumnsAndLeavesDefaults) {
    connection_.execute(
        "create table goods (goodsid serial primary key, name varchar(40), qty int default 7, note "
        "text,"
        " data bytea, price numeric(12,4), made timestamp default '2000-01-01')");
    TargetQuery q(connection_);
    // The condition 1<0 matches no row, so the query gets the table's columns with an empty row
    // set to append to.
    q.setText("select * from goods where 1<0");
    q.open();

    std::string allBytes;
    // All 256 byte values, including NUL, prove that bytea data arrives byte for byte.
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    Value binary;
    binary.setBinary(allBytes);
    Value price;
    price.setDecimal("-1234567.8912");

    q.append();
    q.setInteger("goodsid", 10);
    // Tab, backslash, newline and carriage return are the characters COPY text format must escape;
    // the CJK text adds multibyte data.
    q.setValue("name", Value::fromText("tab\there\\back\nline\rcr 中文"));
    q.setValue("data", binary);
    q.setValue("price", price);
    q.post();
    // The first row assigned goodsid, name, data and price; this one assigns only name and note,
    // so it cannot share the first row's COPY.
    q.append();  // another set of columns: a second COPY
    // The literal text \N is COPY's NULL marker, so it must be escaped to arrive as text rather
    // than as NULL.
    q.setValue("name", Value::fromText("\\N"));
    q.setNull(q.findColumn("note"));
    q.post();
    // Both rows are posted but unsent: pendingRows counts what the next flush will write, and
    // recordCount counts rows held by the query.
    EXPECT_EQ(q.pendingRows(), 2);
    EXPECT_EQ(q.recordCount(), 2);
    q.flush();
    EXPECT_EQ(q.pendingRows(), 0);

    auto rows = rowsOf("select goodsid, name, qty, note, price, made from goods order by goodsid");
    ASSERT_EQ(rows.size(), 2u);
    // The second row never assigned goodsid, so the serial gives it 1 and it sorts first; qty and
    // made take their defaults in both rows, and note is NULL whether it was set to NULL or left
    // out.
    EXPECT_EQ(rows[0], "1|\\N|7|~|~|2000-01-01 00:00:00");
    EXPECT_EQ(rows[1], "10|tab\there\\back\nline\rcr 中文|7|~|-1234567.8912|2000-01-01 00:00:00");
    TargetQuery check(connection_);
    check.setText("select data from goods where goodsid = 10");
    check.open();
    // bytea is checked through bytes() rather than text, so the 256 raw bytes are compared
    // exactly.
    EXPECT_EQ(check.fieldByName("data").bytes(), allBytes);
}

TEST_F(TargetWriteTest, RejectedRowRaisesServerTextAndEarlierFlushesStay) {
    connection_.execute("create table short_names (id int primary key, name varchar(3))");
    TargetQuery q(connection_);
    q.setText("select * from short_names where 1<0");
    q.open();
    q.append();
    q.setInteger("id", 1);
    q.setValue("name", Value::fromText("abc"));
    q.post();
    // This flush stores id 1 on its own, so the later failing COPY must leave it in place.
    q.flush();

    q.close();
    q.open();
    for (int id = 2; id <= 4; ++id) {
        q.append();
        q.setInteger("id", id);
        // Only id 3 is too long, yet ids 2 and 4 travel in the same COPY and are refused with it.
        q.setValue("name", Value::fromText(id == 3 ? "toolong" : "ok"));
        q.post();
    }
    expectValueTooLong(q);
    EXPECT_EQ(rowsOf("select id, name from short_names order by id"),
              std::vector<std::string>{"1|abc"});
    // The connection is usable after the failed COPY.
    EXPECT_NO_THROW(connection_.execute("select 1"));
}

TEST_F(TargetWriteTest, BatchSentWithoutWaitingIsStoredOrFailsAtTheNextStatement) {
    connection_.execute("create table batches (id int primary key, name varchar(3))");
    TargetQuery q(connection_);
    q.setText("select * from batches where 1<0");
    q.open();
    auto appendBatch = [&](int from, int to, int badId) {
        for (int id = from; id <= to; ++id) {
            q.append();
            q.setInteger("id", id);
            q.setValue("name", Value::fromText(id == badId ? "toolong" : "ok"));
            q.post();
        }
    };

    appendBatch(1, 3, 0);
    // The batch goes out without reading the server's answer; forgetRows drops the posted rows, so
    // recordCount restarts at 0.
    q.flushWithoutWaiting();
    q.forgetRows();
    EXPECT_EQ(q.recordCount(), 0);
    appendBatch(4, 5, 5);
    // Id 5 makes this batch fail, but the refusal is still unread.
    q.flushWithoutWaiting();  // the server has not answered yet
    q.forgetRows();
    appendBatch(6, 6, 0);
    // Flushing id 6 first collects the unread answer for ids 4–5, so the refusal is thrown here
    // and id 6 is never sent.
    expectValueTooLong(q);
    // The failed batch is gone as a whole; the next one was not sent and still waits.
    EXPECT_EQ(q.pendingRows(), 1);
    // forgetRows throws while rows are still pending, so unsent rows cannot be dropped silently.
    EXPECT_THROW(q.forgetRows(), DbError);
    EXPECT_EQ(rowsOf("select id from batches order by id"),
              (std::vector<std::string>{"1", "2", "3"}));
    // Now id 6 is sent and stored after 1, 2 and 3; 4 and 5 are gone with their failed batch.
    q.flush();
    EXPECT_EQ(rowsOf("select id from batches order by id"),
              (std::vector<std::string>{"1", "2", "3", "6"}));

    // Any statement takes the outcome first, not only a flush.
    q.forgetRows();
    appendBatch(7, 7, 7);
    q.flushWithoutWaiting();
    // The unrelated statement collects batch 7's refusal and throws it; the failure is then spent,
    // so the next statement succeeds.
    EXPECT_THROW(connection_.execute("select 1"), DbError);
    EXPECT_NO_THROW(connection_.execute("select 1"));
}

TEST_F(TargetWriteTest, ACopyKeptOpenLastsUntilTheConnectionEndsItNotItsQuery) {
    connection_.execute("create table kept (id int primary key, name varchar(3))");
    // A second connection sees only committed rows, so it shows what the COPY on connection_ has
    // really stored.
    TargetConnection observer;
    observer.open(dbtest::targetConnectionString(database_->name()));
    auto storedIds = [&] {
        std::vector<std::string> ids;
        // copyOut hands each line of the COPY TO output to the callback; here each line is one id.
        observer.copyOut("copy (select id from kept order by id) to stdout",
                         [&](std::string_view row) { ids.emplace_back(row); });
        return ids;
    };
    auto sendBatches = [&](std::vector<std::vector<int>> batches, int badId) {
        TargetQuery q(connection_);
        q.setText("select * from kept where 1<0");
        q.open();
        for (const std::vector<int>& batch : batches) {
            for (int id : batch) {
                q.append();
                q.setInteger("id", id);
                q.setValue("name", Value::fromText(id == badId ? "toolong" : "ok"));
                q.post();
            }
            // The batch goes into a COPY that stays open, so later batches, even from a later
            // query, join it and nothing is stored until the connection ends it.
            q.flushKeepingCopyOpen();
            q.forgetRows();
        }
        // The query goes away here with its COPY still open.
    };

    // Two batches in one COPY: nothing is stored until the connection's next statement.
    sendBatches({{1, 2}, {3}}, 0);
    EXPECT_EQ(storedIds(), std::vector<std::string>{});
    // Any statement on the connection ends the open COPY, and only then do ids 1 to 3 appear to
    // the observer.
    connection_.execute("select 1");
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"1", "2", "3"}));

    // A refusal fails every batch of the COPY; the connection stays usable.
    // (The server may answer while the batches are still sent.)
    EXPECT_THROW(
        {
            sendBatches({{4}, {5, 6}}, 5);
            connection_.settlePending();
        },
        SpannedCopyError);
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"1", "2", "3"}));

    // A statement between two batches ends the first COPY: the next batch starts its
    // own, and a refusal in it leaves the first one's rows stored.
    try {
        TargetQuery q(connection_);
        q.setText("select * from kept where 1<0");
        q.open();
        for (int id : {7, 8}) {
            q.append();
            q.setInteger("id", id);
            q.setValue("name", Value::fromText(id == 8 ? "toolong" : "ok"));
            q.post();
            q.flushKeepingCopyOpen();
            q.forgetRows();
            // This statement ends the COPY holding id 7 and stores it, so id 8 starts a COPY of
            // its own.
            if (id == 7) connection_.execute("select 1");
        }
        q.flush();
        FAIL() << "no error";
    } catch (const SpannedCopyError& e) {
        // A refusal in a COPY that held one batch must not be reported as spanning batches.
        FAIL() << "one batch reported as spanned: " << e.what();
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "22001") << e.what();
    }
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"1", "2", "3", "7"}));

    // A connection closed while the COPY is open stores none of its rows.
    sendBatches({{9}, {10}}, 0);
    // Closing the connection while its COPY is open discards it, so ids 9 and 10 never appear.
    connection_.close();
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"1", "2", "3", "7"}));
}

// One conversion case: a value assigned to a column and the text the server returns for it, or
// nullptr where setValue must throw ConversionError.
struct CastCase {
    const char* column;
    Value input;
    const char* stored;  // the column as text afterwards; nullptr: a conversion error
};

// Builders for kinds of Value that are set through setters rather than a fromX factory.
Value decimalValue(const char* text) {
    Value v;
    v.setDecimal(text);
    return v;
}
Value floatValue(double d) {
    Value v;
    v.setFloat(d);
    return v;
}
Value boolValue(bool b) {
    Value v;
    v.setBool(b);
    return v;
}

TEST_F(TargetWriteTest, AssignedValuesAreConvertedToTheColumnType) {
    connection_.execute(
        "create table conv (tag int, i2 smallint, i4 int, i8 bigint, n numeric(20,4), f float8, b "
        "boolean,"
        " v varchar(50), by bytea)");
    // The cases expect decimals to round half away from zero (2.5 to 3, -2.5 to -3), floats to
    // round half to even (2.5 to 2, 3.5 to 4), text to be trimmed and parsed, and out-of-range
    // values (3000000000 for int, 40000 for smallint) to fail before anything is sent.
    const CastCase cases[] = {
        {"i4", decimalValue("2.5"), "3"},
        {"i4", decimalValue("-2.5"), "-3"},
        {"i4", floatValue(2.5), "2"},
        {"i4", floatValue(3.5), "4"},
        {"i4", Value::fromText(" 12 "), "12"},
        {"i4", Value::fromText("12.5"), "13"},
        {"i4", boolValue(true), "1"},
        {"i4", Value::fromText("abc"), nullptr},
        {"i4", Value::fromText(""), nullptr},
        {"i4", Value::fromInt(3000000000LL), nullptr},
        {"i2", Value::fromInt(40000), nullptr},
        {"i8", Value::fromText("9223372036854775807"), "9223372036854775807"},
        {"n", Value::fromText("1e3"), "1000.0000"},
        {"n", Value::fromInt(5), "5.0000"},
        {"n", floatValue(0.1), "0.1000"},
        {"n", Value::fromText("x1"), nullptr},
        {"f", decimalValue("0.25"), "0.25"},
        {"f", Value::fromText("nope"), nullptr},
        {"b", Value::fromText("1"), "true"},
        {"b", Value::fromText("false"), "false"},
        {"b", Value::fromInt(0), "false"},
        {"b", Value::fromText("maybe"), nullptr},
        {"v", Value::fromInt(12), "12"},
        {"v", decimalValue("1.50"), "1.50"},
        {"v", floatValue(0.1), "0.1"},
        {"by", Value::fromText("ab"), "\\x6162"},
        {"by", Value::fromInt(1), nullptr},
    };
    TargetQuery q(connection_);
    q.setText("select * from conv where 1<0");
    // Each case stores its row under its own tag, so the read-back selects exactly that case's
    // value.
    int tag = 0;
    for (const CastCase& c : cases) {
        ++tag;
        SCOPED_TRACE(std::string(c.column) + " <- " + c.input.toText());
        q.open();
        q.append();
        q.setInteger("tag", tag);
        // For a failing case the error must come from setValue itself, and its message must name
        // the table, the column and the value.
        if (!c.stored) {
            try {
                q.setValue(c.column, c.input);
                ADD_FAILURE() << "no error";
            } catch (const ConversionError& e) {
                std::string message = e.what();
                EXPECT_NE(message.find("table conv"), std::string::npos) << message;
                EXPECT_NE(message.find(std::string("column ") + c.column), std::string::npos)
                    << message;
                EXPECT_NE(message.find("value \"" + c.input.toText() + "\""), std::string::npos)
                    << message;
            }
            // Closing discards the half-built row, so nothing of a failing case reaches the table.
            q.close();
            continue;
        }
        q.setValue(c.column, c.input);
        q.post();
        // Each case is flushed and closed on its own, so the next open starts again from an empty
        // set.
        q.flush();
        q.close();
        auto rows = rowsOf("select " + std::string(c.column) +
                           "::text from conv where tag = " + std::to_string(tag));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.stored);
    }
}

TEST_F(TargetWriteTest, EditAndLocateByPrimaryKey) {
    connection_.execute(
        "create table kinds (kind int, id int, name varchar(20), kindname varchar(20), iskind int "
        "default 9,"
        " primary key (kind, id));"
        "insert into kinds values (5, 1, 'a', 'K5', 1), (5, 12, 'B', 'K5', 1), (6, 1, 'c', 'K6', "
        "1)");
    TargetQuery q(connection_);
    q.setText("select * from kinds order by kind, id");
    q.open();

    // A single-column locate stops at the first row in the query's order with kind 5, which is (5,
    // 1) with kindname K5.
    ASSERT_TRUE(q.locate("kind", {Value::fromInt(5)}));
    std::string kindname = q.asText("kindname");
    EXPECT_EQ(kindname, "K5");
    // Keys spanning several columns are named with ; as separator, and the values are given in the
    // same order.
    ASSERT_TRUE(q.locate("kind;id", {Value::fromInt(5), Value::fromInt(12)}));
    // recNo counts from 1: (5, 12) is the second row in kind, id order.
    EXPECT_EQ(q.recNo(), 2);
    q.edit();
    q.setValue("name", Value::fromText("A"));
    q.post();
    // A failed locate leaves the current row where it was.
    EXPECT_FALSE(q.locate("kind;id", {Value::fromInt(5), Value::fromInt(13)}));
    EXPECT_EQ(q.recNo(), 2);  // position unchanged
    // An unknown column name throws FieldNotFound rather than returning false.
    EXPECT_THROW(q.locate("kind;nope", {Value::fromInt(5), Value::fromInt(13)}), FieldNotFound);

    q.append();
    q.setInteger("kind", 5);
    q.setInteger("id", 13);
    q.setValue("name", Value::fromText("N"));
    q.setValue("kindname", Value::fromText(kindname));
    q.post();
    // The edit of (5, 12) and the new row (5, 13) are both waiting for the flush.
    EXPECT_EQ(q.pendingRows(), 2);
    q.flush();

    // The appended row never set iskind, so it takes the column default 9, while the edited row
    // keeps its 1.
    EXPECT_EQ(rowsOf("select * from kinds order by kind, id"),
              (std::vector<std::string>{"5|1|a|K5|1", "5|12|A|K5|1", "5|13|N|K5|9", "6|1|c|K6|1"}));
}

TEST_F(TargetWriteTest, EditWithoutPrimaryKeyFindsTheRowByAllItsValues) {
    connection_.execute(
        "create table params (paramid int, datavalue varchar(20));"
        "insert into params values (1, 'x'), (1, 'y'), (2, null)");
    TargetQuery q(connection_);
    q.setText("select * from params order by paramid, datavalue");
    q.open();
    // From the first row (1, 'x') in this order, next reaches (1, 'y').
    q.next();  // (1, 'y')
    q.edit();
    q.setValue("datavalue", Value::fromText("z"));
    q.post();
    q.next();                                       // (2, NULL)
    // Assigning to a row that is not being edited starts the edit implicitly.
    q.setValue("datavalue", Value::fromText("w"));  // assigning starts an edit
    q.post();
    // Without a primary key, each edit must find its server row by all of its old values, and (2,
    // NULL) must still match despite its NULL.
    q.flush();
    EXPECT_EQ(rowsOf("select * from params order by paramid, datavalue"),
              (std::vector<std::string>{"1|x", "1|z", "2|w"}));

    // A row that vanished on the server is an error, not a silent no-op.
    q.first();
    q.edit();
    q.setValue("datavalue", Value::fromText("gone"));
    q.post();
    // Deleting the 'x' row on the server leaves the pending edit with no row to match, so the
    // flush must throw.
    connection_.execute("delete from params where datavalue = 'x'");
    EXPECT_THROW(q.flush(), DbError);
}

TEST_F(TargetWriteTest, ARefusedRowIsNamedByItsNumberSinceOpenItsKeyAndItsValue) {
    // Rows whose assigned columns differ go in separate COPYs, so a COPY's line
    // is not the row's place in the batch; the second batch comes after a
    // forgetRows, so neither is it the row's place since open().
    connection_.execute(
        "drop table if exists w_refused;"
        "create table w_refused (id int primary key, name varchar(3), note text default 'd');");
    TargetQuery q(connection_);
    q.setText("select id, name, note from w_refused where 1<0");
    q.open();
    for (int id = 1; id <= 4; ++id) {
        q.append();
        // Columns are addressed here by position: 0 is id, 1 is name, 2 is note.
        q.setInteger(0, id * 10);
        q.setValue(1, Value::fromText("ok"));
        q.post();
    }
    q.flush();
    // forgetRows clears the four flushed rows from the query, yet the row number in a later error
    // still counts them.
    q.forgetRows();
    const char* names[] = {"a", "b", "c", "toolong", "e"};
    for (int i = 0; i < 5; ++i) {
        q.append();
        q.setInteger(0, 100 + i);
        q.setValue(1, Value::fromText(names[i]));
        // Rows 100, 102 and 104 also set note, so the batch splits into a name-only COPY (101,
        // 103) and a name-and-note COPY.
        if (i % 2 == 0) q.setValue(2, Value::fromText("n"));  // another set of columns
        q.post();
    }
    try {
        q.flush();
        FAIL() << "no error";
    } catch (const RowRefused& e) {
        EXPECT_TRUE(e.described);
        // 4 rows before forgetRows plus the fourth row of this batch make 8, although toolong is
        // only the second line of its COPY.
        EXPECT_EQ(e.row, 8);  // the fourth row of the second batch
        // The key is that of the refused row: 100 + 3.
        EXPECT_EQ(e.key, (std::vector<std::pair<std::string, std::string>>{{"id", "103"}}));
        EXPECT_EQ(e.column, "name");
        EXPECT_TRUE(e.valueSent);
        EXPECT_EQ(e.value, "toolong");
        EXPECT_EQ(e.reason, "value too long for type character varying(3)");
    }
    // Stored are the 4 rows of the first batch plus the note COPY's 100, 102 and 104, making 7.
    q.close();
    // The connection takes statements again; stored are the first batch and the
    // COPY of the other set of columns, sent before the refused one.
    EXPECT_EQ(rowsOf("select count(*) from w_refused"), (std::vector<std::string>{"7"}));
}
