#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PgResult.h"

namespace db {

// A table written to by target queries: its quoted name and primary key,
// looked up once per connection.
struct PgTableInfo {
    std::string name;             // relation name as the catalogue holds it
    std::string quotedName;       // "schema"."table"
    std::vector<int> keyAttnums;  // attribute numbers of the primary key, in key order
};

// Owns one libpq connection; the target connection's working part.
class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection() noexcept;
    PgConnection(PgConnection&& other) noexcept;
    PgConnection& operator=(PgConnection&& other) noexcept;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Opens a connection with client encoding UTF8; throws ConnectError.
    void open(const std::string& host, const std::string& port, const std::string& user,
              const std::string& password, const std::string& database);
    void close() noexcept;
    bool isOpen() const { return conn_ != nullptr; }
    PGconn* get() const { return conn_; }

    // Runs a text as one simple-protocol batch; throws DbError unless it succeeded.
    PgResult exec(const std::string& sql);
    PgResult execParams(const std::string& sql, const std::vector<const char*>& values);
    // Throws DbError with the result's (or the connection's) message.
    [[noreturn]] void fail(const PgResult& result) const;
    [[noreturn]] void failConnection() const;
    void check(const PgResult& result) const;

    const PgTableInfo& table(unsigned int oid);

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
    // A COPY FROM STDIN left open after its first batch, so that `owner` may send
    // later batches into the same statement (addBatchToOpenCopy). It ends, and its
    // rows are stored, at collectDeferred() or the next statement; a failure then
    // is SpannedCopyError when it held more than one batch.
    void keepCopyOpen(const void* owner);
    bool copyOpenFor(const void* owner) const { return owner && openCopyOwner_ == owner; }
    void addBatchToOpenCopy() { ++copyBatches_; }
    // The owner goes away: the COPY stays open until it is ended as above.
    void disownOpenCopy(const void* owner);
    // Aborts the open COPY with `reason`; none of its rows is stored.
    void abortOpenCopy(const char* reason) noexcept;
    // True when the server has sent something while a COPY is open: during COPY
    // FROM STDIN that is, in practice, its refusal.
    bool serverSpokeDuringCopy() const;
    void collectDeferred();

    static std::string quoteIdentifier(const std::string& name);

private:
    enum class CopyState { None, Open, Ended };

    // Sends a COPY TO and waits until its rows start; throws DbError.
    void startCopyOut(const std::string& sql);
    // The error of a failed result, as fail() throws it.
    std::string messageOf(const PgResult& result) const;

    PGconn* conn_ = nullptr;
    CopyState copy_ = CopyState::None;
    const void* openCopyOwner_ = nullptr;
    int copyBatches_ = 0;
    std::unordered_map<unsigned int, PgTableInfo> tables_;
};

}  // namespace db
