// Bad clients must cost only their own connection.
#include <gtest/gtest.h>

#include <string>

#include "DbLibClient.h"
#include "RawTdsClient.h"
#include "support/TdsTestServer.h"

namespace {

using rawtds::login71;
using rawtds::packet;
using rawtds::putU16;
using rawtds::RawClient;
using rawtds::utf16;

// A PRELOGIN with VERSION and ENCRYPTION only.
std::string preLogin(std::uint8_t encryption) {
    return std::string(
               "\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF"
               "\x09\x00\x00\x00\x00\x00",
               17) +
           static_cast<char>(encryption);
}

// The ENCRYPTION byte of a PRELOGIN answer, -1 when it has none.
int encryptionOf(const std::string& answer) {
    // Walks the option list in 5-byte entries (token, 2-byte offset, 2-byte length). It stops at
    // the 0xFF terminator or when fewer than 5 bytes remain, so a truncated answer cannot be read
    // past its end.
    for (std::size_t at = 0; at + 5 <= answer.size() && answer[at] != '\xFF'; at += 5) {
        // The offset is big-endian: high byte 0x01 and low byte 0x02 give 0x0102, which is 258.
        const std::size_t offset = std::size_t(static_cast<unsigned char>(answer[at + 1])) << 8 |
                                   static_cast<unsigned char>(answer[at + 2]);
        // Token 0x01 is the ENCRYPTION option. Its offset must fall inside the answer, otherwise
        // the loop moves on and may end with -1.
        if (answer[at] == 0x01 && offset < answer.size())
            return static_cast<unsigned char>(answer[offset]);
    }
    return -1;
}

// One server serves every test in the suite. Each bad client is therefore followed by a fresh
// login, which shows that the shared process survived.
class Robustness : public ::testing::Test {
protected:
    // Created once before the first test and deleted after the last, so tests must not depend on
    // each other's connections.
    static void SetUpTestSuite() { server_ = new support::TdsTestServer(); }
    static void TearDownTestSuite() { delete server_; }

    // Opens a separate db-lib session to master and runs a trivial query. This only succeeds if
    // the server still accepts and serves new connections after the previous bad client.
    void expectStillServing() {
        dblibtest::Connection conn(server_->address(), server_->user(), server_->password(),
                                   "master");
        EXPECT_TRUE(conn.run("select 1 as a").succeeded);
    }
    static support::TdsTestServer* server_;
};

support::TdsTestServer* Robustness::server_ = nullptr;

TEST_F(Robustness, MalformedInputClosesOnlyThatConnection) {
    std::string badLogin = login71("sa", "Test-Pass1");
    putU16(badLogin, 40, 60000);  // user name outside the record
    // Each payload goes to a fresh connection without any login first. The two 8-byte headers
    // carry a length field that disagrees with the bytes that follow it.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", std::string("GET / HTTP/1.0\r\n\r\nnot tds at all")},
        {"over-long packet length",
         std::string("\x12\x01\xFF\xFF\x00\x00\x00\x00", 8) + std::string(64, 'x')},
        {"length shorter than the header", std::string("\x12\x01\x00\x04\x00\x00\x00\x00", 8)},
        {"login record pointing outside itself", packet(0x10, badLogin)},
        {"unknown packet type", packet(0x7E, "zz")},
    };
    // Every case gets its own socket, so a close caused by one case cannot be mistaken for the
    // next one's.
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        RawClient client(server_->port());
        client.send(bytes);
        // The server must actively close the offending connection, not just ignore it, before the
        // health check runs.
        EXPECT_TRUE(client.closedByServer(30000));
        expectStillServing();
    }
}

