/*
 * Wraps one libpq connection in non-blocking mode and drives every wait itself, so that a stop
 * request or a silence limit can end any statement. A statement goes through send(), then
 * finishCommand() or nextResult(), then check(). Meanwhile await() polls the socket a second at a
 * time, and checkStop() escalates from a cancel request to closing the connection. A COPY FROM may
 * be left open or have its outcome deferred (copy_, copyBatches_), and collectDeferred() ends and
 * judges it before the next statement, so exec, execParams, startCopyIn and startCopyOut all call
 * it first. Once a wait is given up, lost_ keeps the reason, and failConnection() raises it again
 * for later calls.
 */
#include "PgConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "CopyRefusal.h"
#include "DbError.h"

namespace db {

namespace {

// Cuts trailing newlines and spaces so that the text reads and compares as one line. A null text
// gives an empty string.
std::string trimmedMessage(const char* text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Server notices (NOTICE, WARNING of scripts) are not errors and not shown.
void ignoreNotice(void*, const char*) {}

}  // namespace

// Doubles each double quote inside the name and wraps the result in double quotes: a"b becomes
// "a""b". Every other character passes unchanged, so the name keeps its exact case.
std::string PgConnection::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

PgConnection::~PgConnection() noexcept { close(); }

// Leaves the moved-from connection closed, with no open or deferred COPY. lastCopySerial_ is
// copied rather than reset.
PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      limits_(other.limits_),
      host_(std::move(other.host_)),
      port_(std::move(other.port_)),
      lost_(std::exchange(other.lost_, {})),
      lostByStop_(other.lostByStop_),
      copy_(std::exchange(other.copy_, CopyState::None)),
      openCopySerial_(std::exchange(other.openCopySerial_, 0)),
      lastCopySerial_(other.lastCopySerial_),
      copyBatches_(std::exchange(other.copyBatches_, 0)),
      tables_(std::move(other.tables_)) {}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
    if (this != &other) {
        close();
        conn_ = std::exchange(other.conn_, nullptr);
        limits_ = other.limits_;
        host_ = std::move(other.host_);
        port_ = std::move(other.port_);
        lost_ = std::exchange(other.lost_, {});
        lostByStop_ = other.lostByStop_;
        copy_ = std::exchange(other.copy_, CopyState::None);
        openCopySerial_ = std::exchange(other.openCopySerial_, 0);
        // The larger of the two, so that no serial handed out by either object is reused here, and
        // a stream still holding an old serial never matches a new COPY.
        lastCopySerial_ = std::max(lastCopySerial_, other.lastCopySerial_);
        copyBatches_ = std::exchange(other.copyBatches_, 0);
        tables_ = std::move(other.tables_);
    }
    return *this;
}

// Connects in blocking mode, then switches to non-blocking so that every later wait runs through
// await(). The key and value arrays are parallel, and the password is appended only when given.
// Session options fix ISO dates, hex bytea output and no statement time-out. On any failure, the
// half-open PGconn is finished before ConnectError carries libpq's text.
void PgConnection::open(const std::string& host, const std::string& port, const std::string& user,
                        const std::string& password, const std::string& database) {
    close();
    host_ = host;
    port_ = port;
    // No statement time-out: a large table or script may run as long as it needs
    // while the server answers; the wait limits bound only a silent server.
    // Keepalives probe an idle link after a minute, so a link that dropped
    // without a reset ends a wait within two more.
    std::vector<const char*> keys = {"host",
                                     "port",
                                     "user",
                                     "dbname",
                                     "client_encoding",
                                     "connect_timeout",
                                     "keepalives",
                                     "keepalives_idle",
                                     "keepalives_interval",
                                     "keepalives_count",
                                     "options",
                                     "fallback_application_name"};
    std::vector<const char*> values = {
        host.c_str(),
        port.c_str(),
        user.c_str(),
        database.c_str(),
        "UTF8",
        "15",
        "1",
        "60",
        "10",
        "6",
        "-c statement_timeout=0 -c DateStyle=ISO,YMD -c bytea_output=hex",
        "lir2orbit"};
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    // Null entries end both lists. The last argument, 0, makes dbname a plain database name, never
    // a connection string.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (conn == nullptr) throw ConnectError("out of memory opening a PostgreSQL connection");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = trimmedMessage(PQerrorMessage(conn));
        PQfinish(conn);
        throw ConnectError(message);
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    if (PQsetnonblocking(conn, 1) != 0) {
        std::string message = trimmedMessage(PQerrorMessage(conn));
        PQfinish(conn);
        throw ConnectError(message);
    }
    conn_ = conn;
}

// Resets every piece of per-connection state, including the recorded loss and the cached tables,
// so a reopened connection starts fresh.
void PgConnection::close() noexcept {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    lost_.clear();
    lostByStop_ = false;
    copy_ = CopyState::None;
    openCopySerial_ = 0;
    copyBatches_ = 0;
    tables_.clear();
}

// Always throws. A recorded loss comes first, as WaitStopped or ServerSilent; otherwise libpq's
// current error text is used, or a not-open message when there is no connection.
void PgConnection::failConnection() const {
    if (!lost_.empty()) raiseLost();
    throw DbError(conn_ ? trimmedMessage(PQerrorMessage(conn_))
                        : "the target connection is not open");
}

void PgConnection::raiseLost() const {
    if (lostByStop_) throw WaitStopped(lost_);
    throw ServerSilent(lost_);
}

std::string PgConnection::serverName() const { return host_ + ":" + port_; }

// Closes without reading anything further and forgets every COPY and table. A new text replaces
// the recorded reason. An empty text keeps a reason already recorded, or stores a default message
// naming host:port when there is none.
void PgConnection::abandon(bool stopped, const std::string& text) noexcept {
    // Nothing more is read from this server: a later statement would wait again.
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    copy_ = CopyState::None;
    openCopySerial_ = 0;
    copyBatches_ = 0;
    tables_.clear();
    if (!text.empty() || lost_.empty()) {
        lost_ = text.empty() ? "目标数据库服务器 " + serverName() + " 的连接已断开。" : text;
        lostByStop_ = stopped;
    }
}

void PgConnection::giveUp(bool stopped, const std::string& text) {
    abandon(stopped, text);
    raiseLost();
}

// Escalates across calls. The first call that sees the stop only notes the time. A call at least a
// second later sends a cancel request on a detached thread, which owns and frees the PGcancel. Two
// seconds after that, if the statement is still running, the connection is given up as stopped.
// For example, a stop seen at t=0 leads to a cancel at t≥1 s and a close at t≥3 s, as await()
// polls. send() clears both times for each statement.
void PgConnection::checkStop() {
    if (!limits_.stopRequested || !limits_.stopRequested->load(std::memory_order_relaxed)) return;
    const Clock::time_point now = Clock::now();
    if (!stopNoticed_) stopNoticed_ = now;
    if (!cancelSent_) {
        if (now - *stopNoticed_ < std::chrono::seconds(1)) return;
        // The cancel request goes over a connection of its own and waits for the
        // server to close it: a server that does not answer must not hold the run.
        if (PGcancel* cancel = PQgetCancel(conn_)) {
            std::thread([cancel] {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
            }).detach();
        }
        cancelSent_ = now;
        return;
    }
    if (now - *cancelSent_ >= std::chrono::seconds(2)) {
        giveUp(true, "目标数据库服务器 " + serverName() + " 在中止请求后没有应答，连接已断开。");
    }
}

// Returns after the socket has been ready once, with any input fed to libpq; callers loop until
// libpq has what they need. POLLIN is always watched, even while waiting to write, so data the
// server sends meanwhile is consumed. The silence limit counts from the start of this call, so a
// server that keeps sending, however slowly, is never given up.
void PgConnection::await(short events) {
    if (!conn_) failConnection();
    const Clock::time_point start = Clock::now();
    for (;;) {
        checkStop();
        pollfd socket{PQsocket(conn_), static_cast<short>(events | POLLIN), 0};
        // A second at most, so that a stop request is seen while the server is silent.
        const int ready = ::poll(&socket, 1, 1000);
        if (ready > 0) {
            if ((socket.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(conn_))
                failConnection();
            return;
        }
        // EINTR only starts another round of the loop.
        if (ready < 0 && errno != EINTR)
            throw DbError("waiting for the target server: " + std::string(std::strerror(errno)));
        const int silence = limits_.silenceSeconds;
        if (silence > 0 && Clock::now() - start >= std::chrono::seconds(silence)) {
            giveUp(false, "目标数据库服务器 " + serverName() + " 已 " + std::to_string(silence) +
                              " 秒没有应答，连接已断开。");
        }
    }
}

// PQflush returns 1 while data is still queued. Each round waits until the socket can take more,
// then tries again; 0 means everything was sent, and −1 raises.
void PgConnection::flushOutput() {
    for (;;) {
        const int pending = PQflush(conn_);
        if (pending == 0) return;
        if (pending < 0) failConnection();
        await(POLLOUT);
    }
}

// Clears the stop timers so that a stop is measured against this statement alone. Without values,
// the text may hold several statements. With values, it must be a single statement whose
// parameters go as text, with types the server infers (null types, lengths and formats).
void PgConnection::send(const std::string& sql, const std::vector<const char*>* values) {
    if (!conn_) failConnection();
    stopNoticed_.reset();
    cancelSent_.reset();
    const int sent = values
                         ? PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values->size()),
                                             nullptr, values->data(), nullptr, nullptr, 0)
                         : PQsendQuery(conn_, sql.c_str());
    if (!sent) failConnection();
    flushOutput();
}

