#pragma once

#include <string>

namespace engine {

struct RunContext;

// The target statements of one table in one transaction: emptying, rows,
// sequence and triggers take effect together or not at all, and the table
// costs one commit. The texts go in front of or after the table's own
// statements, so opening and committing cost no round trip of their own.
class TableTransaction {
public:
    explicit TableTransaction(RunContext& ctx) : ctx_(ctx) {}
    ~TableTransaction() { rollback(); }
    TableTransaction(const TableTransaction&) = delete;
    TableTransaction& operator=(const TableTransaction&) = delete;

    bool isOpen() const { return open_; }
    // The opening text, to be sent ahead of the table's first statements.
    std::string begin();
    // ";commit;" when open, else nothing, to be sent after the last statements;
    // call committed() once they were executed.
    std::string commit() const { return open_ ? ";commit;" : ""; }
    void committed() { open_ = false; }
    // Commits what was done so far and goes on in a new transaction (before
    // another connection must see the rows).
    void commitSoFar();
    // Commits when open, for a run that stops: what the table did so far stays
    // (a transaction a failed statement aborted is rolled back by it). Errors
    // are ignored like rollback()'s.
    void keepWhatWasDone() noexcept;
    // Rolls back when open; a lost connection rolls back by itself, so errors
    // are ignored (the table's own error is the one to report).
    void rollback() noexcept;

private:
    RunContext& ctx_;
    bool open_ = false;
};

}  // namespace engine
