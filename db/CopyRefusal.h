#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DbError.h"

namespace db {

// Where PostgreSQL's context of a failed COPY FROM puts the row: "COPY t, line 5"
// or "COPY t, line 5, column v: ..." (the line counts the COPY's rows from 1).
struct CopyPlace {
    int64_t line = 0;
    std::string column;  // empty when the context names none
};

// The place named by the COPY line of `context`; nullopt when it names none.
std::optional<CopyPlace> copyPlaceOf(std::string_view context);

// The refusal of a row of a failed COPY, or nullopt when the server's error
// names no row (the COPY itself failed). `message` is the server's whole text.
std::optional<RowRefused> rowRefusalOf(const PGresult* result, const std::string& message);

}  // namespace db
