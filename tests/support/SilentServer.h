#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace support {

// A server that never answers: it listens on a loopback port, accepts every
// connection and holds it without sending a byte until release() (or its end)
// closes them, so a client's login waits for as long as the test wants.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("SilentServer: cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~SilentServer() {
        stop_ = true;
        thread_.join();
        release();
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string port() const { return std::to_string(port_); }

    // Connections accepted so far.
    int accepted() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(accepted_.size() + released_);
    }
    // Waits until `count` connections were accepted.
    bool waitForAccepted(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(
            lock, limit, [&] { return static_cast<int>(accepted_.size() + released_) >= count; });
    }
    // Connections accepted and still held unanswered.
    int held() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(accepted_.size());
    }
    // Closes the held connections: their clients see the end at once.
    void release() {
        std::lock_guard lock(mutex_);
        for (int fd : accepted_) ::close(fd);
        released_ += static_cast<int>(accepted_.size());
        accepted_.clear();
    }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            accepted_.push_back(fd);
            changed_.notify_all();
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> accepted_;
    int released_ = 0;
};

}  // namespace support
