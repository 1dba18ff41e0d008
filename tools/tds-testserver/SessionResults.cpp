// A statement's results as TDS tokens: rows, counts and errors.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "tds-testserver/CopyRowReader.h"
#include "tds-testserver/Session.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {
namespace {

// A SELECT that COPY takes as it stands: no locking clause, no INTO, one statement.
bool copyableSelect(const std::string& sql) {
    // Works on a lowercased copy and needs "select " after leading whitespace. Any semicolon
    // rejects the text, as does "into" or "for" after a space, tab or newline. For example,
    // "SELECT a FROM t FOR UPDATE" gives false and "select a from t" gives true.
    std::string text = sql;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text.compare(start, 7, "select ") != 0) return false;
    for (const char* word : {";", " into ", " for ", "\tinto", "\tfor", "\ninto", "\nfor"}) {
        if (text.find(word) != std::string::npos) return false;
    }
    return true;
}

}  // namespace

// Starts the SELECT as COPY OUT and decodes each binary row with CopyRowReader, encoding its
// fields by the column plans. Column metadata is written lazily before the first row.
bool Session::runCopyQuery(const std::string& sql, const std::vector<ColumnPlan>& columns) {
    std::optional<SqlError> failure;
    std::uint64_t rows = 0;
    bool described = false;
    try {
        // When COPY cannot start, the data loop is skipped and the error ends the query.
        pg_->sendCopyOut(sql);
    } catch (const SqlError& e) {
        failure = e;
    }
    CopyRowReader reader(columns.size());
    std::string_view data;
    while (!failure && pg_->nextCopyData(data)) {
        try {
            // Keeps taking rows from the current chunk of COPY data until the reader reports none
            // left in it.
            while (reader.next(data)) {
                if (!described) {
                    tokens_.columnMetadata(columns);
                    described = true;
                }
                // row_ is a member buffer reused for every row.
                row_.clear();
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    if (reader.isNull(c))
                        encoder_.appendNull(row_, columns[c]);
                    else
                        encoder_.appendBinary(row_, columns[c], reader.field(c));
                }
                tokens_.rowToken();
                writer_.bytes(row_);
                ++rows;
            }
        } catch (const SqlError& e) {
            failure = e;
        }
        // An encoding error or an attention seen while rows were written cancels the COPY and
        // drains it, so the connection is ready for the next command.
        if (failure || attention_) {
            pg_->cancelAndDrain();
            break;
        }
    }
    // The closing result is read only when COPY ran to its end; errors PostgreSQL reports after
    // the data show up here.
    if (!failure && !attention_) {
        PgResult end = pg_->copyResult();
        try {
            end.check();
        } catch (const SqlError& e) {
            failure = e;
        }
    }
    // A result with no rows still gets column metadata, so the client learns the columns.
    if (!failure && !attention_ && !described) tokens_.columnMetadata(columns);
    return endQuery(failure, rows, done_status::Count, rows);
}

