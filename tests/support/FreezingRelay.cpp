/*
 * Relays TCP on loopback, on its own thread, between clients and a server on serverPort_, pairing
 * each accepted client with a new server connection and copying bytes both ways. When bytes set
 * with freezeOn show up in a client's traffic, that chunk is held back and the relay stops reading
 * until thaw closes every held connection or resume connects and forwards them. Control calls set
 * flags under mutex_ and write to a pipe to wake the thread's poll; thaw and resume then block
 * until the thread has acted. utf16le puts a zero byte after each input byte.
 */
#include "support/FreezingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace support {

namespace {

struct Pair {
    int client = -1;
    int server = -1;         // -1 for a connection accepted while frozen
    std::string clientTail;  // the end of what the client sent, to find the trigger across reads
    std::string heldBack;    // the client chunk that froze the relay
};

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        // A partial send moves on with the rest; an error or zero bytes gives up and reports
        // false.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Returns -1 when the connection fails, which the callers treat as having no server side.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void closePair(Pair& pair) {
    if (pair.client >= 0) ::close(pair.client);
    if (pair.server >= 0) ::close(pair.server);
    pair.client = pair.server = -1;
}

}  // namespace

FreezingRelay::FreezingRelay(int serverPort) : serverPort_(serverPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays zero, so the kernel picks a free port, which getsockname then reads back into
    // port_.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listen_);
        throw std::runtime_error("the relay cannot listen");
    }
    port_ = ntohs(address.sin_port);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("the relay cannot make a pipe");
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // The thread is started last, once the listening socket and the pipe exist.
    thread_ = std::thread([this] { run(); });
}

FreezingRelay::~FreezingRelay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The flag is set under the lock first, so the thread sees it when the wake byte makes poll
    // return.
    wake();
    thread_.join();
    ::close(listen_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void FreezingRelay::wake() {
    const char byte = 1;
    // One byte is enough because any readable data on the pipe ends the poll; the result is
    // ignored.
    [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
}

void FreezingRelay::freezeOn(const std::string& clientBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread copies trigger_ at the top of each loop, and this call does not wake it, so a new
    // trigger applies from the next time poll returns.
    trigger_ = clientBytes;
}

// Called from the relay thread when the trigger is found, as well as from outside; waitUntilFrozen
// waiters are notified.
void FreezingRelay::freeze() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frozen_ = true;
    }
    frozenChanged_.notify_all();
    wake();
}

bool FreezingRelay::waitUntilFrozen(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false when the relay is still not frozen after the given seconds.
    return frozenChanged_.wait_for(lock, std::chrono::seconds(seconds), [this] { return frozen_; });
}

void FreezingRelay::thaw() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thawRequested_ = true;
    }
    wake();
    // Done once the relay's thread has closed what it held.
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks until the relay thread clears the flag, so it must be called from another thread.
    frozenChanged_.wait(lock, [this] { return !thawRequested_; });
}

void FreezingRelay::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resumeRequested_ = true;
    }
    wake();
    std::unique_lock<std::mutex> lock(mutex_);
    frozenChanged_.wait(lock, [this] { return !resumeRequested_; });
}

void FreezingRelay::run() {
    std::vector<Pair> pairs;
    // One 64 KiB buffer serves both for draining the wake pipe and for relayed data.
    char buffer[65536];
    for (;;) {
        bool frozen;
        std::string trigger;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            if (thawRequested_) {
                // Thaw drops every pair along with its held chunk, so each client sees its
                // connection closed.
                for (Pair& pair : pairs) closePair(pair);
                pairs.clear();
                frozen_ = false;
                trigger_.clear();
                thawRequested_ = false;
                frozenChanged_.notify_all();
            }
            if (resumeRequested_) {
                for (Pair& pair : pairs) {
                    // Pairs accepted while frozen have no server yet and connect now; the held
                    // chunk is sent before anything else.
                    if (pair.server < 0) pair.server = connectTo(serverPort_);
                    if (pair.server < 0 ||
                        !writeAll(pair.server, pair.heldBack.data(), pair.heldBack.size())) {
                        closePair(pair);
                    }
                    pair.heldBack.clear();
                }
                // Drops the pairs that could not connect or send.
                std::erase_if(pairs, [](const Pair& pair) { return pair.client < 0; });
                frozen_ = false;
                trigger_.clear();
                resumeRequested_ = false;
                frozenChanged_.notify_all();
            }
            frozen = frozen_;
            trigger = trigger_;
        }
        // fds[0] is the wake pipe and fds[1] the listener; pair i's client is at 2 + 2i and its
        // server at 3 + 2i, so pair 1's server is fds[5]. While frozen only the first two are
        // polled, so no data is read.
        std::vector<pollfd> fds = {{wakeRead_, POLLIN, 0}, {listen_, POLLIN, 0}};
        if (!frozen) {
            for (const Pair& pair : pairs) {
                fds.push_back({pair.client, POLLIN, 0});
                fds.push_back({pair.server, POLLIN, 0});
            }
        }
        // No timeout: only data, a connection or a wake byte ends the wait.
        if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
        if (fds[0].revents) [[maybe_unused]]
            auto n = ::read(wakeRead_, buffer, sizeof buffer);
        if (fds[1].revents) {
            Pair pair;
            pair.client = ::accept(listen_, nullptr, nullptr);
            if (pair.client >= 0) {
                if (!frozen) pair.server = connectTo(serverPort_);
                if (!frozen && pair.server < 0) {
                    ::close(pair.client);
                } else {
                    pairs.push_back(pair);
                }
            }
            // The new pair has no entries in fds yet, so the loop polls again rather than index
            // past them.
            continue;  // the list of descriptors changed
        }
        if (frozen) continue;
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& pair = pairs[i];
            for (int side = 0; side < 2; ++side) {
                // A pair closed earlier in this round is skipped; closed pairs are removed only
                // after the loop, so indexes into fds stay in step.
                if (pair.client < 0 || !fds[2 + 2 * i + side].revents) continue;
                const int from = side == 0 ? pair.client : pair.server;
                const int to = side == 0 ? pair.server : pair.client;
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                // End of stream or an error on either side closes both ends of the pair.
                if (n <= 0) {
                    closePair(pair);
                    continue;
                }
                if (side == 0 && !trigger.empty()) {
                    // Prepending the saved tail finds a trigger split across reads: with trigger
                    // ABCD, one read ending in AB and the next starting with CD still match.
                    std::string seen =
                        pair.clientTail + std::string(buffer, static_cast<size_t>(n));
                    if (seen.find(trigger) != std::string::npos) {
                        // The whole chunk, bytes before the trigger included, is held back and
                        // none of it is forwarded.
                        pair.heldBack.assign(buffer, static_cast<size_t>(n));
                        freeze();
                        frozen = true;
                        // Leaves both loops, so data ready on other pairs waits until the relay is
                        // resumed or thawed.
                        break;
                    }
                    // Keeps at most the last trigger.size() bytes seen, enough to complete a match
                    // begun in this read.
                    pair.clientTail =
                        seen.substr(seen.size() - std::min(seen.size(), trigger.size()));
                }
                if (!writeAll(to, buffer, static_cast<size_t>(n))) closePair(pair);
            }
            if (frozen) break;
        }
        std::erase_if(pairs, [](const Pair& pair) { return pair.client < 0; });
    }
    // On stop, every connection still open is closed before the thread ends.
    for (Pair& pair : pairs) closePair(pair);
}

std::string utf16le(const std::string& ascii) {
    // For example, "AB" becomes the four bytes 'A', 0, 'B', 0.
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace support