// Waits until libpq can hand over a result without blocking. An empty PgResult means the command
// has no more results.
PgResult PgConnection::nextResult() {
    if (!conn_) failConnection();
    while (PQisBusy(conn_)) await(0);
    return PgResult(PQgetResult(conn_));
}

// Reads and drops whatever remains of the current command so the connection takes a statement
// again. A COPY FROM the server started is ended with an error reason, and a COPY TO is drained.
// Errors end the draining quietly, since this function must not throw.
void PgConnection::discardResults() noexcept {
    try {
        while (conn_) {
            PgResult result = nextResult();
            if (!result) return;
            if (result.status() == PGRES_COPY_IN) {
                putCopyEnd("no COPY data from this command");
            } else if (result.status() == PGRES_COPY_OUT) {
                char* buffer = nullptr;
                while (nextCopyData(&buffer) > 0) PQfreemem(buffer);
            }
        }
    } catch (const std::exception&) {
        // Given up within the limits: the connection is closed.
    }
}

// Keeps the last result, but stops at a COPY result, whose data must be exchanged before more
// results come, and also stops once the connection has gone bad. For a multi-statement text, the
// server stops at the first error, which then becomes the last result.
PgResult PgConnection::finishCommand() {
    PgResult last;
    while (PgResult result = nextResult()) {
        const ExecStatusType status = result.status();
        last = std::move(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
            PQstatus(conn_) == CONNECTION_BAD)
            break;
    }
    return last;
}

