#include "TargetRunLock.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// The tool's own advisory-lock key ("LIR2ORBT" as a number), so other
// applications' advisory locks on the database do not get in the way.
constexpr std::uint64_t kLockKey = 5497015196215034452ull;

// "0100007F:1F90"-style addresses of /proc/net/tcp and tcp6 for a client
// address and port; empty when the address cannot be read.
std::vector<std::string> procAddresses(const std::string& address, int port) {
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", port);
    auto words = [](const unsigned char* bytes, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, bytes + 4 * i, 4);
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", word);
            text += hex;
        }
        return text;
    };
    std::vector<std::string> forms;
    unsigned char v4[4];
    unsigned char v6[16];
    if (inet_pton(AF_INET, address.c_str(), v4) == 1) {
        forms.push_back(words(v4, 1) + portText);
        unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(mapped + 12, v4, 4);
        forms.push_back(words(mapped, 4) + portText);
    } else if (inet_pton(AF_INET6, address.c_str(), v6) == 1) {
        forms.push_back(words(v6, 4) + portText);
    }
    return forms;
}

// Whether this host has a socket bound to the client's address and port, and
// whether it is still connected. A process killed with its connection open
// leaves at most a closing socket (FIN_WAIT, TIME_WAIT) behind.
RunLockHolder::Client clientSocketState(const std::string& address, int port) {
    const std::vector<std::string> forms = procAddresses(address, port);
    if (forms.empty()) return RunLockHolder::Client::Unknown;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            for (const std::string& form : forms) {
                if (local == form && state == "01") return RunLockHolder::Client::Alive;
            }
        }
    }
    return RunLockHolder::Client::Gone;
}

}  // namespace

std::string RunLockHolder::describe() const {
    return "地址 " + (address.empty() ? std::string("本机套接字") : address) + "（进程 " +
           std::to_string(pid) + "，自 " + since + " 起连接）";
}

TargetRunLock::TargetRunLock(db::TargetConnection& connection) : connection_(connection) {
    tryAgain();
}

bool TargetRunLock::tryAgain() {
    if (held_) return true;
    db::TargetQuery query(connection_);
    query.setText("select pg_try_advisory_lock(" + std::to_string(static_cast<int64_t>(kLockKey)) +
                  ") as locked");
    query.open();
    held_ = query.fieldByName("locked").boolValue();
    return held_;
}

RunLockHolder TargetRunLock::holder() {
    RunLockHolder holder;
    db::TargetQuery query(connection_);
    // A one-number advisory key shows in pg_locks as its high and low halves.
    query.setText(
        "select a.pid, coalesce(host(a.client_addr), '') as address, "
        "coalesce(a.client_port, 0) as port, "
        "to_char(a.backend_start, 'YYYY-MM-DD HH24:MI:SS') as since, "
        "coalesce(host(a.client_addr) = host(inet_client_addr()), false) as same_host "
        "from pg_locks l join pg_stat_activity a on a.pid = l.pid "
        "where l.locktype = 'advisory' and l.granted and l.objsubid = 1 "
        "and l.database = (select oid from pg_database where datname = current_database()) "
        "and l.classid = '" +
        std::to_string(kLockKey >> 32) + "'::oid and l.objid = '" +
        std::to_string(kLockKey & 0xffffffffu) + "'::oid and a.pid <> pg_backend_pid() limit 1");
    query.open();
    if (query.eof()) return holder;
    holder.found = true;
    holder.pid = static_cast<int>(query.asInteger("pid"));
    const std::string address = query.asText("address");
    const int port = static_cast<int>(query.asInteger("port"));
    holder.since = query.asText("since");
    if (!address.empty()) {
        holder.address = (address.find(':') != std::string::npos ? "[" + address + "]" : address) +
                         ":" + std::to_string(port);
    }
    if (!address.empty() && query.fieldByName("same_host").boolValue())
        holder.client = clientSocketState(address, port);
    return holder;
}

TargetRunLock::~TargetRunLock() noexcept {
    if (!held_) return;
    try {
        connection_.execute("select pg_advisory_unlock(" +
                            std::to_string(static_cast<int64_t>(kLockKey)) + ");");
    } catch (const std::exception&) {
        // A connection that is gone has released the lock already.
    }
}

}  // namespace engine