// Logs in first, then sends either an RPC (type 0x03) or a transaction manager request (0x0E). The
// test expects either an ERROR token on a session that stays usable, or the close of that
// connection alone.
TEST_F(Robustness, BadRpcRequestsCostAnErrorOrTheirOwnConnection) {
    // sp_executesql by number, then one parameter.
    const std::string call = std::string("\xFF\xFF\x0A\x00\x00\x00", 6);
    // `closes` selects which of the two outcomes the case must show.
    struct Case {
        const char* what;
        std::uint8_t type;  // RPC, or a transaction manager request
        std::string payload;
        bool closes;
    };
    const Case cases[] = {
        {"a parameter type without a counterpart (xml)", 0x03,
         call + std::string("\x00\x00\xF1\x00", 4), false},
        {"a statement parameter cut short", 0x03, call + std::string("\x00\x00\xE7\x40\x1F", 5),
         true},
        {"a transaction request cut short", 0x0E, std::string("\x05", 1), true},
        {"a distributed transaction request", 0x0E, std::string("\x01\x00", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(server_->port());
        client.send(packet(0x10, login71("sa", "Test-Pass1")));
        // Consumes the login answer so the next packet is not sent before the login has finished.
        client.reply();
        client.send(packet(c.type, c.payload));
        if (c.closes) {
            EXPECT_TRUE(client.closedByServer(30000));
        } else {
            // On the non-closing path the reply must carry an ERROR token byte. A plain batch
            // (0x01) on the same socket must then still return a column named answer.
            const std::string reply = client.reply();
            EXPECT_NE(reply.find('\xAA'), std::string::npos) << "no ERROR token";
            client.send(packet(0x01, utf16("select 42 as answer")));
            EXPECT_NE(client.reply().find(utf16("answer")), std::string::npos);
        }
        expectStillServing();
    }
}

// Each scope ends with the RawClient's destructor dropping the socket while the server is still
// mid-exchange.
TEST_F(Robustness, TruncatedPacketAndVanishingClients) {
    {
        RawClient client(server_->port());
        client.send(std::string("\x12\x01\x00\x40\x00\x00\x00\x00", 8) + "only part of it");
    }  // closed in the middle of the packet
    expectStillServing();

    {
        RawClient client(server_->port());
        client.send(packet(0x10, login71("sa", "Test-Pass1")));
        client.reply();
        client.send(
            packet(0x01, utf16("select g, repeat('x', 50) from generate_series(1, 500000) g")));
        // Reading a single packet of the 500000-row result and then leaving ensures the server is
        // still streaming when the client disappears.
        bool last = false;
        client.readPacket(last);
    }  // gone in the middle of a long result
    expectStillServing();
}

TEST_F(Robustness, AttentionCancelsARunningResult) {
    RawClient client(server_->port());
    client.send(packet(0x10, login71("sa", "Test-Pass1")));
    client.reply();
    client.send(packet(0x01, utf16("select g from generate_series(1, 5000000) g")));
    bool last = false;
    // The first packet of a 5,000,000-row result must not be the last one. That guarantees the
    // attention (type 0x06) arrives while rows are still being sent.
    client.readPacket(last);
    ASSERT_FALSE(last);
    client.send(packet(0x06, ""));
    // The reply ends early with a DONE (token, status, command, 4-byte count at
    // 7.1) whose status carries the attention bit.
    const std::string rest = client.reply();
    // A DONE token is 1 + 2 + 2 + 4 = 9 bytes. The reply's last 9 bytes are therefore the token,
    // and the byte after it is the low byte of the status.
    ASSERT_GE(rest.size(), 9u);
    // The bound allows five bytes for each of the 5,000,000 rows, so a reply this large means the
    // cancel had no effect.
    EXPECT_LT(rest.size(), 5000000u * 5) << "the whole result was sent";
    EXPECT_EQ(static_cast<unsigned char>(rest[rest.size() - 9]), 0xFD);
    EXPECT_TRUE(rest[rest.size() - 8] & 0x20) << "last DONE lacks the attention bit";
    // The connection goes on.
    client.send(packet(0x01, utf16("select 1")));
    EXPECT_FALSE(client.reply().empty());
}

// Uses a private server started with "--encrypt required" rather than the shared suite server, so
// the setting cannot leak into other tests.
TEST(RequiredEncryption, AClientThatCannotEncryptIsRefusedNotKeptWaiting) {
    support::TdsTestServer server(std::vector<std::string>{"--encrypt", "required"});
    const std::string refusal = utf16("The server requires encryption");
    struct Case {
        const char* what;
        bool sendsPreLogin;
    };
    for (const Case& c :
         {Case{"not supported in its PRELOGIN", true}, Case{"no PRELOGIN", false}}) {
        SCOPED_TRACE(c.what);
        RawClient client(server.port());
        if (c.sendsPreLogin) {
            // The client offers encryption value 0x02, matching the case label, and the answer
            // must demand encryption.
            client.send(packet(0x12, preLogin(0x02)));
            EXPECT_EQ(encryptionOf(client.reply()), 0x03);  // ENCRYPT_REQ
        }
        // A client that logs in in clear all the same gets the refusal, then the close.
        client.send(packet(0x10, login71("sa", "Test-Pass1")));
        // Logging in without encryption must get an immediate answer whose first byte is an ERROR
        // token with the refusal text, followed by the close, rather than a connection left
        // waiting.
        const std::string reply = client.reply();
        EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0xAA);  // ERROR
        EXPECT_NE(reply.find(refusal), std::string::npos);
        EXPECT_TRUE(client.closedByServer(30000));
    }
}

}  // namespace
