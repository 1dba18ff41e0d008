/*
 * Reads error details from the owned libpq result; every accessor copes with an empty PgResult by
 * giving an empty string or 0.
 */
#include "PgResult.h"

#include <cstdlib>

namespace db {

std::string PgResult::errorMessage() const {
    std::string message = result_ ? PQresultErrorMessage(result_) : "";
    // Trims every trailing newline and space, so "ERROR: x\n" comes back as "ERROR: x".
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

int PgResult::statementPosition() const {
    const char* position =
        result_ ? PQresultErrorField(result_, PG_DIAG_STATEMENT_POSITION) : nullptr;
    return position ? std::atoi(position) : 0;
}

std::string PgResult::sqlState() const {
    const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

}  // namespace db
