/*
 * Tests check the target's COPY path against a temporary PostgreSQL database. Rows are appended,
 * posted and flushed through TargetQuery, and what lands in the table is compared with what the
 * server's own text input stores from the value's text. The kCases table drives one pair of tables
 * per value, and valueOf turns each case into a Value of the kind the copy loop would hand over.
 * Other tests cover batches that mix forms, batches sent in pieces and values the column refuses.
 * They also cover the reading side: binaryNumericDecimal, binaryFieldText and BinaryCopyReader
 * decoding binary COPY TO output, checked against the server's text output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "db/BinaryCopyFrame.h"
#include "db/BinaryFieldDecode.h"
#include "db/BinaryFieldEncode.h"
#include "db/BinaryNumeric.h"
#include "db/DbError.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"
#include "support/PgTestEnv.h"

using namespace db;

namespace {

// One value of one column type, as the copy loop hands it to a target query.
struct ValueCase {
    const char* type;
    // Chooses the setter valueOf uses and how the text is parsed, so one type can be tried both as
    // a typed value and as plain text.
    Value::Kind kind;
    const char* text;  // nullptr: NULL
};

// A null text returns the Value as constructed, which the test treats as NULL through isNull.
Value valueOf(const ValueCase& c) {
    Value v;
    if (c.text == nullptr) return v;
    switch (c.kind) {
        case Value::Kind::Int:
            // std::stoll and std::stod parse the text, so the Int and Float cases must hold
            // numbers they accept.
            v.setInt(std::stoll(c.text));
            break;
        case Value::Kind::Float:
            v.setFloat(std::stod(c.text));
            break;
        case Value::Kind::Bool:
            // Only the text 1 is true; any other text is false.
            v.setBool(std::string(c.text) == "1");
            break;
        case Value::Kind::Decimal:
            v.setDecimal(c.text);
            break;
        case Value::Kind::DateTime:
            v.setDateTime(c.text);
            break;
        case Value::Kind::Binary:
            v.setBinary(c.text);
            break;
        // Text, and any kind without its own case, is stored as text.
        default:
            v.setText(c.text);
    }
    return v;
}

// Builds an SQL string literal by doubling each single quote: it's becomes 'it''s'.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Values whose binary form the writer builds itself, and values it leaves to
// the server's text input (the batch then goes as text).
const std::vector<ValueCase> kCases = {
    {"smallint", Value::Kind::Int, "-32768"},
    {"integer", Value::Kind::Int, "2147483647"},
    {"bigint", Value::Kind::Int, "-9223372036854775808"},
    {"boolean", Value::Kind::Bool, "1"},
    {"boolean", Value::Kind::Bool, "0"},
    {"numeric", Value::Kind::Decimal, "0"},
    {"numeric", Value::Kind::Decimal, "-0.00"},
    {"numeric", Value::Kind::Decimal, "1.50"},
    {"numeric", Value::Kind::Decimal, "000123.4500"},
    {"numeric", Value::Kind::Decimal, ".5"},
    {"numeric", Value::Kind::Decimal, "7."},
    {"numeric", Value::Kind::Decimal, "-0.00012"},
    {"numeric", Value::Kind::Decimal, "10000"},
    {"numeric", Value::Kind::Decimal, "12345678901234567890123456789012345678"},
    {"numeric", Value::Kind::Decimal, "0.000000000000000000000000000001"},
    {"numeric", Value::Kind::Decimal, "1.5e3"},
    {"numeric", Value::Kind::Decimal, "NaN"},
    {"numeric", Value::Kind::Text, " 42 "},
    {"numeric(18,2)", Value::Kind::Decimal, "1.005"},
    {"numeric(18,4)", Value::Kind::Decimal, "99999999.99"},
    {"numeric(9,6)", Value::Kind::Decimal, "0.1234567"},
    {"timestamp", Value::Kind::DateTime, "2024-06-30 12:00:00.123"},
    {"timestamp", Value::Kind::DateTime, "1753-01-01 00:00:00.000"},
    {"timestamp", Value::Kind::DateTime, "9999-12-31 23:59:59.997"},
    {"timestamp", Value::Kind::DateTime, "0001-01-01 00:00:00"},
    {"timestamp", Value::Kind::DateTime, "2000-02-29 23:59:59.999999"},
    {"timestamp", Value::Kind::DateTime, "1999-12-31 23:59:59.5"},
    {"timestamp", Value::Kind::DateTime, "1900-02-28"},
    {"timestamp", Value::Kind::DateTime, "2024-06-30 12:00:00.1234567"},
    {"timestamp", Value::Kind::DateTime, "2024-06-30 12:00:00.1234565"},
    {"timestamp", Value::Kind::DateTime, "2024-06-30 12:00:00.0000005"},
    {"timestamp", Value::Kind::DateTime, "2024-12-31 23:59:59.9999999"},
    {"timestamp", Value::Kind::DateTime, "2024-06-30 12:00:00.1234567891"},
    {"timestamp", Value::Kind::Text, "2024/6/30 8:05"},
    {"timestamp", Value::Kind::Text, "2024-06-30 24:00:00"},
    {"timestamp(0)", Value::Kind::DateTime, "2024-06-30 12:00:00.5"},
    {"date", Value::Kind::DateTime, "2024-06-30 23:59:59.997"},
    {"date", Value::Kind::DateTime, "1600-03-01 00:00:00.000"},
    {"text", Value::Kind::Text, "tab\there\\back\nline\rcr 中文"},
    {"varchar(10)", Value::Kind::Text, "规格型号12"},
    {"char(6)", Value::Kind::Text, "ab"},
    {"text", Value::Kind::Text, ""},
    {"text", Value::Kind::Text, nullptr},
    {"bytea", Value::Kind::Binary, "\x00\xff\\x00"},
    {"double precision", Value::Kind::Float, "0.1"},
    {"double precision", Value::Kind::Float, "-0"},
    {"double precision", Value::Kind::Float, "1e-300"},
    {"real", Value::Kind::Float, "0.1"},
    {"uuid", Value::Kind::Text, "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"},
};

}  // namespace

class CopyBinaryTest : public ::testing::Test {
protected:
    // One database serves the whole suite and is deleted in TearDownTestSuite; each test opens its
    // own connection to it in SetUp.
    static void SetUpTestSuite() { database_ = new support::TempPgDatabase("db_copy_binary"); }
    static void TearDownTestSuite() {
        delete database_;
        database_ = nullptr;
    }
    void SetUp() override { connection_.open(dbtest::targetConnectionString(database_->name())); }

    // The column's values as the server shows them, in id order.
    std::vector<std::string> shown(const std::string& table) {
        std::vector<std::string> rows;
        // Text COPY calls back once per row, so each entry is the server's text display of one row
        // of the single column.
        connection_.copyOut("copy (select v from " + table + " order by id) to stdout",
                            [&](std::string_view row) { rows.emplace_back(row); });
        return rows;
    }

    static support::TempPgDatabase* database_;
    TargetConnection connection_;
};

support::TempPgDatabase* CopyBinaryTest::database_ = nullptr;

// What the writer stores equals what the server's text input stores from the
// value's text: the same value, the same display scale, the same rounding.
TEST_F(CopyBinaryTest, StoresWhatTheTextInputStores) {
    // Each case gets two fresh tables named by its index: sent<i>, filled through TargetQuery, and
    // typed<i>, filled by an INSERT of the value's text.
    for (size_t i = 0; i < kCases.size(); ++i) {
        const ValueCase& c = kCases[i];
        SCOPED_TRACE(std::string(c.type) + " " + (c.text ? literal(c.text) : "NULL"));
        const std::string n = std::to_string(i);
        connection_.execute("create table sent" + n + " (id int, v " + c.type + ");" +
                            "create table typed" + n + " (id int, v " + c.type + ");");
        const Value value = valueOf(c);
        // The text the value is held as (a decimal's zeros and all).
        std::string text = value.isNull() ? "null"
                           : c.kind == Value::Kind::Int || c.kind == Value::Kind::Float ||
                                   c.kind == Value::Kind::Bool
                               ? literal(value.toText())
                               : literal(value.bytes());
        // Binary values go through decode(..., 'hex') instead of a plain string literal.
        if (c.kind == Value::Kind::Binary)
            text = "decode('" + [&] {
                std::string hex;
                static const char* digits = "0123456789abcdef";
                for (unsigned char b : value.bytes()) {
                    // Each byte becomes two lowercase hex digits, high nibble first: byte 0xff
                    // gives ff.
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
                return hex;
            }() + "', 'hex')";
        connection_.execute("insert into typed" + n + " values (1, " + text + ")");

        TargetQuery q(connection_);
        // A query that matches no rows (1<0) gives the table's column layout without reading data;
        // append, the setters and post then queue one row, and flush sends it.
        q.setText("select * from sent" + n + " where 1<0");
        q.open();
        q.append();
        q.setInteger("id", 1);
        q.setValue("v", value);
        q.post();
        q.flush();
        // Both tables are read back through text COPY, so any difference in value, scale or
        // rounding shows as a different string.
        EXPECT_EQ(shown("sent" + n), shown("typed" + n));
    }
}

// Rows needing the text form and rows that do not, in one batch of many rows.
TEST_F(CopyBinaryTest, ABatchWithOneUnusualValueIsStoredWhole) {
    // 500 rows with a timestamp and a numeric(12,2) column, sent in one batch.
    connection_.execute("create table mixed (id int primary key, v timestamp, n numeric(12,2))");
    TargetQuery q(connection_);
    q.setText("select * from mixed where 1<0");
    q.open();
    for (int row = 1; row <= 500; ++row) {
        q.append();
        q.setInteger("id", row);
        // Row 250 holds a timestamp in a form the kCases table leaves to the server's text input;
        // every other row uses the standard form.
        q.setValue("v", Value::fromText(row == 250 ? "2024/6/30" : "2024-06-30 01:02:03.456"));
        Value n;
        // Row r stores r.25, so the sum is 125250 + 500 × 0.25 = 125375.00.
        n.setDecimal(std::to_string(row) + ".25");
        q.setValue("n", n);
        q.post();
    }
    q.flush();
    std::vector<std::string> rows;
    connection_.copyOut("copy (select count(*), count(distinct v), sum(n) from mixed) to stdout",
                        [&](std::string_view row) { rows.emplace_back(row); });
    // 500 rows, 2 distinct timestamps and the sum above show the batch was stored whole, unusual
    // row included.
    EXPECT_EQ(rows, std::vector<std::string>{"500\t2\t125375.00"});
}

// Batches larger than what is encoded ahead: checked whole, then sent in pieces,
// in binary or, for one unusual value in the last row, as text.
TEST_F(CopyBinaryTest, LargeBatchesAreSentInPieces) {
    // One pass where the last row is like the others and one where it needs the text form.
    for (const char* last : {"2024-06-30 08:00:00", "2024/6/30 8:00"}) {
        SCOPED_TRACE(last);
        connection_.execute(
            "drop table if exists large; create table large (id int, at timestamp, data bytea)");
        TargetQuery q(connection_);
        q.setText("select * from large where 1<0");
        q.open();
        for (int row = 1; row <= 10; ++row) {
            q.append();
            q.setInteger("id", row);
            q.setValue("at", Value::fromText(row == 10 ? last : "2024-06-30 08:00:00"));
            Value data;
            // Each row carries 1 MiB of one letter, b for row 1 through k for row 10, so the batch
            // holds 10485760 bytes of data.
            data.setBinary(std::string(1 << 20, static_cast<char>('a' + row)));
            q.setValue("data", data);
            q.post();
        }
        q.flush();
        std::vector<std::string> rows;
        connection_.copyOut(
            "copy (select count(*), count(distinct at), sum(length(data)), "
            "string_agg(distinct substr(encode(data, 'escape'), 1, 1), '' order by "
            "substr(encode(data, 'escape'), 1, 1)) from large) to stdout",
            [&](std::string_view row) { rows.emplace_back(row); });
        // One distinct timestamp shows the server reads 2024/6/30 8:00 as the same instant as
        // 08:00:00, and the letters show all ten rows arrived.
        EXPECT_EQ(rows, std::vector<std::string>{"10\t1\t10485760\tbcdefghijk"});
    }
}

// A value the column refuses fails the flush with the server's text, as text did.
TEST_F(CopyBinaryTest, ARefusedValueRaisesTheServersText) {
    struct Refusal {
        const char* type;
        Value value;
        const char* message;
    };
    // 123456.7 needs six digits before the point, while numeric(5,2) allows three.
    Value overflow;
    overflow.setDecimal("123456.7");
    const std::vector<Refusal> refusals = {
        {"varchar(3)", Value::fromText("abcd"), "value too long for type character varying(3)"},
        {"numeric(5,2)", overflow, "numeric field overflow"},
    };
    int n = 0;
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.type);
        const std::string table = "refusing" + std::to_string(n++);
        connection_.execute("create table " + table + " (v " + r.type + ")");
        TargetQuery q(connection_);
        q.setText("select * from " + table + " where 1<0");
        q.open();
        q.append();
        q.setValue("v", r.value);
        q.post();
        try {
            // The refusal surfaces at flush, not at post, since rows are only queued until then.
            q.flush();
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            // Only a substring of the server's message is matched, so any prefix the error adds
            // does not matter.
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

// Binary COPY TO fields read as the text COPY TO shows, far dates and special
// values included.
TEST_F(CopyBinaryTest, NumericFieldsReadAsPlainDecimals) {
    // Each pair is the inserted text and the text expected back; nullptr marks values
    // binaryNumericDecimal reports as not plain decimals by returning false.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"},
        {"-0.00", "0"},
        {"1.50", "1.5"},
        {"10000.0000", "10000"},
        {"100000000", "100000000"},
        {"0.0001", "0.0001"},
        {"0.00001", "0.00001"},
        {"-0.5", "-0.5"},
        {"99999999.99", "99999999.99"},
        {"1e20", "100000000000000000000"},
        {"1e-20", "0.00000000000000000001"},
        {"-12345678901234567890.000000000000001", "-12345678901234567890.000000000000001"},
        {"NaN", nullptr},
        {"-Infinity", nullptr},
    };
    connection_.execute("create table decimals (id int, n numeric)");
    for (size_t i = 0; i < std::size(cases); ++i) {
        connection_.execute("insert into decimals values (" + std::to_string(i) + ", '" +
                            cases[i].first + "')");
    }
    size_t row = 0;
    std::string text;
    // copyOutBinary calls back once per row with its fields, and row counts the calls to line each
    // row up with its case in id order.
    connection_.copyOutBinary(
        "copy (select n from decimals order by id) to stdout with (format binary)",
        [&](const std::vector<BinaryField>& fields) {
            const auto& [input, expected] = cases[row++];
            SCOPED_TRACE(input);
            // The return value must be true exactly when a plain decimal is expected.
            EXPECT_EQ(binaryNumericDecimal(fields[0].bytes, text), expected != nullptr);
            if (expected) {
                EXPECT_EQ(text, expected);
            }
        });
    // Every inserted case must have come back, once each.
    EXPECT_EQ(row, std::size(cases));
}

TEST_F(CopyBinaryTest, BinaryFieldsReadAsTheirText) {
    // The rows hold extremes and special values for each type: BC dates, infinities, NaN, negative
    // zero, empty strings and NULLs.
    connection_.execute(
        "create table readback (id serial, i2 smallint, i4 int, i8 bigint, b boolean, "
        "n numeric, n2 numeric(18,4), t timestamp, d date, tx text, c char(4), vc varchar(9), "
        "by bytea, f4 real, f8 double precision);"
        "insert into readback (i2, i4, i8, b, n, n2, t, d, tx, c, vc, by, f4, f8) values "
        "(-1, 2147483647, -9223372036854775808, true, 'NaN', 0, '4713-01-01 00:00:00 BC', "
        "'0044-03-15 BC', 'a\tb\\c', 'x', '中文', '\\x00ff', 0.1, 1e300),"
        "(0, 0, 0, false, '-12345678901234567890.000000000000001', -0.5, 'infinity', "
        "'-infinity', '', '', 'z', '', -0, -0),"
        "(null, null, null, null, '100000000', 99999999.99, '2000-01-01 00:00:00.000001', "
        "'2000-01-01', null, null, null, null, 'NaN', 'Infinity'),"
        "(1, 1, 1, true, '0.0001', 1.5, '1999-12-31 23:59:59.999999', '9999-12-31', 'x', "
        "'abcd', 'y', '\\x41', 3.4e38, 2.2250738585072014e-308)");
    const std::string columns = "i2, i4, i8, b, n, n2, t, d, tx, c, vc, by, f4, f8";
    std::vector<std::string> text;
    connection_.copyOut("copy (select " + columns + " from readback order by id) to stdout",
                        [&](std::string_view row) { text.emplace_back(row); });

    // One type number per column, in the order of the columns list; binaryFieldText uses it to
    // decide how to read each field's bytes.
    const std::vector<unsigned int> types = {21,   23, 20,   16,   1700, 1700, 1114,
                                             1082, 25, 1042, 1043, 17,   700,  701};
    std::vector<std::string> binary;
    std::string field;
    connection_.copyOutBinary(
        "copy (select " + columns + " from readback order by id) to stdout with (format binary)",
        [&](const std::vector<BinaryField>& row) {
            ASSERT_EQ(row.size(), types.size());
            std::string line;
            for (size_t c = 0; c < row.size(); ++c) {
                if (c) line += '\t';
                if (row[c].isNull) {
                    // NULL is written as \N, the way text COPY shows it.
                    line += "\\N";
                    continue;
                }
                // Any field that cannot be turned into text fails the test and names the column
                // index.
                ASSERT_TRUE(binaryFieldText(row[c].bytes, types[c], field)) << c;
                // COPY's text escapes, for the two fields that need them.
                for (char ch : field) {
                    if (ch == '\t') {
                        line += "\\t";
                    } else if (ch == '\\') {
                        line += "\\\\";
                    } else {
                        line += ch;
                    }
                }
            }
            binary.push_back(line);
        });
    // The rebuilt lines must equal the server's text COPY rows, in order.
    EXPECT_EQ(binary, text);
}

// Rows arrive however the data is cut into messages.
TEST(BinaryCopyReaderTest, RowsSpanningMessagesAndDamagedData) {
    // Builds a whole binary COPY stream in memory: a header, three rows of two fields and a
    // trailer.
    CopyBuffer buffer;
    appendBinaryCopyHeader(buffer);
    for (int row = 0; row < 3; ++row) {
        appendBinaryTupleStart(2, buffer);
        // Each field must be encodable in binary for the stream to be complete.
        ASSERT_TRUE(appendBinaryField(Value::fromInt(row), 23, buffer));
        ASSERT_TRUE(appendBinaryField(
            row == 1 ? Value() : Value::fromText("值" + std::to_string(row)), 25, buffer));
    }
    appendBinaryCopyTrailer(buffer);
    const std::string data(buffer.view());

    // The same bytes fed one at a time, five at a time and all at once must give the same rows.
    for (size_t piece : {size_t{1}, size_t{5}, data.size()}) {
        SCOPED_TRACE(piece);
        BinaryCopyReader reader;
        std::vector<std::string> rows;
        for (size_t at = 0; at < data.size(); at += piece) {
            reader.feed(std::string_view(data).substr(at, piece),
                        [&](const std::vector<BinaryField>& row) {
                            ASSERT_EQ(row.size(), 2u);
                            // Each row shows the byte length of its integer field, 4, and the text
                            // or NULL.
                            rows.push_back(std::to_string(row[0].bytes.size()) + ":" +
                                           (row[1].isNull ? "NULL" : std::string(row[1].bytes)));
                        });
        }
        reader.finish();
        EXPECT_EQ(rows, (std::vector<std::string>{"4:值0", "4:NULL", "4:值2"}));
    }

    BinaryCopyReader cut;
    // Without its last three bytes the stream is incomplete, so finish must throw instead of
    // ending quietly.
    cut.feed(std::string_view(data).substr(0, data.size() - 3), [](const auto&) {});
    EXPECT_THROW(cut.finish(), DbError);
    BinaryCopyReader notBinary;
    // Text-format COPY data does not start with the binary header, so feed must throw at once.
    EXPECT_THROW(notBinary.feed("1\tx\n2\ty\n\\.\n12345678901234567890", [](const auto&) {}),
                 DbError);
}
