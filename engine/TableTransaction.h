#pragma once

#include <string>

namespace engine {

struct RunContext;

// The target statements of one table in one transaction: triggers, emptying,
// rows, sequence and triggers again cost one commit. The texts go in front of
// or after the table's own statements, so opening and committing cost no round
// trip of their own.
//
// A failure before the rows rolls everything back (the table is as it was). From
// the rows on, a failure keeps what the rows stored, as a copy without the
// transaction would: what came after them is rolled back to a savepoint and the
// rest committed.
class TableTransaction {
public:
    explicit TableTransaction(RunContext& ctx) : ctx_(ctx) {}
    ~TableTransaction() { endAfterFailure(); }
    TableTransaction(const TableTransaction&) = delete;
    TableTransaction& operator=(const TableTransaction&) = delete;

    bool isOpen() const { return open_; }
    // The opening text, to be sent ahead of the table's first statements.
    std::string begin();
    // From here on a failure keeps what is stored.
    void rowsBegin() { keep_ = open_; }
    // The savepoint after the rows, to be sent ahead of the statements after them.
    std::string rowsStored();
    // ";commit;" when open, else nothing, to be sent after the last statements;
    // call committed() once they were executed.
    std::string commit() const { return open_ ? ";commit;" : ""; }
    void committed() { open_ = keep_ = saved_ = false; }
    // Commits what was done so far and goes on in a new transaction (before
    // another connection must see the rows).
    void commitSoFar();
    // Rolls back whatever the transaction did.
    void rollback() noexcept;
    // After a failure or a stop: rolls back, or keeps the rows (see above). A
    // transaction a failed statement aborted is rolled back by the commit too;
    // errors are ignored: a lost connection rolls back by itself, and the
    // table's own error is the one to report.
    void endAfterFailure() noexcept;

private:
    bool send(const char* text) noexcept;

    RunContext& ctx_;
    bool open_ = false;
    bool keep_ = false;   // a failure keeps the rows
    bool saved_ = false;  // the savepoint after the rows was sent
};

}  // namespace engine
