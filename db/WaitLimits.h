#pragma once

#include <atomic>

namespace db {

// A server that sends nothing for this long (10 minutes) is taken as gone.
inline constexpr int kDefaultSilenceSeconds = 600;

// How long a statement may wait for its server, and what ends a wait early. The
// connections also ask the system to probe an idle link (TCP keepalives), so a
// link that dropped without a reset ends a wait as a lost connection.
struct WaitLimits {
    // No byte from the server for this many seconds gives the statement up and
    // closes the connection (ServerSilent); 0 waits for ever.
    int silenceSeconds = kDefaultSilenceSeconds;
    // When set (by another thread or a signal handler), a wait that goes on for
    // about a second more is ended: the statement is cancelled where the server
    // still answers, the connection closed where it does not, and WaitStopped is
    // raised, all within about three seconds. May be null.
    const std::atomic<bool>* stopRequested = nullptr;
};

}  // namespace db
