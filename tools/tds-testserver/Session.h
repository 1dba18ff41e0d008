#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tds-testserver/Iconv.h"
#include "tds-testserver/PacketReader.h"
#include "tds-testserver/PacketWriter.h"
#include "tds-testserver/PgConnection.h"
#include "tds-testserver/ServerConfig.h"
#include "tds-testserver/SocketFd.h"
#include "tds-testserver/SqlRewriter.h"
#include "tds-testserver/SqlServerCommands.h"
#include "tds-testserver/TokenWriter.h"
#include "tds-testserver/Transport.h"
#include "tds-testserver/ValueEncoder.h"

namespace tdsserver {

class SqlError;
struct RpcCall;
class TlsContext;

// One client connection: login, then SQL batches run statement by statement on
// a PostgreSQL connection to the selected database. Runs on its own thread;
// stop() may be called from another. Its work is kept in one file per job,
// named beside each group of members below.
class Session {
public:
    // tls is needed when the configuration encrypts; it must outlive the session.
    Session(SocketFd socket, const ServerConfig& config, const TlsContext* tls);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Serves the client until it leaves or breaks the protocol; never throws.
    void run() noexcept;
    void stop() noexcept;
    bool finished() const noexcept { return finished_; }

private:
    // Session.cpp: the request loop.
    // A request's text after its ALL_HEADERS (7.2+).
    std::string_view requestBody(std::string_view payload, const char* what) const;
    void pollAttention();

    // SessionLogin.cpp
    bool login();
    void startTls();
    void refuseLogin(int number, std::uint8_t severity, const std::string& message);
    void openDatabase(const std::string& name);
    void useDatabase(std::string name);

    // SessionStatements.cpp
    void runBatch(const std::string& payload);
    // Runs the statements of sql in order; false once one failed.
    bool runStatements(const std::string& sql);
    bool runStatement(const std::string& statement);
    bool runStatementBody(const std::string& statement);
    std::string rewrite(const std::string& statement);
    void ensureCatalogue(const std::string& postgres);

    // SessionRpc.cpp
    void runRpc(const std::string& payload);
    bool runCall(const RpcCall& call);

    // SessionTransactions.cpp
    void runTransactionRequest(const std::string& payload);
    // begin/commit/rollback/save tran and implicit transactions; true when handled.
    bool transactionStatement(const std::string& statement);
    void beginTransaction(int isolationLevel);
    void commitTransaction();
    void rollbackTransaction();

    // SessionResults.cpp
    // False when the statement failed (its error has been sent).
    bool runQuery(const std::string& sql);
    // runQuery for a plain SELECT whose columns are all read in binary: the rows
    // come as binary COPY data, without a result object per row.
    bool runCopyQuery(const std::string& sql, const std::vector<ColumnPlan>& columns);
    // Ends a query's reply: its error after `rows` rows, or DONE with `status`
    // and `count` (none after an attention). False when it failed.
    bool endQuery(const std::optional<SqlError>& failure, std::uint64_t rows, std::uint16_t status,
                  std::uint64_t count);
    void sendOutcome(const CommandOutcome& outcome);
    void sendError(const SqlError& error, std::uint64_t rows);

    SocketFd socket_;
    const ServerConfig& config_;
    const TlsContext* tls_;
    Transport transport_;
    PacketReader reader_;
    PacketWriter writer_;
    TokenWriter tokens_;
    ValueEncoder encoder_;
    Iconv fromUtf16_;
    SqlServerCommands commands_;
    std::optional<PgConnection> pg_;
    std::string database_;
    std::string peer_;
    bool attention_ = false;
    SessionValues values_;
    bool catalogue_ = false;               // the session catalogue exists on pg_
    bool catalogueInTransaction_ = false;  // ... made in the open transaction
    bool implicitTransactions_ = false;
    int tranCount_ = 0;
    std::uint64_t transactionId_ = 0;
    std::string row_;
    std::atomic<bool> finished_{false};
};

}  // namespace tdsserver
