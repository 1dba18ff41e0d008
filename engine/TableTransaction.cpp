#include "TableTransaction.h"

#include <exception>

#include "RunContext.h"
#include "db/TargetConnection.h"

namespace engine {

std::string TableTransaction::begin() {
    open_ = true;
    // Deferred constraints checked at each statement, as without the transaction:
    // a row they refuse is refused by its own COPY, not by the commit.
    return "begin;set constraints all immediate;";
}

void TableTransaction::commitSoFar() {
    if (open_) ctx_.conTarget->execute("commit;begin;");
}

void TableTransaction::keepWhatWasDone() noexcept {
    if (!open_) return;
    open_ = false;
    try {
        ctx_.conTarget->execute("commit;");
    } catch (const std::exception&) {
        // As in rollback(): the stop is what the run reports.
    }
}

void TableTransaction::rollback() noexcept {
    if (!open_) return;
    open_ = false;
    try {
        ctx_.conTarget->execute("rollback;");
    } catch (const std::exception&) {
        // Nothing more to undo: the server ends the transaction with the connection.
    }
}

}  // namespace engine
