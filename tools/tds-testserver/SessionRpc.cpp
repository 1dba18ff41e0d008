// Remote procedure calls: sp_executesql, the server's own procedures, PostgreSQL routines.
#include <algorithm>
#include <cstring>
#include <optional>

#include "tds-testserver/AsciiText.h"
#include "tds-testserver/ParameterBinding.h"
#include "tds-testserver/RpcRequest.h"
#include "tds-testserver/Session.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {

void Session::runRpc(const std::string& payload) {
    const std::string_view body = requestBody(payload, "RPC request");
    // The attention flag is reset for each request.
    attention_ = false;
    std::vector<RpcCall> calls;
    try {
        calls = parseRpcRequest(body);
    } catch (const SqlError& e) {
        sendError(e, 0);
        tokens_.endReply();
        return;
    }
    for (const RpcCall& call : calls) {
        // Each call runs in procedure mode and is closed by procedureEnd with status 0 on success
        // or -6 on failure.
        tokens_.setInProcedure(true);
        bool ok = false;
        try {
            ok = runCall(call);
        } catch (const SqlError& e) {
            sendError(e, 0);
        }
        tokens_.setInProcedure(false);
        tokens_.procedureEnd(ok ? 0 : -6, ok ? done_status::Final : done_status::Error);
        // Calls after an attention are skipped.
        if (attention_) break;
    }
    if (attention_) tokens_.done(done_status::Attention, 0);
    tokens_.endReply();
}

bool Session::runCall(const RpcCall& call) {
    std::string name = call.procedure;
    for (const char* prefix : {"[dbo].", "dbo.", "sys.", "[sys]."})
        if (lowerAscii(name).rfind(prefix, 0) == 0) name = name.substr(std::strlen(prefix));
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    const std::string lower = lowerAscii(name);
    const auto& params = call.parameters;
    if (lower == "sp_executesql") {
        // Parameter 0 is the statement, parameter 1 the declarations, and the rest are the values.
        if (params.empty() || !params[0].value)
            throw SqlError(201,
                           "Procedure or function 'sp_executesql' expects parameter "
                           "'@statement', which was not supplied.");
        const std::string declaration =
            params.size() > 1 && params[1].value ? *params[1].value : std::string();
        // The min keeps the start in range when fewer than two parameters were sent.
        const std::vector<RpcParameter> values(
            params.begin() + std::min<std::size_t>(2, params.size()), params.end());
        return runStatements(bindParameters(*params[0].value, declaration, values));
    }
    // The server's own procedures as the statement a batch would carry.
    std::string text = "exec " + name;
    // Builds the text a batch would carry; for example, "sp_help" with @objname 't' gives "exec
    // sp_help @objname = cast('t' as text)".
    for (std::size_t i = 0; i < params.size(); ++i)
        text += (i ? ", " : " ") + (params[i].name.empty() ? "" : params[i].name + " = ") +
                params[i].literal();
    if (std::optional<CommandOutcome> outcome = commands_.tryRun(text)) {
        sendOutcome(*outcome);
        return !outcome->trailingError;
    }
    // Anything else is a PostgreSQL procedure or function of that name.
    PgResult found = pg_->exec(
        "select p.prokind, p.prorettype = 'void'::regtype from pg_proc p "
        "join pg_namespace n on n.oid = p.pronamespace "
        "where n.nspname = 'public' and p.proname = lower($1) limit 1",
        {name});
    // The lookup is by lowercased name in the public schema and returns prokind and whether the
    // result type is void.
    if (found.rows() == 0) throw SqlError(2812, "Could not find stored procedure '" + name + "'.");
    std::string args;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].output)
            throw SqlError(
                8178, "Output parameter '" + params[i].name + "' is not supported by this server.");
        args += i ? ", " : "";
        // Named parameters use PostgreSQL named notation with the first character dropped and the
        // rest lowercased; for example, "@Id" becomes "id" => value.
        if (!params[i].name.empty())
            args += PgConnection::quoteIdentifier(lowerAscii(params[i].name.substr(1))) + " => ";
        args += params[i].literal();
    }
    const std::string target = PgConnection::quoteIdentifier(lowerAscii(name));
    // Procedures are run with call and void functions with select, and neither returns rows; any
    // other function runs as a query whose rows are sent.
    if (found.value(0, 0) == "p" || found.value(0, 1) == "t") {
        pg_->exec((found.value(0, 0) == "p" ? "call " : "select ") + target + "(" + args + ")");
        tokens_.done(done_status::Final, 0);
        return true;
    }
    return runQuery("select * from " + target + "(" + args + ")");
}

}  // namespace tdsserver
