#include "PgConnection.h"

#include <poll.h>

#include <exception>
#include <optional>
#include <utility>

#include "CopyRefusal.h"
#include "DbError.h"

namespace db {

namespace {

std::string trimmedMessage(const char* text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Server notices (NOTICE, WARNING of scripts) are not errors and not shown.
void ignoreNotice(void*, const char*) {}

}  // namespace

std::string PgConnection::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

PgConnection::~PgConnection() noexcept { close(); }

PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      copy_(std::exchange(other.copy_, CopyState::None)),
      openCopyOwner_(std::exchange(other.openCopyOwner_, nullptr)),
      copyBatches_(std::exchange(other.copyBatches_, 0)),
      tables_(std::move(other.tables_)) {}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
    if (this != &other) {
        close();
        conn_ = std::exchange(other.conn_, nullptr);
        copy_ = std::exchange(other.copy_, CopyState::None);
        openCopyOwner_ = std::exchange(other.openCopyOwner_, nullptr);
        copyBatches_ = std::exchange(other.copyBatches_, 0);
        tables_ = std::move(other.tables_);
    }
    return *this;
}

void PgConnection::open(const std::string& host, const std::string& port, const std::string& user,
                        const std::string& password, const std::string& database) {
    close();
    // No statement time-out: a large table or script may run as long as it needs.
    std::vector<const char*> keys = {"host",
                                     "port",
                                     "user",
                                     "dbname",
                                     "client_encoding",
                                     "connect_timeout",
                                     "options",
                                     "fallback_application_name"};
    std::vector<const char*> values = {
        host.c_str(),
        port.c_str(),
        user.c_str(),
        database.c_str(),
        "UTF8",
        "15",
        "-c statement_timeout=0 -c DateStyle=ISO,YMD -c bytea_output=hex",
        "lir2orbit"};
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (conn == nullptr) throw ConnectError("out of memory opening a PostgreSQL connection");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = trimmedMessage(PQerrorMessage(conn));
        PQfinish(conn);
        throw ConnectError(message);
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    conn_ = conn;
}

void PgConnection::close() noexcept {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    copy_ = CopyState::None;
    openCopyOwner_ = nullptr;
    copyBatches_ = 0;
    tables_.clear();
}

void PgConnection::failConnection() const {
    throw DbError(conn_ ? trimmedMessage(PQerrorMessage(conn_))
                        : "the target connection is not open");
}

std::string PgConnection::messageOf(const PgResult& result) const {
    std::string message = result.errorMessage();
    if (message.empty()) message = trimmedMessage(PQerrorMessage(conn_));
    return message;
}

void PgConnection::fail(const PgResult& result) const {
    if (!result) failConnection();
    throw DbError(messageOf(result), 0, result.sqlState());
}

void PgConnection::check(const PgResult& result) const {
    if (!result) failConnection();
    switch (result.status()) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
            return;
        default:
            fail(result);
    }
}

void PgConnection::deferCopyOutcome() {
    copy_ = CopyState::Ended;
    copyBatches_ = 1;
}

void PgConnection::keepCopyOpen(const void* owner) {
    copy_ = CopyState::Open;
    openCopyOwner_ = owner;
    copyBatches_ = 1;
}

void PgConnection::disownOpenCopy(const void* owner) {
    if (openCopyOwner_ == owner) openCopyOwner_ = nullptr;
}

void PgConnection::abortOpenCopy(const char* reason) noexcept {
    if (copy_ != CopyState::Open) return;
    copy_ = CopyState::None;
    openCopyOwner_ = nullptr;
    copyBatches_ = 0;
    PQputCopyEnd(conn_, reason);
    while (PGresult* result = PQgetResult(conn_)) PQclear(result);
}

bool PgConnection::serverSpokeDuringCopy() const {
    if (copy_ != CopyState::Open) return false;
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    return poll(&socket, 1, 0) > 0;
}

void PgConnection::collectDeferred() {
    if (copy_ == CopyState::None) return;
    if (copy_ == CopyState::Open) {
        openCopyOwner_ = nullptr;
        if (PQputCopyEnd(conn_, nullptr) != 1) {
            copy_ = CopyState::None;
            failConnection();
        }
    }
    copy_ = CopyState::None;
    const int batches = std::exchange(copyBatches_, 0);
    PgResult end(PQgetResult(conn_));
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (end && end.status() == PGRES_COMMAND_OK) return;
    if (end && batches > 1 && PQstatus(conn_) == CONNECTION_OK)
        throw SpannedCopyError(messageOf(end), 0, end.sqlState());
    if (end && PQstatus(conn_) == CONNECTION_OK) {
        if (std::optional<RowRefused> refused = rowRefusalOf(end.get(), messageOf(end)))
            throw *refused;
    }
    fail(end);
}

PgResult PgConnection::exec(const std::string& sql) {
    if (!conn_) failConnection();
    collectDeferred();
    PgResult result(PQexec(conn_, sql.c_str()));
    if (result && result.status() == PGRES_COPY_IN) {
        // A batch that starts a COPY from the client has no data to send here.
        PQputCopyEnd(conn_, "no COPY data from this command");
        while (PGresult* r = PQgetResult(conn_)) result = PgResult(r);
    } else if (result && result.status() == PGRES_COPY_OUT) {
        char* buffer = nullptr;
        while (PQgetCopyData(conn_, &buffer, 0) > 0) PQfreemem(buffer);
        while (PGresult* r = PQgetResult(conn_)) result = PgResult(r);
    }
    check(result);
    return result;
}

