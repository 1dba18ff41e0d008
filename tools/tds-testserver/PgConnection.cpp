/*
 * Wraps one libpq connection for four ways of running SQL. exec runs a statement whole. prepare
 * and describePrepared report columns, after which sendStreaming and nextResult yield rows one at
 * a time. sendCopyOut, nextCopyData and copyResult read rows as binary COPY data, and putCopyData
 * with endCopy feed a COPY FROM STDIN. copyData_ holds the one libpq buffer behind the last COPY
 * view; it is freed before each new read, on move and on destruction. Failures are thrown as
 * SqlError 50000 carrying the trimmed libpq message.
 */
#include "tds-testserver/PgConnection.h"

#include <libpq-fe.h>

#include <stdexcept>

#include "tds-testserver/TdsError.h"

namespace tdsserver {

PgConnection::PgConnection(const std::string& conninfo, const std::string& database) {
    // dbname appears twice. With expand_dbname set, the first value is read as a whole connection
    // string, and the later database value overrides the database it names.
    const char* keys[] = {"dbname", "dbname", "client_encoding", "application_name", nullptr};
    const char* values[] = {conninfo.c_str(), database.c_str(), "UTF8", "tds-testserver", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw std::runtime_error("out of memory connecting to PostgreSQL");
    // A failed connection is still a PGconn that must be finished, so its message is copied out
    // before PQfinish frees it.
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string text = errorText();
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error(text);
    }
}

// The source is left with no connection and no COPY buffer, so its destructor frees nothing.
PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(other.conn_), copyData_(other.copyData_) {
    other.conn_ = nullptr;
    other.copyData_ = nullptr;
}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
    if (this != &other) {
        freeCopyData();
        if (conn_) PQfinish(conn_);
        conn_ = other.conn_;
        copyData_ = other.copyData_;
        other.conn_ = nullptr;
        other.copyData_ = nullptr;
    }
    return *this;
}

PgConnection::~PgConnection() {
    freeCopyData();
    if (conn_) PQfinish(conn_);
}

// PQgetCopyData allocates each buffer. Freeing it before the next read is why a view from
// nextCopyData lasts only until the next call.
void PgConnection::freeCopyData() noexcept {
    if (copyData_) PQfreemem(copyData_);
    copyData_ = nullptr;
}

void PgConnection::sendCopyOut(const std::string& select) {
    // On a line of its own, the parenthesis closes even after a "--" comment.
    const std::string sql = "copy (" + select + "\n) to stdout with (format binary)";
    if (!PQsendQuery(conn_, sql.c_str())) throw SqlError(50000, errorText());
    PgResult start(PQgetResult(conn_));
    // Any result other than the start of COPY means failure. The remaining results are drained
    // first so the connection can take the next command.
    if (start && start.status() == PGRES_COPY_OUT) return;
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (!start) throw SqlError(50000, errorText());
    start.check();
    throw SqlError(50000, "the rows could not be read as COPY data");
}

bool PgConnection::nextCopyData(std::string_view& data) {
    freeCopyData();
    // This is a blocking read: -1 ends the COPY and -2 signals an error. Both stop the loop, and
    // copyResult then tells which one happened.
    const int length = PQgetCopyData(conn_, &copyData_, 0);
    if (length <= 0) return false;
    data = std::string_view(copyData_, static_cast<std::size_t>(length));
    return true;
}

PgResult PgConnection::copyResult() {
    freeCopyData();
    PgResult result(PQgetResult(conn_));
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    // A missing result becomes an empty fatal-error result, so the caller always has a result to
    // inspect.
    if (!result) return PgResult(PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR));
    return result;
}

std::string PgConnection::database() const { return PQdb(conn_); }

std::string PgConnection::errorText() const {
    std::string text = PQerrorMessage(conn_);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

PgResult PgConnection::exec(const std::string& sql) {
    PgResult result(PQexec(conn_, sql.c_str()));
    if (!result) throw SqlError(50000, errorText());
    result.check();
    return result;
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> raw;
    for (const std::string& p : params) raw.push_back(p.c_str());
    // No parameter types are given, and both parameters and results use text, so the server infers
    // each parameter's type from the statement. raw points into params, which outlive the call.
    PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(raw.size()), nullptr,
                                 raw.data(), nullptr, nullptr, 0));
    if (!result) throw SqlError(50000, errorText());
    result.check();
    return result;
}

void PgConnection::prepare(const std::string& sql) {
    // The empty name is the unnamed statement, which the next statement sent through the extended
    // protocol replaces.
    PgResult result(PQprepare(conn_, "", sql.c_str(), 0, nullptr));
    if (!result) throw SqlError(50000, errorText());
    result.check();
}

PgResult PgConnection::describePrepared() {
    PgResult result(PQdescribePrepared(conn_, ""));
    if (!result) throw SqlError(50000, errorText());
    result.check();
    return result;
}

void PgConnection::sendStreaming(const std::string& sql, bool binary) {
    if (!PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                           binary ? 1 : 0))
        throw SqlError(50000, errorText());
    // Single-row mode has to be chosen right after sending, before the first PQgetResult.
    if (!PQsetSingleRowMode(conn_)) throw SqlError(50000, "cannot stream the result row by row");
}

PgResult PgConnection::nextResult() { return PgResult(PQgetResult(conn_)); }

void PgConnection::cancelAndDrain() noexcept {
    if (PGcancel* cancel = PQgetCancel(conn_)) {
        char buffer[256];
        // The cancel is best effort. Its error text in buffer is not used, and the drain below
        // runs either way.
        PQcancel(cancel, buffer, sizeof buffer);
        PQfreeCancel(cancel);
    }
    freeCopyData();
    while (PGresult* r = PQgetResult(conn_)) {
        // A COPY left open by a failed load must be ended before the next command;
        // the rest of a COPY of rows is read and dropped.
        if (PQresultStatus(r) == PGRES_COPY_IN) PQputCopyEnd(conn_, "cancelled");
        if (PQresultStatus(r) == PGRES_COPY_OUT) {
            char* rest = nullptr;
            while (PQgetCopyData(conn_, &rest, 0) > 0) PQfreemem(rest);
        }
        PQclear(r);
    }
}

void PgConnection::putCopyData(std::string_view data) {
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1)
        throw SqlError(50000, errorText());
}

void PgConnection::endCopy() {
    // A null error message ends the COPY normally; the final result then tells whether the load
    // succeeded.
    if (PQputCopyEnd(conn_, nullptr) != 1) throw SqlError(50000, errorText());
    PgResult result(PQgetResult(conn_));
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    result.check();
}

std::string PgConnection::quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        // Embedded double quotes are doubled, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace tdsserver
