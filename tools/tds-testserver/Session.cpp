// A connection's life: its requests dispatched in turn, attention noticed mid-reply.
#include "tds-testserver/Session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>

#include "tds-testserver/Log.h"
#include "tds-testserver/Login7.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {
namespace {

// Assembles a little-endian 32-bit value from the four bytes starting at `at`; for example, bytes
// 16 00 00 00 give 22. The caller must make sure that at + 4 does not pass the end of data.
std::uint32_t readU32(std::string_view data, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(data[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Gives "address:port" for an IPv4 peer, used to prefix log lines. It falls back to "client" when
// getpeername fails.
std::string peerName(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "client";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Transaction manager requests (begin, commit, rollback) of clients with autocommit off.
constexpr std::uint8_t TransactionManagerRequest = 0x0E;

// Formats a byte as two uppercase hex digits; for example, 14 gives "0x0E".
std::string hexByte(std::uint8_t v) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[v >> 4] + digits[v & 15];
}

}  // namespace

// Members are initialised in declaration order, and each layer wraps the one before: transport_
// over socket_, reader_ and writer_ over transport_, tokens_ over writer_. peer_ reads socket_
// after the move, which works because socket_ is declared first.
Session::Session(SocketFd socket, const ServerConfig& config, const TlsContext* tls)
    : socket_(std::move(socket)),
      config_(config),
      tls_(tls),
      transport_(socket_),
      reader_(transport_),
      writer_(transport_),
      tokens_(writer_),
      fromUtf16_("UTF-8", "UTF-16LE"),
      commands_(config.conninfo),
      peer_(peerName(socket_.get())) {}

// Only shuts down both directions of the socket and touches no other member.
void Session::stop() noexcept { socket_.shutdownBoth(); }

void Session::run() noexcept {
    try {
        if (login()) {
            // From here on, every packet the writer sends is followed by pollAttention, so an
            // attention sent while rows are streaming is seen before the reply ends.
            writer_.setAfterPacket([this] { pollAttention(); });
            while (std::optional<Message> message = reader_.next()) {
                if (message->type == packet_type::SqlBatch) {
                    runBatch(message->payload);
                } else if (message->type == packet_type::Rpc) {
                    runRpc(message->payload);
                } else if (message->type == TransactionManagerRequest) {
                    runTransactionRequest(message->payload);
                } else if (message->type == packet_type::Attention) {
                    // An attention that arrives between requests has no reply to interrupt, so it
                    // is acknowledged at once with DONE attention.
                    tokens_.done(done_status::Attention, 0);
                    tokens_.endReply();
                } else {
                    throw ProtocolError("unsupported packet type " + hexByte(message->type));
                }
            }
        }
    } catch (const ProtocolError& e) {
        // Both handlers only log and leave the loop; the cleanup below runs in every case.
        logLine(peer_ + ": closing connection: " + e.what());
    } catch (const std::exception& e) {
        logLine(peer_ + ": session failed: " + e.what());
    }
    // A query still running on PostgreSQL is cancelled and drained before the session counts as
    // finished.
    if (pg_) pg_->cancelAndDrain();
    // Set last, and atomically, so a thread that sees finished() true knows the cleanup above is
    // done.
    finished_ = true;
}

std::string_view Session::requestBody(std::string_view text, const char* what) const {
    // From 7.2, the payload opens with ALL_HEADERS, whose first four bytes give its total length
    // including themselves. For example, headers of 22 in a 100-byte payload leave a 78-byte body,
    // and a length below 4 cannot be valid.
    if (tokens_.tdsVersion() >= tds_version::V7_2) {
        if (text.size() < 4) throw ProtocolError(std::string(what) + " shorter than its headers");
        const std::uint32_t headers = readU32(text, 0);
        if (headers < 4 || headers > text.size())
            throw ProtocolError(std::string(what) + " headers of " + std::to_string(headers) +
                                " bytes do not fit the request");
        text.remove_prefix(headers);
    }
    return text;
}

void Session::pollAttention() {
    // Returns at once when attention is already noted or no bytes are waiting, so sending a reply
    // never blocks on the client.
    if (attention_ || !transport_.readable()) return;
    std::optional<Message> message = reader_.next();
    if (!message) throw ProtocolError("client disconnected in the middle of a result");
    // While a reply is under way, the only packet a client may send is an attention.
    if (message->type != packet_type::Attention)
        throw ProtocolError("client sent a request while a reply was under way");
    // The row and statement loops check this flag, then cancel the running query and stop.
    attention_ = true;
}

}  // namespace tdsserver
