#pragma once

#include <string>

namespace db {
class TargetConnection;
}

namespace engine {

// Who holds the run lock of a target, as the server sees it.
struct RunLockHolder {
    bool found = false;
    int pid = 0;
    std::string address;  // "host:port" of its client; empty for a local socket
    std::string since;    // when its session began
    // Whether its client is still there. Known only when the client is on this
    // host (it reaches the server from the address this run does): a killed
    // process has no open socket left, while the server may take a while to end
    // its session and so release the lock.
    enum class Client { Alive, Gone, Unknown } client = Client::Unknown;

    // "地址 host:port（进程 pid，自 since 起连接）"
    std::string describe() const;
};

// One run per target at a time: a session advisory lock of PostgreSQL, taken on
// the run's target connection and held until released or the connection ends (a
// killed run frees it). Advisory locks belong to a database, so the lock is that
// of the account set. Borrows the connection, which must outlive the lock.
class TargetRunLock {
public:
    // Tries once, without waiting. Throws DbError when the statement fails.
    explicit TargetRunLock(db::TargetConnection& connection);
    ~TargetRunLock() noexcept;
    TargetRunLock(const TargetRunLock&) = delete;
    TargetRunLock& operator=(const TargetRunLock&) = delete;

    // false: another run holds the target.
    bool held() const { return held_; }
    // Tries once more; returns held().
    bool tryAgain();
    // The session holding the lock (found false when nobody does).
    RunLockHolder holder();

private:
    db::TargetConnection& connection_;
    bool held_ = false;
};

}  // namespace engine
