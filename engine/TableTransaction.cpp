#include "TableTransaction.h"

#include <exception>

#include "RunContext.h"
#include "db/TargetConnection.h"

namespace engine {

std::string TableTransaction::begin() {
    open_ = true;
    keep_ = saved_ = false;
    // Deferred constraints checked at each statement, as without the transaction:
    // a row they refuse is refused by its own COPY, not by the commit.
    return "begin;set constraints all immediate;";
}

std::string TableTransaction::rowsStored() {
    if (!open_) return {};
    saved_ = true;
    return "savepoint rows_stored;";
}

void TableTransaction::commitSoFar() {
    if (!open_) return;
    ctx_.conTarget->execute("commit;begin;");
    // The rows are committed now: nothing before this point can be undone.
    saved_ = false;
}

void TableTransaction::rollback() noexcept {
    if (!open_) return;
    committed();
    send("rollback;");
}

void TableTransaction::endAfterFailure() noexcept {
    if (!open_) return;
    if (!keep_) {
        rollback();
        return;
    }
    const bool saved = saved_;
    committed();
    // Should that fail (the savepoint never made), nothing is kept.
    if (!send(saved ? "rollback to savepoint rows_stored;commit;" : "commit;")) send("rollback;");
}

bool TableTransaction::send(const char* text) noexcept {
    try {
        ctx_.conTarget->execute(text);
        return true;
    } catch (const std::exception&) {
        return false;  // see endAfterFailure()
    }
}

}  // namespace engine
