// Transactions, from transaction manager requests and from statements, counted as SQL Server nests
// them.
#include <regex>
#include <string>

#include "tds-testserver/AsciiText.h"
#include "tds-testserver/Session.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {
namespace {

// The clause added after "begin" for a requested isolation level. Levels 4 and 5 both give
// serializable, and any other value, 0 included, gives an empty clause so the backend keeps its
// default isolation.
const char* isolationSql(int level) {
    switch (level) {
        case 1:
            return " isolation level read uncommitted";
        case 2:
            return " isolation level read committed";
        case 3:
            return " isolation level repeatable read";
        case 4:
        case 5:
            return " isolation level serializable";
        default:
            return "";
    }
}

}  // namespace

// Parses a transaction manager request: a two-byte type, then fields that depend on the type. A
// body that ends early, or a name that runs past the end, throws ProtocolError; that error is not
// caught here, so the reply is left unended. A SqlError from the work is sent as an error, and the
// reply is still ended.
void Session::runTransactionRequest(const std::string& payload) {
    const std::string_view body = requestBody(payload, "transaction manager request");
    std::size_t at = 0;
    auto byte = [&]() -> int {
        if (at >= body.size()) throw ProtocolError("transaction manager request cut short");
        return static_cast<unsigned char>(body[at++]);
    };
    // A name is a one-byte character count followed by two bytes per character; it is checked
    // against the end of the body and skipped unread.
    auto skipName = [&] {
        const int chars = byte();
        if (at + std::size_t(chars) * 2 > body.size())
            throw ProtocolError("transaction name overruns the request");
        at += std::size_t(chars) * 2;
    };
    const int type = byte() | byte() << 8;
    attention_ = false;
    try {
        switch (type) {
            case 5: {  // begin: isolation level, name
                const int isolation = byte();
                skipName();
                beginTransaction(isolation);
                break;
            }
            case 7:    // commit: name, flags (bit 0: begin a new one), [isolation, name]
            case 8: {  // rollback: likewise
                skipName();
                // The flags byte may be absent, which counts as 0, so no new transaction is
                // started.
                const int flags = at < body.size() ? byte() : 0;
                if (type == 7)
                    commitTransaction();
                else
                    rollbackTransaction();
                // With bit 0 set, the request goes on with an isolation level and a name, and a
                // new transaction opens right after the commit or rollback.
                if (flags & 1) {
                    const int isolation = byte();
                    skipName();
                    beginTransaction(isolation);
                }
                break;
            }
            case 9:
                skipName();
                // The savepoint always has one fixed name; the request's own name is skipped.
                if (tranCount_ == 0)
                    throw SqlError(628,
                                   "Cannot issue SAVE TRANSACTION when there is no active "
                                   "transaction.");
                pg_->exec("savepoint tds_saved");
                break;
            default:
                throw SqlError(8509, "Transaction manager request " + std::to_string(type) +
                                         " (distributed transactions) is not supported.");
        }
        // Reached only when the request ran without a SqlError.
        tokens_.done(done_status::Final, 0);
    } catch (const SqlError& e) {
        sendError(e, 0);
    }
    tokens_.endReply();
}

// Only the step from 0 to 1 opens a backend transaction and tells the client, with a fresh id. Two
// nested begins leave tranCount_ at 2 with a single "begin" sent.
void Session::beginTransaction(int isolationLevel) {
    if (tranCount_++ > 0) return;  // nested: only the outermost one counts
    pg_->exec(std::string("begin") + isolationSql(isolationLevel));
    tokens_.transactionChange(8, ++transactionId_);
}

// Decrements the nesting count and commits only when it reaches 0: from 2, one commit just leaves
// 1 and sends nothing.
void Session::commitTransaction() {
    if (tranCount_ == 0)
        throw SqlError(3902,
                       "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (--tranCount_ > 0) return;
    pg_->exec("commit");
    catalogueInTransaction_ = false;
    tokens_.transactionChange(9, transactionId_);
}

// Unlike commit, rollback drops every nesting level at once: from a count of 3 it goes straight to
// 0 with one "rollback".
void Session::rollbackTransaction() {
    if (tranCount_ == 0)
        throw SqlError(3903,
                       "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    tranCount_ = 0;
    pg_->exec("rollback");
    // A catalogue flag that was set inside the rolled-back transaction is undone with it.
    if (catalogueInTransaction_) catalogue_ = false;
    catalogueInTransaction_ = false;
    tokens_.transactionChange(10, transactionId_);
}

// Handles a statement that only steers transactions, answers it with a final done token and
// returns true; anything else returns false and is left to the caller. SqlErrors from commit or
// rollback propagate uncaught. Each pattern must match the whole statement, case-insensitively,
// and a trailing one-word name is accepted and ignored.
bool Session::transactionStatement(const std::string& statement) {
    using std::regex_constants::icase;
    static const std::regex begin(R"(^\s*begin\s+(tran|transaction)(\s+\S+)?\s*$)", icase);
    static const std::regex commit(R"(^\s*commit(\s+(tran|transaction|work))?(\s+\S+)?\s*$)",
                                   icase);
    static const std::regex rollback(R"(^\s*rollback(\s+(tran|transaction|work))?(\s+\S+)?\s*$)",
                                     icase);
    static const std::regex implicitOn(R"(^\s*set\s+implicit_transactions\s+on\s*$)", icase);
    static const std::regex implicitOff(R"(^\s*set\s+implicit_transactions\s+off\s*$)", icase);
    // What clients speaking TDS 7.1 send instead of transaction manager requests.
    static const std::regex ifOpen(
        R"(^\s*if\s+@@trancount\s*>\s*0\s+(commit|rollback)(?:\s+(?:tran|transaction|work))?)"
        R"((\s+begin\s+(?:tran|transaction))?\s*$)",
        icase);
    std::smatch m;
    // For "IF @@TRANCOUNT > 0 COMMIT TRAN BEGIN TRAN", the commit runs only when a transaction is
    // open, while the begin runs in either case because group 2 matched.
    if (std::regex_match(statement, m, ifOpen)) {
        if (tranCount_ > 0) {
            if (lowerAscii(m[1]) == "commit")
                commitTransaction();
            else
                rollbackTransaction();
        }
        // Level 0 adds no isolation clause.
        if (m[2].matched) beginTransaction(0);
    } else if (std::regex_match(statement, begin)) {
        beginTransaction(0);
    } else if (std::regex_match(statement, commit)) {
        commitTransaction();
    } else if (std::regex_match(statement, rollback)) {
        rollbackTransaction();
    } else if (std::regex_match(statement, implicitOn)) {
        implicitTransactions_ = true;
    } else if (std::regex_match(statement, implicitOff)) {
        implicitTransactions_ = false;
    } else {
        return false;
    }
    // These statements touch no rows.
    values_.rowCount = 0;
    tokens_.done(done_status::Final, 0);
    return true;
}

}  // namespace tdsserver