// In async mode, PQgetCopyData returns 0 while no complete row is buffered; that case waits for
// input and retries. A positive value is a row length in a buffer the caller frees with PQfreemem;
// −1 ends the COPY, and −2 is an error.
int PgConnection::nextCopyData(char** buffer) {
    for (;;) {
        const int length = PQgetCopyData(conn_, buffer, 1);
        if (length != 0) return length;
        await(0);
    }
}

// A deferred COPY is judged first, because no statement can be sent while one is in progress. Any
// result other than COPY_IN is raised through fail().
void PgConnection::startCopyIn(const std::string& sql) {
    collectDeferred();
    send(sql, nullptr);
    PgResult start = finishCommand();
    if (!start || start.status() != PGRES_COPY_IN) fail(start);
}

// In non-blocking mode, PQputCopyData returns 0 when libpq's buffer is full. That case waits for
// the socket, flushes and retries the same piece, so nothing is queued twice.
void PgConnection::putCopyData(std::string_view data) {
    for (;;) {
        const int queued = PQputCopyData(conn_, data.data(), static_cast<int>(data.size()));
        // Sent before the next piece, as a blocking connection would: libpq's
        // buffer must not grow with a table the server takes in more slowly.
        if (queued == 1) return flushOutput();
        if (queued < 0) failConnection();
        await(POLLOUT);
        if (PQflush(conn_) < 0) failConnection();
    }
}

