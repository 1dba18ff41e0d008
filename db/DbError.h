#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace db {

// Root of the data-access errors. what() is the server's (or the system's) own
// message text, which callers search (the restore and import dialogs look for
// "LDF" and "无法打开"); number is the SQL Server error number or 0, sqlState the
// PostgreSQL SQLSTATE or empty.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, int number = 0, std::string sqlState = {})
        : std::runtime_error(message), number_(number), sqlState_(std::move(sqlState)) {}
    int number() const { return number_; }
    const std::string& sqlState() const { return sqlState_; }
    // Where in the statement text the server found the error: the character
    // (not byte) from 1; 0 when it named no place.
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }

private:
    int number_;
    std::string sqlState_;
    int position_ = 0;
};

// A connection could not be opened (login failed, unknown database, no server).
class ConnectError : public DbError {
public:
    using DbError::DbError;
};

// A column was read by a name the current row set does not have.
class FieldNotFound : public DbError {
public:
    using DbError::DbError;
};

// A value could not be converted to the type of the column it was assigned to.
// The message names table, column and value.
class ConversionError : public DbError {
public:
    using DbError::DbError;
};

// The server refused one row of a COPY of a single batch. what() is the
// server's whole text; the parts name the row. The table writer that sent the
// row adds what it knew of it (its number, key and the value as sent) while it
// still held it; `described` says whether it did.
class RowRefused : public DbError {
public:
    RowRefused(const std::string& message, std::string sqlState, int64_t line, std::string column,
               std::string constraint, std::string reason)
        : DbError(message, 0, std::move(sqlState)),
          line(line),
          column(std::move(column)),
          constraint(std::move(constraint)),
          reason(std::move(reason)) {}

    int64_t line;            // the row's line in its COPY, 1 for the first
    std::string column;      // the column the server named, or empty
    std::string constraint;  // the constraint the server named, or empty
    std::string reason;      // the server's message and detail, without the COPY's line

    bool described = false;
    int64_t row = 0;  // the row's number among those the query was given since it opened
    std::vector<std::pair<std::string, std::string>> key;  // primary key; empty without one
    bool valueSent = false;                                // `column` was among the columns sent
    std::string value;  // its value as sent, at most 200 characters
};

// The server rejected a COPY that carried several batches: none of their rows
// is stored, those of the batches before the rejected row included. The
// connection takes statements again. what() is the server's text.
class SpannedCopyError : public DbError {
public:
    using DbError::DbError;
};

// The server sent nothing for the time WaitLimits allow: the statement was given
// up and the connection closed; later statements on it raise this again. what()
// names the server and the time.
class ServerSilent : public DbError {
public:
    using DbError::DbError;
};

// A wait for the server was ended because a stop was requested
// (WaitLimits::stopRequested): the statement was cancelled or, where the server
// did not answer, the connection closed.
class WaitStopped : public DbError {
public:
    using DbError::DbError;
};

}  // namespace db
