// What a client reads of a result, byte for byte: every mapped type at its
// edges, a long mixed stream, errors after rows went out, transactions around
// them, and an attention in the middle of a result. The fingerprints pin the
// replies as they were when the streaming was last reworked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "RawTdsClient.h"
#include "support/PgTestEnv.h"
#include "support/SourceDatabase.h"
#include "support/TdsTestServer.h"

namespace {

using rawtds::packet;
using rawtds::RawClient;
using rawtds::utf16;

// TDS packet types for a SQL batch, a TDS 7 login and an attention.
constexpr std::uint8_t SqlBatch = 0x01, Login = 0x10, Attention = 0x06;

// Run once on the fresh database. The bad table holds, after its ordinary first row, one value per
// row that lies past the ranges the other tables stop at, such as a year before 1753, infinity, a
// BC date, 8001 bytes, NaN or 1e40.
const char* const SetupSql = R"(
create table ints(id int, ti tinyint, si int2, i int4, bi int8, b boolean, o oid);
insert into ints values (1, 0, -32768, -2147483648, -9223372036854775808, false, 0),
  (2, 255, 32767, 2147483647, 9223372036854775807, true, 4294967295),
  (3, null, null, null, null, null, null), (4, 7, -1, 0, 1, true, 1);
create table floats(id int, r float4, f float8);
insert into floats values (1, 0, 0), (2, '-0', '-0'), (3, 1.17549435e-38, 2.2250738585072014e-308),
  (4, 3.4028235e38, 1.7976931348623157e308), (5, 1e-45, 5e-324), (6, 0.1, 0.1),
  (7, -1.5, -123456.789012345), (8, 'NaN', 'NaN'), (9, 'Infinity', '-Infinity'), (10, null, null);
create table decimals(id int, d38 numeric(38,10), d18 numeric(18,4), d2 numeric(18,2),
  d9 numeric(9,6), d0 numeric(5,0), free numeric, m money, sm smallmoney);
insert into decimals values
  (1, 8499999999999999999999999999.9999999999, 99999999999999.9999, 9999999999999999.99,
   999.999999, 99999, 123456789012345678901234567.0123456789, 922337203685477.5807, 214748.3647),
  (2, -8499999999999999999999999999.9999999999, -99999999999999.9999, -9999999999999999.99,
   -999.999999, -99999, -0.0000000001, -922337203685477.5808, -214748.3648),
  (3, 0, 0, 0, 0, 0, 0, 0, 0),
  (4, 0.0000000001, 0.0001, 0.01, 0.000001, 1, 100, 0.0001, -0.0001),
  (5, -1.5, 12.345, 1234.5, 0.5, -7, 1.10, 1, 1),
  (6, null, null, null, null, null, null, null, null);
create table times(id int, dt datetime, sdt smalldatetime, ts timestamp, ts6 timestamp(6), d date);
insert into times values
  (1, '1753-01-01 00:00:00', '1900-01-01 00:00', '1753-01-01', '1753-01-01 00:00:00.000001', '1753-01-01'),
  (2, '9999-12-31 23:59:59.997', '2079-06-06 23:59:00', '9999-12-31 23:59:59.997',
   '9999-12-31 23:59:59.998', '9999-12-31'),
  (3, '1900-01-01', '2024-02-29 23:59:30', '1900-01-01 00:00:00.001', '2024-12-31 23:59:59.999999',
   '1900-01-01'),
  (4, '1899-12-31 23:59:59.999', '2024-02-29 13:45:29.999', '2000-01-01 00:00:00.002',
   '2024-02-29 13:45:30.123456', '2024-02-29'),
  (5, '2024-06-30 12:00:00.123', '2024-06-30 12:00:00', '2024-06-30 12:00:00.5', '2024-06-30 12:00:00',
   '2000-02-29'),
  (6, null, null, null, null, null);
create table strings(id int, vc varchar(20), ch char(6), tx text, nv nvarchar, nc "nchar",
  nt ntext, nm name);
insert into strings values
  (1, '', '', '', '', '', '', ''),
  (2, 'plain ascii', 'abc', 'ascii text', 'ascii', 'ab', 'ascii', 'ascii_name'),
  (3, '中文名称', '中文', '商品名称说明', '中文', '中', '中文长文本', '中文'),
  (4, U&'\E734\E019', U&'\E734', U&'a\E019b', U&'\E734\E019', U&'\E019', U&'\E734', 'x'),
  (5, U&'a\+01F600b', U&'\+01F600', U&'€ ½ é', U&'\+01F600 é', U&'\+01F600', U&'€ ½', 'é'),
  (6, '  spaces  ', 'x', repeat('长', 5000), repeat('文', 4000), 'z', repeat('x', 70000), 'y'),
  (7, null, null, null, null, null, null, null);
create table binaries(id int, img image, vb varbinary, ba bytea, u uniqueidentifier);
insert into binaries values
  (1, '', '', '', '00000000-0000-0000-0000-000000000000'),
  (2, decode(repeat('00ff7f80', 25000), 'hex'), decode(repeat('a5', 8000), 'hex'),
   '\x000102', 'ffffffff-ffff-ffff-ffff-ffffffffffff'),
  (3, '\x01', '\x00', decode(repeat('0123456789abcdef', 20000), 'hex'),
   '00112233-4455-6677-8899-aabbccddeeff'),
  (4, null, null, null, null);
create table others(id int, iv interval, js json, ar int[], num numeric(4,2), bits bit(4));
insert into others values (1, '1 day 02:03:04', '{"a": "中"}', '{1,2,NULL}', 1.5, B'1010'),
  (2, null, null, null, null, null);
create table stream(id int, qty int, big bigint, price numeric(18,4), amount numeric(18,2),
  rate numeric(9,6), made datetime, changed datetime, name varchar(60), model varchar(40),
  memo varchar(100), flag smallint);
insert into stream select g, g % 1000, g * 1000003::bigint, (g % 100000) * 1.2345, g * 0.01,
  (g % 997) / 997.0, timestamp '2020-01-01' + g * interval '1 second',
  timestamp '2024-06-30 12:00:00.123' - g * interval '1 minute', '商品名称' || g || '号',
  '规格型号' || (g % 100), case when g % 3 = 0 then null else '备注说明' || g end, g % 2
  from generate_series(1, 60000) g;
create table bad(id int, ts timestamp, dt datetime, vb varbinary, n numeric);
insert into bad values (1, '2024-01-01', '2024-01-01', '\x01', 1), (2, '1752-12-31', null, null, null),
  (3, 'infinity', null, null, null), (4, '0044-03-15 BC', null, null, null),
  (5, null, null, decode(repeat('00', 8001), 'hex'), null), (6, null, null, null, 'NaN'),
  (7, null, null, null, 1e40);
create table scratch(v int);
)";

