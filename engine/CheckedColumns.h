#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/ColumnType.h"
#include "db/PgType.h"

namespace engine {

// The columns a copy check compares, decided once per table: those the copy
// assigns, their types, and where the primary key's columns stand among them.
struct CheckedColumns {
    // `sent[i]`: the copy assigns target column i. `keyColumns`: the primary key's
    // column names (empty when the table has none).
    CheckedColumns(const std::vector<db::Column>& targetColumns, const std::vector<bool>& sent,
                   const std::vector<std::string>& keyColumns);

    size_t size() const { return index.size(); }
    bool empty() const { return index.empty(); }
    // The key of a row's value hashes (0 when rows match as a multiset).
    uint64_t keyOf(const std::vector<uint64_t>& hashes) const;

    std::vector<int> index;  // target column index of each checked column
    std::vector<std::string> names;
    std::vector<const db::PgType*> types;
    // Positions of the key columns; empty when rows are matched as a multiset.
    std::vector<size_t> key;
};

}  // namespace engine
