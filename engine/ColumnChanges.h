#pragma once

#include <functional>
#include <vector>

#include "CheckedColumns.h"
#include "RowHasher.h"
#include "StoredRows.h"
#include "TableResult.h"

namespace engine {

// Calls its argument once for every row sent, filled as it was sent.
using ReplaySent = std::function<void(const std::function<void(const db::RowReader&)>&)>;

// Second look at a copy whose fingerprints differ in the `differing` columns
// (positions among `columns`): the stored values by key (or as a multiset), the
// sent ones replayed, every difference counted, with an example of the first.
std::vector<ChangedColumn> findChangedColumns(db::TargetConnection& target, StoredRows& stored,
                                              RowHasher& hasher, const CheckedColumns& columns,
                                              const ReplaySent& replay,
                                              const std::vector<size_t>& differing);

}  // namespace engine
