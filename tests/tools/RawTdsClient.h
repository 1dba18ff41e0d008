#pragma once
#include <cstdint>
#include <string>

// A TDS client at the byte level for the end-to-end tests: what it sends is
// built by hand and what it reads is kept as the server sent it.
namespace rawtds {

class RawClient {
public:
    explicit RawClient(int port);
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    void send(const std::string& bytes);
    // True when the server closes the connection within timeoutMs (data it
    // sends before closing is read and dropped).
    bool closedByServer(int timeoutMs);
    // Reads one packet's payload; last tells whether it ended its message.
    std::string readPacket(bool& last);
    // The rest of the current reply message.
    std::string reply();

private:
    void readExact(char* data, std::size_t n);
    int fd_ = -1;
};

// A TCP connection to 127.0.0.1:port (close-on-exec); -1 when it is refused.
int connectLoopback(int port);

// One packet of the given type holding the whole payload.
std::string packet(std::uint8_t type, const std::string& payload);
std::string utf16(const std::string& ascii);
// Writes v little-endian at s[at], s[at + 1].
void putU16(std::string& s, std::size_t at, std::size_t v);
// A TDS 7.1 LOGIN7 record (no batch headers to deal with afterwards).
std::string login71(const std::string& user, const std::string& password);

}  // namespace rawtds