// A non-null reason makes the server fail the COPY with that text and store none of its rows; null
// ends it normally. A full buffer is handled as in putCopyData(), and the final flush makes sure
// the server sees the end before any result is awaited.
void PgConnection::putCopyEnd(const char* reason) {
    for (;;) {
        const int queued = PQputCopyEnd(conn_, reason);
        if (queued == 1) break;
        if (queued < 0) failConnection();
        await(POLLOUT);
        if (PQflush(conn_) < 0) failConnection();
    }
    flushOutput();
}

// Prefers the result's own error text. A result without one falls back to the connection's current
// error text.
std::string PgConnection::messageOf(const PgResult& result) const {
    std::string message = result.errorMessage();
    if (message.empty()) message = trimmedMessage(PQerrorMessage(conn_));
    return message;
}

// No result means the connection itself failed. A cancel this connection sent becomes WaitStopped.
// Anything else becomes a DbError carrying the SQLSTATE and the statement position the server
// named.
void PgConnection::fail(const PgResult& result) const {
    if (!result) failConnection();
    raiseIfCancelledForStop(result);
    DbError error(messageOf(result), 0, result.sqlState());
    error.setPosition(result.statementPosition());
    throw error;
}

// cancelSent_ is cleared by each send(), so only a cancel sent for the current statement counts.
void PgConnection::raiseIfCancelledForStop(const PgResult& result) const {
    // query_canceled after our own cancel request: the stop, not a failure.
    if (cancelSent_ && result && result.sqlState() == "57014") {
        throw WaitStopped("目标数据库服务器 " + serverName() + " 的语句已按中止请求取消：" +
                          messageOf(result));
    }
}

// Any other status, whether an error or a COPY state, is raised through fail().
void PgConnection::check(const PgResult& result) const {
    if (!result) failConnection();
    switch (result.status()) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
            return;
        default:
            fail(result);
    }
}

// For a COPY the caller has already ended: collectDeferred() sends nothing more and only reads and
// judges the result. Counting one batch lets a refusal there become a RowRefused.
void PgConnection::deferCopyOutcome() {
    copy_ = CopyState::Ended;
    copyBatches_ = 1;
}

// Each open COPY gets a new serial, so a CopyStream left over from an earlier COPY never matches
// this one. copyBatches_ starts at one; with more than one, a failure becomes SpannedCopyError.
CopyStream PgConnection::startOpenCopy(const std::string& sql) {
    startCopyIn(sql);
    copy_ = CopyState::Open;
    openCopySerial_ = ++lastCopySerial_;
    copyBatches_ = 1;
    return CopyStream(*this, openCopySerial_);
}

// Only forgets which stream owns the COPY. copy_ stays Open, so the COPY goes on until
// collectDeferred() ends it and stores its rows. A stale serial changes nothing.
void PgConnection::releaseOpenCopy(std::uint64_t serial) noexcept {
    if (openCopySerial_ == serial) openCopySerial_ = 0;
}

