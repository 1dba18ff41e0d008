#pragma once

#include <stdexcept>
#include <string>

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

private:
    int number_;
    std::string sqlState_;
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
