#pragma once

#include <string_view>

#include "PgType.h"
#include "Value.h"

namespace db {

// Fills `out` from a value of a text-format result.
void decodePgText(std::string_view text, PgTypeClass type, Value& out);

}  // namespace db