// State is cleared before the end is sent, so no later statement tries to end this COPY again,
// even if sending throws. The server's error answer to the reason is then read and dropped.
void PgConnection::abortOpenCopy(const char* reason) noexcept {
    if (copy_ != CopyState::Open) return;
    copy_ = CopyState::None;
    openCopySerial_ = 0;
    copyBatches_ = 0;
    try {
        putCopyEnd(reason);
    } catch (const std::exception&) {
        return;  // given up within the limits: the connection is closed
    }
    discardResults();
}

// A zero-timeout poll. A readable socket means the server has sent something mid-COPY; nothing is
// consumed, so the message stays for collectDeferred() to read.
bool PgConnection::serverSpokeDuringCopy() const {
    if (copy_ != CopyState::Open) return false;
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    return poll(&socket, 1, 0) > 0;
}

// State is reset before anything is sent or read, so a throw leaves no COPY pending. The end
// result decides the outcome. Success returns; a cancel this connection sent becomes WaitStopped.
// A failure over several batches becomes SpannedCopyError; for example, three batches and a
// constraint error store none of their rows. A one-batch failure naming a row becomes RowRefused,
// and anything else goes through fail().
void PgConnection::collectDeferred() {
    if (copy_ == CopyState::None) return;
    if (!conn_) {
        copy_ = CopyState::None;
        failConnection();
    }
    if (copy_ == CopyState::Open) {
        openCopySerial_ = 0;
        copy_ = CopyState::None;
        putCopyEnd(nullptr);
    }
    copy_ = CopyState::None;
    const int batches = std::exchange(copyBatches_, 0);
    PgResult end = nextResult();
    discardResults();
    if (end && end.status() == PGRES_COMMAND_OK) return;
    raiseIfCancelledForStop(end);
    // These typed errors are raised only while the connection is still usable; a broken one falls
    // through to fail() and libpq's text.
    if (end && batches > 1 && PQstatus(conn_) == CONNECTION_OK)
        throw SpannedCopyError(messageOf(end), 0, end.sqlState());
    if (end && PQstatus(conn_) == CONNECTION_OK) {
        if (std::optional<RowRefused> refused = rowRefusalOf(end.get(), messageOf(end)))
            throw *refused;
    }
    fail(end);
}

// A client-side COPY FROM in the text is refused with an error reason, and any COPY TO output is
// thrown away, so the connection is never left mid-COPY. The last result is then checked and
// returned.
PgResult PgConnection::exec(const std::string& sql) {
    if (!conn_) failConnection();
    collectDeferred();
    send(sql, nullptr);
    PgResult result = finishCommand();
    if (result && result.status() == PGRES_COPY_IN) {
        // A batch that starts a COPY from the client has no data to send here.
        putCopyEnd("no COPY data from this command");
        while (PgResult r = nextResult()) result = std::move(r);
    } else if (result && result.status() == PGRES_COPY_OUT) {
        char* buffer = nullptr;
        while (nextCopyData(&buffer) > 0) PQfreemem(buffer);
        while (PgResult r = nextResult()) result = std::move(r);
    }
    check(result);
    return result;
}

// A single parameterised statement. Each value is text, and a null pointer means SQL NULL.
PgResult PgConnection::execParams(const std::string& sql, const std::vector<const char*>& values) {
    if (!conn_) failConnection();
    collectDeferred();
    send(sql, &values);
    PgResult result = finishCommand();
    check(result);
    return result;
}

// In text format, each piece libpq hands over is one row ending in a newline. The newline is cut,
// and a row without one passes unchanged.
void PgConnection::copyOut(const std::string& sql,
                           const std::function<void(std::string_view row)>& onRow) {
    copyOutData(sql, [&](std::string_view row) {
        if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
        onRow(row);
    });
}

