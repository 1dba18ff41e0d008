/*
 * Builds TDS requests by hand and reads the server's replies packet by packet over a plain
 * loopback TCP socket. A RawClient owns one connected socket: send writes the bytes as given, and
 * reply joins packet payloads read through readPacket and readExact until a header marks the end
 * of the message. Each reply must therefore be read in full before the next one is read. packet,
 * utf16, putU16 and login71 only build byte strings and share no state.
 */
#include "RawTdsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rawtds {

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawClient::RawClient(int port) : fd_(connectLoopback(port)) {
    if (fd_ < 0) throw std::runtime_error("connect failed");
}

RawClient::~RawClient() { ::close(fd_); }

void RawClient::send(const std::string& bytes) {
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The timeout applies to each wait rather than to the whole call, so a server that keeps sending
// can stretch it; only recv returning 0 or an error counts as closed.
bool RawClient::closedByServer(int timeoutMs) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return true;
    }
}

std::string RawClient::readPacket(bool& last) {
    char header[8];
    readExact(header, 8);
    // Bytes 2 and 3 of the header hold the packet length big-endian, header included; for example
    // 0x00 0x2C gives 44 bytes, which is 36 bytes of payload.
    const std::size_t length = (std::size_t(static_cast<unsigned char>(header[2])) << 8) |
                               static_cast<unsigned char>(header[3]);
    std::string payload(length - 8, '\0');
    readExact(payload.data(), payload.size());
    // Bit 0 of the status byte marks the last packet of a message.
    last = header[1] & 1;
    return payload;
}

std::string RawClient::reply() {
    std::string message;
    bool last = false;
    while (!last) message += readPacket(last);
    return message;
}

void RawClient::readExact(char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd_, data, n, 0);
        if (got <= 0) throw std::runtime_error("server closed the connection");
        data += got;
        n -= static_cast<std::size_t>(got);
    }
}

std::string packet(std::uint8_t type, const std::string& payload) {
    const std::size_t length = payload.size() + 8;
    // Header: type, status 1 (end of message), length big-endian including these 8 bytes, SPID 0,
    // packet id 1, window 0. The payload must fit one packet, because the length is kept in 16
    // bits.
    std::string header = {static_cast<char>(type),
                          1,
                          static_cast<char>(length >> 8),
                          static_cast<char>(length & 0xFF),
                          0,
                          0,
                          1,
                          0};
    return header + payload;
}

// Only right for ASCII: each byte is followed by a zero byte, so "ab" becomes 61 00 62 00.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Writes the low byte first, so v = 4096 stores 00 10.
void putU16(std::string& s, std::size_t at, std::size_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// The 86-byte fixed part comes first, with the UTF-16 strings appended after it.
std::string login71(const std::string& user, const std::string& password) {
    std::string record(86, '\0');
    std::string data;
    // Each pair holds the text's offset from the start of the record and its length in UTF-16
    // units. For a user "sa", the host "raw" sits at 86 with length 3 and the user at 92 with
    // length 2.
    auto field = [&](std::size_t pairAt, const std::string& text) {
        putU16(record, pairAt, 86 + data.size());
        putU16(record, pairAt + 2, text.size() / 2);
        data += text;
    };
    field(36, utf16("raw"));
    field(40, utf16(user));
    std::string scrambled = utf16(password);
    // Each byte of the password has its nibbles swapped and is then XORed with 0xA5, as LOGIN7
    // expects of passwords.
    for (char& c : scrambled) {
        const auto v = static_cast<unsigned char>(c);
        c = static_cast<char>((((v & 0x0F) << 4) | (v >> 4)) ^ 0xA5);
    }
    field(44, scrambled);
    field(48, utf16("raw"));
    record += data;
    const std::size_t length = record.size();
    record[0] = static_cast<char>(length & 0xFF);
    record[1] = static_cast<char>(length >> 8);
    // TDS version 7.1, stored as 0x71000001 little-endian.
    const unsigned char version[] = {0x01, 0x00, 0x00, 0x71};
    record.replace(4, 4, reinterpret_cast<const char*>(version), 4);
    // Asks for 4096-byte packets.
    putU16(record, 8, 4096);
    return record;
}

}  // namespace rawtds
