// A SQL batch's statements, one by one, each undone alone when it fails in a transaction.
#include <optional>
#include <regex>

#include "tds-testserver/BatchSplitter.h"
#include "tds-testserver/Session.h"
#include "tds-testserver/SqlRewriter.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {
namespace {

// Matches "set" followed by whitespace at the start, ignoring case; for example, "SET NOCOUNT ON"
// matches and "settle" does not.
bool isSetStatement(const std::string& s) {
    static const std::regex pattern(R"(^\s*set\s)", std::regex_constants::icase);
    return std::regex_search(s, pattern);
}

}  // namespace

void Session::runBatch(const std::string& payload) {
    const std::string_view text = requestBody(payload, "SQL batch");
    // UTF-16 text must have an even number of bytes.
    if (text.size() % 2 != 0) throw ProtocolError("SQL batch text has an odd number of bytes");
    std::string sql;
    try {
        sql = fromUtf16_.convert(text);
    } catch (const std::exception&) {
        throw ProtocolError("SQL batch text is not UTF-16");
    }

    // Reset only after the text is decoded, so each batch starts without a pending attention.
    attention_ = false;
    runStatements(sql);
    // A single DONE attention covers the whole batch.
    if (attention_) tokens_.done(done_status::Attention, 0);
    tokens_.endReply();
}

bool Session::runStatements(const std::string& sql) {
    for (const std::string& statement : BatchSplitter::split(sql))
        if (!runStatement(statement) || attention_) return false;
    return true;
}

std::string Session::rewrite(const std::string& statement) {
    // The current transaction count is copied into values_ so the rewriter sees it.
    values_.tranCount = tranCount_;
    std::string sql = SqlRewriter::rewrite(statement, values_);
    ensureCatalogue(sql);
    return sql;
}

void Session::ensureCatalogue(const std::string& postgres) {
    // The catalogue is set up at most once per connection, and only when the rewritten SQL needs
    // it.
    if (catalogue_ || !SqlRewriter::needsCatalogue(postgres)) return;
    pg_->exec(SqlRewriter::catalogueSetupSql());
    catalogue_ = true;
    // Records whether the catalogue was made while a transaction was open.
    catalogueInTransaction_ = tranCount_ > 0;
}

bool Session::runStatement(const std::string& statement) {
    try {
        if (transactionStatement(statement)) return true;
        // With implicit transactions on, any statement other than SET opens a transaction when
        // none is open.
        if (implicitTransactions_ && tranCount_ == 0 && !isSetStatement(statement))
            beginTransaction(0);
    } catch (const SqlError& e) {
        values_.error = e.number();
        sendError(e, 0);
        return false;
    }
    // Inside a transaction a failing statement is undone alone, as on SQL
    // Server; PostgreSQL would otherwise refuse everything up to the rollback.
    const bool guarded = tranCount_ > 0;
    try {
        if (guarded) pg_->exec("savepoint tds_statement");
    } catch (const SqlError& e) {
        sendError(e, 0);
        return false;
    }
    const bool ok = runStatementBody(statement);
    if (guarded) {
        try {
            // Releases the savepoint on success and rolls back to it on failure or attention. If
            // the release fails, a rollback is tried, and only a failed rollback reports an error.
            pg_->exec(ok && !attention_ ? "release savepoint tds_statement"
                                        : "rollback to savepoint tds_statement");
        } catch (const SqlError&) {
            try {
                pg_->exec("rollback to savepoint tds_statement");
            } catch (const SqlError& e) {
                sendError(e, 0);
                return false;
            }
        }
    }
    return ok;
}

bool Session::runStatementBody(const std::string& statement) {
    try {
        // SET statements are answered with a DONE and never reach PostgreSQL.
        if (isSetStatement(statement)) {
            // Session options (textsize, nocount, ...) have no PostgreSQL counterpart here.
            values_.rowCount = 0;
            tokens_.done(done_status::Final, 0);
            return true;
        }
        // Takes a bracketed name or a single token; for example, "use [my db]" captures "[my db]",
        // which useDatabase then strips.
        static const std::regex use(R"(^\s*use\s+(\[[^\]]+\]|\S+)\s*$)",
                                    std::regex_constants::icase);
        std::smatch m;
        if (std::regex_match(statement, m, use)) {
            useDatabase(m[1]);
            return true;
        }
        if (std::optional<IfExists> block = BatchSplitter::parseIfExists(statement)) {
            // The condition is rewritten and wrapped in select exists(...). The body runs when the
            // result differs from negated, so for IF NOT EXISTS it runs when nothing is found.
            PgResult found = pg_->exec("select exists(" + rewrite(block->condition) + ")");
            const bool exists = found.value(0, 0) == "t";
            if (exists != block->negated)
                for (const std::string& inner : BatchSplitter::split(block->body))
                    if (!runStatement(inner)) return false;
            return true;
        }
        // Statements the server answers itself come before the rewritten PostgreSQL query.
        if (std::optional<CommandOutcome> outcome = commands_.tryRun(statement)) {
            sendOutcome(*outcome);
            return !outcome->trailingError;
        }
        return runQuery(rewrite(statement));
    } catch (const SqlError& e) {
        values_.error = e.number();
        sendError(e, 0);
        return false;
    }
}

}  // namespace tdsserver