// Prepares the statement only to learn its columns, then picks binary transfer when every column
// allows it. Simple SELECTs go through COPY; everything else streams one row per result.
bool Session::runQuery(const std::string& sql) {
    pg_->prepare(sql);
    std::vector<ColumnPlan> columns;
    {
        PgResult description = pg_->describePrepared();
        // Statements that return no rows leave columns empty.
        if (description.columns() > 0) columns = planColumns(description, *pg_);
    }
    // Binary values spare PostgreSQL its output functions and us the parsing.
    const bool binary = ValueEncoder::binaryReadable(columns);
    if (binary && copyableSelect(sql)) return runCopyQuery(sql, columns);
    pg_->sendStreaming(sql, binary);
    std::uint64_t rows = 0;
    bool described = false;
    std::optional<SqlError> failure;
    std::uint16_t status = done_status::Final;
    std::uint64_t count = 0;
    // Every result is read until none remain, even after a failure, so the connection is left
    // idle.
    while (PgResult result = pg_->nextResult()) {
        const int s = result.status();
        if (s == PGRES_SINGLE_TUPLE) {
            // After a failure or an attention, the remaining rows are read but not sent.
            if (failure || attention_) continue;
            if (!described) {
                tokens_.columnMetadata(columns);
                described = true;
            }
            row_.clear();
            try {
                // In single-row mode each result holds exactly one row, so row index 0 is always
                // used.
                for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
                    if (result.isNull(0, c))
                        encoder_.appendNull(row_, columns[c]);
                    else if (binary)
                        encoder_.appendBinary(row_, columns[c], result.view(0, c));
                    else
                        encoder_.append(row_, columns[c], result.view(0, c));
                }
            } catch (const SqlError& e) {
                failure = e;
                // The row that failed to encode is not sent, and the query is cancelled.
                pg_->cancelAndDrain();
                break;
            }
            tokens_.rowToken();
            writer_.bytes(row_);
            ++rows;
            if (attention_) {
                pg_->cancelAndDrain();
                break;
            }
        } else if (s == PGRES_TUPLES_OK) {
            // Column metadata for a SELECT that returned no rows.
            if (!described && !columns.empty()) {
                tokens_.columnMetadata(columns);
                described = true;
            }
            status = done_status::Count;
            count = rows;
        } else if (s == PGRES_COMMAND_OK) {
            // PQcmdTuples gives the affected count as text, empty for commands without one; for
            // example, "UPDATE 3" gives "3" and a count of 3.
            const std::string affected = PQcmdTuples(result.get());
            if (!affected.empty()) {
                status = done_status::Count;
                count = std::stoull(affected);
            }
        } else if (result.failed() && !failure) {
            try {
                result.check();
            } catch (const SqlError& e) {
                failure = e;
            }
        }
    }
    return endQuery(failure, rows, status, count);
}

// Stores the error number and row count in values_, which rewrite hands to SqlRewriter for later
// statements.
bool Session::endQuery(const std::optional<SqlError>& failure, std::uint64_t rows,
                       std::uint16_t status, std::uint64_t count) {
    if (failure) {
        values_.error = failure->number();
        // On failure, the row count is the number of rows sent before the error.
        values_.rowCount = rows;
        sendError(*failure, rows);
        return false;
    }
    values_.error = 0;
    values_.rowCount = count;
    // No DONE after an attention: the caller sends the single DONE attention for the whole
    // request.
    if (!attention_) tokens_.done(status, count);
    return true;
}

void Session::sendOutcome(const CommandOutcome& outcome) {
    for (const std::string& info : outcome.infos) tokens_.info(0, 0, info);
    if (!outcome.columns.empty()) {
        tokens_.columnMetadata(outcome.columns);
        for (const auto& values : outcome.rows) {
            row_.clear();
            for (std::size_t c = 0; c < outcome.columns.size(); ++c) {
                // An empty optional becomes NULL.
                if (values[c])
                    encoder_.append(row_, outcome.columns[c], *values[c]);
                else
                    encoder_.appendNull(row_, outcome.columns[c]);
            }
            tokens_.rowToken();
            writer_.bytes(row_);
        }
    }
    // A trailing error comes after any rows, at severity 16, and ends with DONE error and a count
    // of 0.
    if (outcome.trailingError) {
        tokens_.error(outcome.trailingError->first, 16, outcome.trailingError->second);
        tokens_.done(done_status::Error, 0);
        return;
    }
    tokens_.done(outcome.columns.empty() ? done_status::Final : done_status::Count,
                 outcome.columns.empty() ? 0 : outcome.rows.size());
}

void Session::sendError(const SqlError& error, std::uint64_t rows) {
    tokens_.error(error.number(), 16, error.what());
    // The Count bit is set only when rows were already sent; for example, 5 rows give Error|Count
    // with 5.
    tokens_.done(done_status::Error | (rows ? done_status::Count : 0), rows);
}

}  // namespace tdsserver
