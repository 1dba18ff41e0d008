#pragma once

#include <sybdb.h>
#include <sybfront.h>

#include <atomic>
#include <string>
#include <vector>

namespace db {

// What the server (or db-lib itself) reported during one command.
struct TdsMessages {
    struct Error {
        int number = 0;
        std::string text;
    };
    std::vector<Error> errors;       // severity above 10, and db-lib's own failures
    std::vector<std::string> infos;  // informational messages

    void clear() {
        errors.clear();
        infos.clear();
    }
};

// One connection's part in db-lib's handlers, attached to its DBPROCESS: its
// messages, the stop request its waits watch and why db-lib gave a wait up.
struct TdsSession : TdsMessages {
    enum class GaveUp { No, Stopped, Silent };

    const std::atomic<bool>* stopRequested = nullptr;
    // Set when db-lib ended a wait (its socket then closed): a stop request, or
    // no byte for the connection's time-out. Never cleared: the connection is dead.
    GaveUp gaveUp = GaveUp::No;
};

// The process-wide part of FreeTDS db-lib: initialised once (thread-safe) with a
// login time-out of 15 s, no command time-out, and message and error handlers that
// deliver into the TdsMessages attached to each DBPROCESS.
class DbLibrary {
public:
    static void initialize();

    // Removes the FreeTDS environment variables that would override the server,
    // port or protocol version of a login (TDSPORT, TDSHOST, TDSVER and the
    // default server names). Called by initialize() and before every login.
    static void ignoreEnvironmentOverrides();

    // Attaches `session` to a newly opened connection: its messages go there, and
    // while it waits for the server db-lib looks at the stop request every second
    // and ends the wait after `silenceSeconds` without a byte (0: never).
    static void attach(DBPROCESS* dbproc, TdsSession& session, int silenceSeconds);

    // Where messages of a login in progress on this thread go: the DBPROCESS that
    // would carry them does not exist yet.
    class LoginScope {
    public:
        explicit LoginScope(TdsMessages& messages);
        ~LoginScope() noexcept;
        LoginScope(const LoginScope&) = delete;
        LoginScope& operator=(const LoginScope&) = delete;

    private:
        TdsMessages* previous_;
    };
};

}  // namespace db