// A callback that throws does not stop the reading, and later data is freed unseen. Its exception
// is rethrown only after the COPY's own result is checked, so a server error or a read error (−2)
// is reported first.
void PgConnection::copyOutData(const std::string& sql,
                               const std::function<void(std::string_view data)>& onData) {
    startCopyOut(sql);
    char* buffer = nullptr;
    int length = 0;
    std::exception_ptr failure;
    while ((length = nextCopyData(&buffer)) > 0) {
        if (!failure) {
            try {
                onData(std::string_view(buffer, static_cast<size_t>(length)));
            } catch (...) {
                // The rows must still be drained before the connection takes a statement.
                failure = std::current_exception();
            }
        }
        PQfreemem(buffer);
    }
    PgResult end = nextResult();
    discardResults();
    if (length == -2) failConnection();
    check(end);
    if (failure) std::rethrow_exception(failure);
}

// Uses nextResult() rather than finishCommand(), so the first result must be COPY_OUT. Anything
// else is drained; check() raises a server error, and a statement that succeeded without a COPY
// still throws.
void PgConnection::startCopyOut(const std::string& sql) {
    if (!conn_) failConnection();
    collectDeferred();
    send(sql, nullptr);
    PgResult start = nextResult();
    if (start && start.status() == PGRES_COPY_OUT) return;
    discardResults();
    check(start);
    throw DbError("not a COPY TO statement: " + sql);
}