PgResult PgConnection::execParams(const std::string& sql, const std::vector<const char*>& values) {
    if (!conn_) failConnection();
    collectDeferred();
    PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0));
    check(result);
    return result;
}

void PgConnection::copyOut(const std::string& sql,
                           const std::function<void(std::string_view row)>& onRow) {
    copyOutData(sql, [&](std::string_view row) {
        if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
        onRow(row);
    });
}

void PgConnection::copyOutData(const std::string& sql,
                               const std::function<void(std::string_view data)>& onData) {
    if (!conn_) failConnection();
    collectDeferred();
    PgResult start(PQexec(conn_, sql.c_str()));
    if (!start || start.status() != PGRES_COPY_OUT) {
        check(start);
        throw DbError("not a COPY TO statement: " + sql);
    }
    char* buffer = nullptr;
    int length = 0;
    std::exception_ptr failure;
    while ((length = PQgetCopyData(conn_, &buffer, 0)) > 0) {
        if (!failure) {
            try {
                onData(std::string_view(buffer, static_cast<size_t>(length)));
            } catch (...) {
                // The rows must still be drained before the connection takes a statement.
                failure = std::current_exception();
            }
        }
        PQfreemem(buffer);
    }
    PgResult end(PQgetResult(conn_));
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (length == -2) failConnection();
    check(end);
    if (failure) std::rethrow_exception(failure);
}

void PgConnection::startCopyOut(const std::string& sql) {
    if (!conn_) failConnection();
    collectDeferred();
    if (!PQsendQuery(conn_, sql.c_str())) failConnection();
    PgResult start(PQgetResult(conn_));
    if (start && start.status() == PGRES_COPY_OUT) return;
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    check(start);
    throw DbError("not a COPY TO statement: " + sql);
}

void PgConnection::copyOutTogether(
    PgConnection& a, const std::string& first, PgConnection& b, const std::string& second,
    const std::function<void(int stream, std::string_view data)>& onData) {
    a.startCopyOut(first);
    try {
        b.startCopyOut(second);
    } catch (...) {
        char* buffer = nullptr;
        while (PQgetCopyData(a.conn_, &buffer, 0) > 0) PQfreemem(buffer);
        while (PGresult* r = PQgetResult(a.conn_)) PQclear(r);
        throw;
    }
    PgConnection* streams[2] = {&a, &b};
    bool ended[2] = {false, false};
    std::exception_ptr failure;
    while (!ended[0] || !ended[1]) {
        bool waiting = true;
        for (int s = 0; s < 2; ++s) {
            if (ended[s]) continue;
            PGconn* conn = streams[s]->conn_;
            // A stream's complete messages first, then the other's: few polls.
            for (int taken = 0; taken < 256; ++taken) {
                char* buffer = nullptr;
                const int length = PQgetCopyData(conn, &buffer, 1);
                if (length > 0) {
                    waiting = false;
                    if (!failure) {
                        try {
                            onData(s, std::string_view(buffer, static_cast<size_t>(length)));
                        } catch (...) {
                            // Both COPYs must still be drained before the connections
                            // take a statement.
                            failure = std::current_exception();
                        }
                    }
                    PQfreemem(buffer);
                    continue;
                }
                if (length == 0) break;
                waiting = false;
                ended[s] = true;
                PgResult end(PQgetResult(conn));
                while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
                if (!failure) {
                    try {
                        if (length == -2) streams[s]->failConnection();
                        streams[s]->check(end);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
                break;
            }
        }
        if (!waiting) continue;
        pollfd sockets[2];
        nfds_t count = 0;
        for (int s = 0; s < 2; ++s) {
            if (!ended[s]) sockets[count++] = pollfd{PQsocket(streams[s]->conn_), POLLIN, 0};
        }
        if (poll(sockets, count, -1) < 0) continue;  // a signal: wait again
        for (int s = 0; s < 2; ++s) {
            if (!ended[s] && !PQconsumeInput(streams[s]->conn_)) {
                ended[s] = true;
                while (PGresult* extra = PQgetResult(streams[s]->conn_)) PQclear(extra);
                if (!failure) {
                    try {
                        streams[s]->failConnection();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

const PgTableInfo& PgConnection::table(unsigned int oid) {
    auto found = tables_.find(oid);
    if (found != tables_.end()) return found->second;
    std::string id = std::to_string(oid);
    PgResult names = exec(
        "select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "where c.oid = " +
        id);
    if (PQntuples(names.get()) != 1) throw DbError("table with oid " + id + " not found");
    PgTableInfo info;
    info.name = PQgetvalue(names.get(), 0, 1);
    info.quotedName =
        quoteIdentifier(PQgetvalue(names.get(), 0, 0)) + "." + quoteIdentifier(info.name);
    PgResult key = exec(
        "select k.attnum from pg_index i, unnest(i.indkey) with ordinality as k(attnum, n) "
        "where i.indrelid = " +
        id + " and i.indisprimary order by k.n");
    for (int r = 0; r < PQntuples(key.get()); ++r)
        info.keyAttnums.push_back(std::stoi(PQgetvalue(key.get(), r, 0)));
    return tables_.emplace(oid, std::move(info)).first->second;
}

}  // namespace db