// FNV-1a: a short fingerprint of a reply too long to spell out.
std::uint64_t fingerprint(std::string_view bytes) {
    // The 64-bit FNV offset basis and prime; XOR comes before the multiply, and unsigned
    // wraparound modulo 2^64 is intended.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Upper-case hex of at most limit bytes, two digits each, so D1 04 becomes "D104".
std::string hexPrefix(std::string_view bytes, std::size_t limit) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        out += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        out += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return out;
}

class ResultBytes : public ::testing::Test {
protected:
    // One server and one database serve the whole suite. The name carries the process id, and any
    // database left under that name is dropped before the domains are created and SetupSql runs.
    static void SetUpTestSuite() {
        server_ = new support::TdsTestServer();
        database_ = new std::string("qxbytes_" + std::to_string(getpid()));
        support::dropSourceDatabase(*database_);
        support::createSourceDatabase(*database_);
        support::execPg(support::pgConnInfo(*database_), SetupSql);
    }
    // The database goes first, with its sessions forced off, while the server still runs; then the
    // server is stopped.
    static void TearDownTestSuite() {
        support::dropSourceDatabase(*database_);
        delete database_;
        delete server_;
    }

    // A client logged in (TDS 7.1, 4096-byte packets) and switched to the database.
    std::unique_ptr<RawClient> session() {
        // The login and use replies are read only so that the next reply() starts at the next
        // message; their content is not checked.
        auto client = std::make_unique<RawClient>(server_->port());
        client->send(packet(Login, rawtds::login71(server_->user(), server_->password())));
        client->reply();
        client->send(packet(SqlBatch, utf16("use [" + *database_ + "]")));
        client->reply();
        return client;
    }

    static support::TdsTestServer* server_;
    static std::string* database_;
};

support::TdsTestServer* ResultBytes::server_ = nullptr;
std::string* ResultBytes::database_ = nullptr;

// The size and fingerprint expected of the whole reply to sql.
struct Batch {
    const char* sql;  // ASCII, sent as one SQL batch
    std::size_t size;
    std::uint64_t fingerprint;
};