// Reads two COPY TO streams on two connections side by side, passing each piece to onData with 0
// for a and 1 for b. If b's COPY cannot start, a's COPY is drained before the error propagates.
// The loop runs until both streams have ended. The first failure from a callback, a server error
// or a broken connection is kept and raised after both are drained, while a stop or a silence ends
// the wait at once and closes any stream still running.
void PgConnection::copyOutTogether(
    PgConnection& a, const std::string& first, PgConnection& b, const std::string& second,
    const std::function<void(int stream, std::string_view data)>& onData) {
    a.startCopyOut(first);
    try {
        b.startCopyOut(second);
    } catch (...) {
        try {
            char* buffer = nullptr;
            while (a.nextCopyData(&buffer) > 0) PQfreemem(buffer);
        } catch (const std::exception&) {
            // Given up within the limits; the first failure is the one to report.
        }
        a.discardResults();
        throw;
    }
    PgConnection* streams[2] = {&a, &b};
    bool ended[2] = {false, false};
    std::exception_ptr failure;
    // A wait given up on one stream leaves the other mid-COPY: it is closed too.
    auto closeUnended = [&] {
        for (int s = 0; s < 2; ++s) {
            if (!ended[s] && streams[s]->conn_) streams[s]->abandon(streams[s]->lostByStop_, {});
        }
    };
    Clock::time_point lastByte = Clock::now();
    while (!ended[0] || !ended[1]) {
        bool waiting = true;
        for (int s = 0; s < 2; ++s) {
            if (ended[s]) continue;
            PGconn* conn = streams[s]->conn_;
            // A stream's complete messages first, then the other's: few polls.
            for (int taken = 0; taken < 256; ++taken) {
                char* buffer = nullptr;
                const int length = PQgetCopyData(conn, &buffer, 1);
                if (length > 0) {
                    waiting = false;
                    if (!failure) {
                        try {
                            onData(s, std::string_view(buffer, static_cast<size_t>(length)));
                        } catch (...) {
                            // Both COPYs must still be drained before the connections
                            // take a statement.
                            failure = std::current_exception();
                        }
                    }
                    PQfreemem(buffer);
                    continue;
                }
                // 0 means nothing complete is buffered for this stream yet, so the loop moves to
                // the other. −1 (end) or −2 (error) marks the stream ended and checks its final
                // result, keeping any failure for later.
                if (length == 0) break;
                waiting = false;
                ended[s] = true;
                try {
                    PgResult end = streams[s]->nextResult();
                    streams[s]->discardResults();
                    if (length == -2) streams[s]->failConnection();
                    streams[s]->check(end);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
                break;
            }
        }
        // Polling happens only when neither stream gave anything. lastByte measures silence across
        // both.
        if (!waiting) {
            lastByte = Clock::now();
            continue;
        }
        pollfd sockets[2];
        int streamOf[2];
        nfds_t count = 0;
        for (int s = 0; s < 2; ++s) {
            if (ended[s]) continue;
            streamOf[count] = s;
            sockets[count++] = pollfd{PQsocket(streams[s]->conn_), POLLIN, 0};
        }
        // A second at most, so that a stop request is seen while both are silent.
        const int ready = ::poll(sockets, count, 1000);
        if (ready > 0) {
            lastByte = Clock::now();
            for (nfds_t i = 0; i < count; ++i) {
                const int s = streamOf[i];
                // A stream whose socket is ready but whose input libpq cannot take is ended as
                // failed; the other stream keeps running.
                if (sockets[i].revents == 0 || PQconsumeInput(streams[s]->conn_)) continue;
                ended[s] = true;
                streams[s]->discardResults();
                if (!failure) {
                    try {
                        streams[s]->failConnection();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
            }
            continue;
        }
        try {
            for (int s = 0; s < 2; ++s) {
                if (!ended[s]) streams[s]->checkStop();
            }
            // a's silence limit applies to both streams, counted from the last byte from either.
            // Giving up closes a, and closeUnended() then closes b if it is still running.
            const int silence = a.limits_.silenceSeconds;
            if (silence > 0 && Clock::now() - lastByte >= std::chrono::seconds(silence)) {
                a.giveUp(false, "目标数据库服务器 " + a.serverName() + " 已 " +
                                    std::to_string(silence) + " 秒没有应答，连接已断开。");
            }
        } catch (...) {
            closeUnended();
            throw;
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Registers a table that is already known, so table() does not query the catalogue for it. An
// entry with the same oid is replaced, and close() forgets all entries.
void PgConnection::knowTable(unsigned int oid, const std::string& schema, const std::string& name,
                             std::vector<int> keyAttnums) {
    PgTableInfo info;
    info.name = name;
    info.quotedName = quoteIdentifier(schema) + "." + quoteIdentifier(name);
    info.keyAttnums = std::move(keyAttnums);
    tables_[oid] = std::move(info);
}

// Cached per oid until the connection closes. The lookup runs through exec(), so a deferred COPY
// is judged first and may raise here. No row for the oid throws. A table without a primary key
// gets a null aggregate, which PQgetvalue returns as an empty string, so keyAttnums stays empty.
const PgTableInfo& PgConnection::table(unsigned int oid) {
    auto found = tables_.find(oid);
    if (found != tables_.end()) return found->second;
    std::string id = std::to_string(oid);
    // Names and primary key in one round trip (the key as "attnum,attnum,...").
    PgResult names = exec(
        "select n.nspname, c.relname, (select string_agg(k.attnum::text, ',' order by k.n) from "
        "pg_index i, unnest(i.indkey) with ordinality as k(attnum, n) where i.indrelid = c.oid "
        "and i.indisprimary) from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "where c.oid = " +
        id);
    if (PQntuples(names.get()) != 1) throw DbError("table with oid " + id + " not found");
    PgTableInfo info;
    info.name = PQgetvalue(names.get(), 0, 1);
    info.quotedName =
        quoteIdentifier(PQgetvalue(names.get(), 0, 0)) + "." + quoteIdentifier(info.name);
    const std::string key = PQgetvalue(names.get(), 0, 2);
    // Splits on commas: "1,3" gives keyAttnums {1, 3}, and an empty string gives none.
    for (size_t at = 0; at < key.size();) {
        size_t comma = key.find(',', at);
        if (comma == std::string::npos) comma = key.size();
        info.keyAttnums.push_back(std::stoi(key.substr(at, comma - at)));
        at = comma + 1;
    }
    return tables_.emplace(oid, std::move(info)).first->second;
}

}  // namespace db
