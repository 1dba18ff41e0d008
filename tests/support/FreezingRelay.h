#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace support {

// A TCP relay on a free port of 127.0.0.1 in front of a server, for tests of a
// server that stops answering. It forwards both ways until it freezes; from then
// on it forwards nothing and keeps every connection open, as a frozen server (or
// a link that dropped without a reset) would, and holds new connections the same
// way. It freezes on freeze() or at the first client chunk that holds the bytes
// given to freezeOn() (that chunk is held back too). Its own thread does the work.
class FreezingRelay {
public:
    explicit FreezingRelay(int serverPort);
    ~FreezingRelay();
    FreezingRelay(const FreezingRelay&) = delete;
    FreezingRelay& operator=(const FreezingRelay&) = delete;

    int port() const noexcept { return port_; }

    void freezeOn(const std::string& clientBytes);
    void freeze();
    // Waits until frozen, at most `seconds`; false when it did not freeze.
    bool waitUntilFrozen(int seconds);
    // Closes every connection it held and forwards again for new ones.
    void thaw();
    // Forwards again on the connections it held, the held-back chunk first.
    void resume();

private:
    void run();
    void wake();

    int serverPort_;
    int port_ = 0;
    int listen_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::mutex mutex_;
    std::condition_variable frozenChanged_;
    bool frozen_ = false;
    bool thawRequested_ = false;
    bool resumeRequested_ = false;
    bool stopping_ = false;
    std::string trigger_;
    std::thread thread_;
};

// An ASCII text as SQL Server clients send statements: UTF-16LE.
std::string utf16le(const std::string& ascii);

}  // namespace support
