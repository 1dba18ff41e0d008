#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Rehearsal.h"
#include "TableResult.h"

namespace engine {

// What a rehearsal's report says the real run would do without a word: values
// the target stores differently, target columns left to their default, tables
// absent or empty in the source, skip-list names matching no table, and, for a
// quick check read `sampleRows` at most, the rows of each table it did not see.
std::vector<Finding> rehearsalWarnings(const RunReport& report,
                                       const std::optional<int64_t>& sampleRows);

}  // namespace engine
