#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace db {
class RowRefused;
}

namespace engine {

// The primary-key columns of a row with its values as shown.
using RowKey = std::vector<std::pair<std::string, std::string>>;

// How the error that ends a table names a row the target refused: the table,
// the row's number in the whole table (and its primary key where the table has
// one), the column with the value as sent, and the server's own reason.
std::string refusedRowText(const std::string& table, const db::RowRefused& refused);

// The same for a value the target column cannot take, found before sending:
// `reason` is the conversion's own text, which names column and value.
std::string unconvertibleRowText(const std::string& table, int64_t row, const RowKey& key,
                                 const std::string& reason);

}  // namespace engine
