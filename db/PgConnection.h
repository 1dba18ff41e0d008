#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CopyStream.h"
#include "PgResult.h"
#include "WaitLimits.h"

namespace db {

// A table written to by target queries: its quoted name and primary key,
// looked up once per connection.
struct PgTableInfo {
    std::string name;             // relation name as the catalogue holds it
    std::string quotedName;       // "schema"."table"
    std::vector<int> keyAttnums;  // attribute numbers of the primary key, in key order
};

// Owns one libpq connection; the target connection's working part. The
// connection is non-blocking underneath: every wait for the server polls its
// socket within the WaitLimits, so no read or write waits for ever.
class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection() noexcept;
    PgConnection(PgConnection&& other) noexcept;
    PgConnection& operator=(PgConnection&& other) noexcept;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Opens a connection with client encoding UTF8 and TCP keepalives; throws
    // ConnectError.
    void open(const std::string& host, const std::string& port, const std::string& user,
              const std::string& password, const std::string& database);
    void close() noexcept;
    bool isOpen() const { return conn_ != nullptr; }
    PGconn* get() const { return conn_; }

    void setWaitLimits(const WaitLimits& limits) { limits_ = limits; }
    const WaitLimits& waitLimits() const { return limits_; }

    // COPY FROM STDIN in pieces, each waiting within the limits: the statement
    // (throws DbError unless the server is ready for data), the data, the end.
    void startCopyIn(const std::string& sql);
    void putCopyData(std::string_view data);
    // Ends the COPY (nullptr) or aborts it with `reason`; its outcome is read by
    // nextResult().
    void putCopyEnd(const char* reason);
    // The next result of the command under way; empty once its results ended.
    PgResult nextResult();
    // Drops every result still due; gives up quietly when the server does not
    // answer within the limits.
    void discardResults() noexcept;

    // Runs a text as one simple-protocol batch; throws DbError unless it succeeded.
    PgResult exec(const std::string& sql);
    PgResult execParams(const std::string& sql, const std::vector<const char*>& values);
    // Throws DbError with the result's (or the connection's) message.
    [[noreturn]] void fail(const PgResult& result) const;
    [[noreturn]] void failConnection() const;
    void check(const PgResult& result) const;

    const PgTableInfo& table(unsigned int oid);
    // Tells table() what it would look up, from a caller that read it already.
    void knowTable(unsigned int oid, const std::string& schema, const std::string& name,
                   std::vector<int> keyAttnums);

    // "copy ... to stdout": every row to `onRow`, without its line end.
    void copyOut(const std::string& sql, const std::function<void(std::string_view row)>& onRow);
    // The same for any COPY TO: each data message as the server sent it.
    void copyOutData(const std::string& sql,
                     const std::function<void(std::string_view data)>& onData);

    // copyOutData for two statements at once, `first` on `a` and `second` on
    // `b`, so that two server processes produce the rows; each data message
    // goes to onData with the number (0 or 1) of its statement, whichever
    // comes first. Throws DbError with the first failure, after both ended.
    static void copyOutTogether(
        PgConnection& a, const std::string& first, PgConnection& b, const std::string& second,
        const std::function<void(int stream, std::string_view data)>& onData);

    // A COPY ended without waiting for its outcome: the server loads the rows
    // while the client goes on. The next statement on the connection, or
    // collectDeferred(), takes the outcome first and throws DbError with the
    // server's text if the COPY failed.
    void deferCopyOutcome();
    // Starts a COPY FROM STDIN (as startCopyIn) that stays open after its first
    // batch, so that later batches go into the same statement while the stream
    // lives. It ends, and its rows are stored, at collectDeferred() or the next
    // statement; a failure then is SpannedCopyError when it held more than one
    // batch.
    CopyStream startOpenCopy(const std::string& sql);
    void collectDeferred();

    static std::string quoteIdentifier(const std::string& name);

private:
    friend class CopyStream;
    enum class CopyState { None, Open, Ended };

    using Clock = std::chrono::steady_clock;

    // Sends a COPY TO and waits until its rows start; throws DbError.
    void startCopyOut(const std::string& sql);
    // Sends a statement (with parameters when given) and everything libpq
    // buffered; a new command for the stop handling.
    void send(const std::string& sql, const std::vector<const char*>* values);
    // PQexec's result: the last one, or the first COPY or failure.
    PgResult finishCommand();
    // Sends libpq's buffered output, waiting within the limits.
    void flushOutput();
    // One COPY TO data message (length > 0), -1 at its end, -2 on failure.
    int nextCopyData(char** buffer);
    // Waits until the socket is ready for `events`, within the limits; reads
    // what arrived. Throws ServerSilent, WaitStopped or DbError.
    void await(short events);
    // The stop handling of a wait that goes on: cancel after a second, give up
    // two seconds later.
    void checkStop();
    // Gives the connection up: closed, and every later call raises `error`'s kind
    // with its text.
    [[noreturn]] void giveUp(bool stopped, const std::string& text);
    // giveUp without raising; an empty text keeps an earlier reason.
    void abandon(bool stopped, const std::string& text) noexcept;
    [[noreturn]] void raiseLost() const;
    // Throws WaitStopped when `result` is the server's answer to a cancel this
    // connection sent for a stop request.
    void raiseIfCancelledForStop(const PgResult& result) const;
    std::string serverName() const;
    // For the CopyStream of `serial`, see there.
    bool copyOpenFor(std::uint64_t serial) const {
        return serial && copy_ == CopyState::Open && openCopySerial_ == serial;
    }
    void addBatchToOpenCopy() { ++copyBatches_; }
    void releaseOpenCopy(std::uint64_t serial) noexcept;
    void abortOpenCopy(const char* reason) noexcept;
    bool serverSpokeDuringCopy() const;
    // The error of a failed result, as fail() throws it.
    std::string messageOf(const PgResult& result) const;

    PGconn* conn_ = nullptr;
    WaitLimits limits_;
    std::string host_, port_;
    // Why the connection was given up; empty while it was not.
    std::string lost_;
    bool lostByStop_ = false;
    // The stop handling of the command under way.
    std::optional<Clock::time_point> stopNoticed_, cancelSent_;
    CopyState copy_ = CopyState::None;
    // The stream that holds the open COPY, 0 when none does; the last one given.
    std::uint64_t openCopySerial_ = 0, lastCopySerial_ = 0;
    int copyBatches_ = 0;
    std::unordered_map<unsigned int, PgTableInfo> tables_;
};

}  // namespace db
