#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WaitLimits.h"

namespace db {

struct BinaryField;

// The target side: PostgreSQL through libpq (client encoding UTF8, connect
// time-out, TCP keepalives, no statement time-out; a silent server and a stop
// request end a wait as WaitLimits says). Used by one thread at a time.
class TargetConnection {
public:
    TargetConnection();
    ~TargetConnection() noexcept;
    TargetConnection(const TargetConnection&) = delete;
    TargetConnection& operator=(const TargetConnection&) = delete;

    // Closes the connection if open, then opens it with a string made by
    // PgConnectionString. Throws ConnectError with the server's text. On success
    // runs the after-connect handler.
    void open(const std::string& connectionString);
    void close() noexcept;
    bool isOpen() const;
    const std::string& connectionString() const { return connectionString_; }

    void setAfterConnect(std::function<void()> handler) { afterConnect_ = std::move(handler); }

    // Bounds every later wait of this connection (and of its second one).
    void setWaitLimits(const WaitLimits& limits);
    const WaitLimits& waitLimits() const;

    // Target execute: the whole text (several statements separated by ";" allowed)
    // as one simple-protocol batch; results are released. Throws DbError with the
    // server's message and SQLSTATE.
    void execute(const std::string& sql);

    // Waits for a batch that a target query sent without waiting (see
    // TargetQuery::flushWithoutWaiting) and throws its failure, if any; does nothing
    // when none is outstanding. Afterwards the connection takes statements again.
    void settlePending();

    // Tells the connection the schema, name and primary key (attribute numbers,
    // in key order) of a table that target queries will write, so that writing
    // it asks the server for none of them.
    void knowTable(unsigned int oid, const std::string& schema, const std::string& name,
                   std::vector<int> keyAttnums);

    // Runs a "copy ... to stdout" statement and hands each row, in COPY's text format
    // without its line end, to `onRow`. Throws DbError with the server's text.
    void copyOut(const std::string& sql, const std::function<void(std::string_view row)>& onRow);
    // The same for "copy ... to stdout with (format binary)": each row's fields
    // (see BinaryCopyFrame.h), valid during the call.
    void copyOutBinary(const std::string& sql,
                       const std::function<void(const std::vector<BinaryField>& row)>& onRow);

    struct Impl;
    Impl& impl();

    // copyOutBinary for two statements at once, the second on a second
    // connection to the same database (opened on first use, kept until close()):
    // two server processes produce the rows. The rows of both go to `onRow` in
    // no set order. Throws DbError (ConnectError when the second connection
    // cannot be opened, before anything was read).
    void copyOutBinaryTogether(
        const std::string& first, const std::string& second,
        const std::function<void(const std::vector<BinaryField>& row)>& onRow);

private:
    std::unique_ptr<Impl> impl_;
    std::string connectionString_;
    std::function<void()> afterConnect_;
};

}  // namespace db