// The batch that divides by zero at g = 3000 runs once outside and once inside the open
// transaction and must give the same bytes. The counts before and after rollback show whether the
// insert survived.
TEST_F(ResultBytes, RepliesStayByteForByteTheSame) {
    // One session, in order: the transaction cases depend on what ran before.
    const Batch batches[] = {
        {"select * from ints order by id", 203, 7119895924067686748ull},
        {"select * from floats order by id", 229, 13175669233309997537ull},
        {"select id, f from floats order by id", 174, 18096028377459691847ull},
        {"select 'Infinity'::float8 - 'Infinity'::float8 as nan, -('NaN'::float8) as neg, "
         "-0.0::float8 as z",
         75, 1734844248216850915ull},
        {"select * from decimals order by id", 583, 2488862167073836543ull},
        {"select * from times order by id", 326, 2426187162355356328ull},
        {"select * from strings order by id", 158821, 15829189463567463202ull},
        {"select * from binaries order by id", 268347, 17937148672595336182ull},
        {"select * from others order by id", 184, 123174848250295695ull},
        {"select * from stream order by id", 6375712, 7566107501161366103ull},
        {"select id, ts from bad where id in (1, 2)", 194, 7715375410372981994ull},
        {"select id, ts from bad where id in (1, 3)", 188, 418929032218899992ull},
        {"select id, ts from bad where id in (1, 4)", 216, 13328177172966424834ull},
        {"select id, vb from bad where id in (1, 5)", 241, 6150701535587758340ull},
        {"select id, n from bad where id in (1, 6)", 183, 17591688741534964994ull},
        {"select id, n from bad where id in (1, 7)", 267, 3604544303289241288ull},
        // Failing after some thousand rows went out: in PostgreSQL, then in the encoder.
        {"select g, 10 / (g - 3000) as q from generate_series(1, 5000) g", 33128,
         723977781010575298ull},
        {"select g, case when g = 2500 then 1e40 else g end::numeric as n "
         "from generate_series(1, 3000) g",
         60217, 1021732594163108021ull},
        {"select 1 as a; select * from ints where id = 1; select 'x' as b", 177,
         2904116121678908080ull},
        {"begin tran; insert into scratch values (1)", 32, 9868690571568641830ull},
        {"select g, 10 / (g - 3000) as q from generate_series(1, 5000) g", 33128,
         723977781010575298ull},
        {"select count(*) as n from scratch; select @@trancount as t", 54, 14104565202753034394ull},
        {"rollback", 23, 5372765693733792158ull},
        {"select count(*) as n from scratch", 27, 2263408197619161513ull},
    };
    // One client for every batch, since each reply is read to its end before the next batch goes
    // out.
    auto client = session();
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.sql);
        client->send(packet(SqlBatch, utf16(b.sql)));
        const std::string reply = client->reply();
        // Size is checked apart from the fingerprint, so a failure shows whether the length
        // changed or only the content did.
        EXPECT_EQ(reply.size(), b.size);
        // The failure message shows up to 2000 bytes as 4000 hex digits.
        EXPECT_EQ(fingerprint(reply), b.fingerprint) << "reply begins " << hexPrefix(reply, 2000);
    }
}

// Little-endian bytes of v.
std::string le(std::uint64_t v, int bytes) {
    // For example, le(258, 2) gives 02 01.
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

TEST_F(ResultBytes, AttentionEndsAResultAfterWholeRows) {
    auto client = session();
    // Every row is known in advance: an int, then "名" (C3 FB in code page 936)
    // and the number as a varchar.
    client->send(packet(
        SqlBatch, utf16("select g, U&'\\540D' || g as v from generate_series(1, 3000000) g")));
    // A first packet that does not end the message shows the result is still streaming when the
    // attention arrives.
    bool last = false;
    std::string reply = client->readPacket(last);
    ASSERT_FALSE(last);
    // An attention is a packet with an empty payload.
    client->send(packet(Attention, ""));
    // reply() reads on to the packet that ends the message, which takes in the rows still in
    // flight and the closing DONE.
    reply += client->reply();

    // The rows sent are 1, 2, ... k, each whole, then DONE with the attention bit.
    const std::size_t rowsAt = reply.find('\xD1');
    ASSERT_NE(rowsAt, std::string::npos);
    std::string expected;
    std::uint64_t g = 0;
    // The 9 bytes left over are the closing DONE token. Each row is D1, the int as length 4 plus 4
    // bytes, then a 2-byte length and the text, so g = 12 gives D1 04 0C 00 00 00 04 00 C3 FB 31
    // 32. Rows are added until they cover everything before that token.
    while (expected.size() < reply.size() - rowsAt - 9) {
        const std::string digits = std::to_string(++g);
        expected += "\xD1" + std::string("\x04") + le(g, 4) + le(digits.size() + 2, 2) +
                    "\xC3\xFB" + digits;
    }
    // Fewer rows than the query makes shows that the attention cut the result short.
    EXPECT_LT(g, 3000000u) << "the whole result was sent";
    EXPECT_EQ(reply.substr(rowsAt, expected.size()), expected);
    const std::string done = reply.substr(rowsAt + expected.size());
    ASSERT_EQ(done.size(), 9u);
    // 0xFD is the DONE token, and bit 0x20 of its status acknowledges the attention.
    EXPECT_EQ(static_cast<unsigned char>(done[0]), 0xFD);
    EXPECT_TRUE(done[1] & 0x20) << "last DONE lacks the attention bit";

    // The session must still work after the attention; the column name "a" appears in UTF-16 in
    // the reply's metadata.
    client->send(packet(SqlBatch, utf16("select 1 as a")));
    EXPECT_NE(client->reply().find(utf16("a")), std::string::npos);
}

}  // namespace
