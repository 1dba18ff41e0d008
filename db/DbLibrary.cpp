#include "DbLibrary.h"

#include <sybdb.h>
#include <sybfront.h>

#include <cstdlib>
#include <mutex>

#include "DbError.h"
#include "core/Cp936.h"

namespace db {

namespace {

thread_local TdsMessages* loginMessages = nullptr;

TdsSession* sessionOf(DBPROCESS* dbproc) {
    return dbproc ? reinterpret_cast<TdsSession*>(dbgetuserdata(dbproc)) : nullptr;
}

TdsMessages* messagesOf(DBPROCESS* dbproc) {
    if (TdsSession* session = sessionOf(dbproc)) return session;
    return loginMessages;
}

bool stopRequested(const TdsSession* session) {
    return session && session->stopRequested &&
           session->stopRequested->load(std::memory_order_relaxed);
}

// Asked by db-lib after each second a read or write has waited.
int checkStop(void* dbproc) {
    return stopRequested(sessionOf(static_cast<DBPROCESS*>(dbproc))) ? TRUE : FALSE;
}

// A stop was requested: end the wait. db-lib then reports SYBETIME, and onError
// closes the connection.
int endWait(void*) { return INT_CANCEL; }

// Texts arrive in the client character set, GB18030.
std::string decodeText(const char* text) {
    return text ? core::fromCp936Lossy(text) : std::string();
}

int onMessage(DBPROCESS* dbproc, DBINT number, int, int severity, char* text, char*, char*, int) {
    TdsMessages* messages = messagesOf(dbproc);
    if (!messages) return 0;
    if (severity > 10) {
        messages->errors.push_back({static_cast<int>(number), decodeText(text)});
    } else {
        messages->infos.push_back(decodeText(text));
    }
    return 0;
}

int onError(DBPROCESS* dbproc, int, int dberr, int, char* dberrstr, char* oserrstr) {
    if (dberr == SYBETIME) {
        // A wait ended: the time-out without a byte, or a stop request. The server
        // may never answer; the connection is closed rather than waited on again.
        if (TdsSession* session = sessionOf(dbproc)) {
            session->gaveUp =
                stopRequested(session) ? TdsSession::GaveUp::Stopped : TdsSession::GaveUp::Silent;
        }
    }
    // SYBESMSG only points at the server's messages, which onMessage has collected.
    if (dberr != SYBESMSG) {
        if (TdsMessages* messages = messagesOf(dbproc)) {
            std::string text = decodeText(dberrstr);
            if (oserrstr && *oserrstr) text += " (" + decodeText(oserrstr) + ")";
            messages->errors.push_back({dberr, std::move(text)});
        }
    }
    // Never INT_EXIT (db-lib's default would end the process): the caller raises.
    return INT_CANCEL;
}

}  // namespace

void DbLibrary::ignoreEnvironmentOverrides() {
    // db-lib reads these at every login and lets them win over the server, port
    // and protocol version the caller gave: a TDSPORT left in a shell would send
    // the run to another server without a word.
    for (const char* name : {"TDSPORT", "TDSHOST", "TDSVER", "TDSQUERY", "DSQUERY"}) {
        if (std::getenv(name)) ::unsetenv(name);
    }
}

void DbLibrary::initialize() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ignoreEnvironmentOverrides();
        ok = dbinit() == SUCCEED;
        if (!ok) return;
        dberrhandle(onError);
        dbmsghandle(onMessage);
        dbsetlogintime(15);
        dbsettime(0);
    });
    if (!ok) throw ConnectError("FreeTDS db-lib could not be initialised");
}

void DbLibrary::attach(DBPROCESS* dbproc, TdsSession& session, int silenceSeconds) {
    dbsetuserdata(dbproc, reinterpret_cast<BYTE*>(&session));
    if (silenceSeconds > 0) {
        dbsetopt(dbproc, DBSETTIME, std::to_string(silenceSeconds).c_str(), 0);
    } else {
        dbclropt(dbproc, DBSETTIME, nullptr);
    }
    dbsetinterrupt(dbproc, checkStop, endWait);
}

DbLibrary::LoginScope::LoginScope(TdsMessages& messages) : previous_(loginMessages) {
    loginMessages = &messages;
}

DbLibrary::LoginScope::~LoginScope() noexcept { loginMessages = previous_; }

}  // namespace db
