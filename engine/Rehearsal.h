#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// The kinds of trouble a rehearsal names. A problem would end the real run; a
// warning is something the real run does quietly that the operator should know.
namespace finding {
// Rows the target refuses.
inline constexpr const char* kTooLong = "too_long";            // longer than the column holds
inline constexpr const char* kNotNull = "not_null";            // NULL into a NOT NULL column
inline constexpr const char* kDuplicateKey = "duplicate_key";  // a unique key given twice
inline constexpr const char* kCheck = "check";                 // a CHECK constraint says no
inline constexpr const char* kOutOfRange = "out_of_range";     // a number the column cannot hold
inline constexpr const char* kDateTime = "date_time";  // a date or time the column cannot hold
inline constexpr const char* kNotConvertible =
    "not_convertible";                            // text or value that does not convert
inline constexpr const char* kOrphan = "orphan";  // a foreign key pointing at no row
inline constexpr const char* kRefused =
    "refused";  // refused for another reason (the server's text)
// Steps that fail.
inline constexpr const char* kScript = "script";  // a SQL script file
inline constexpr const char* kRepair = "repair";  // a repair step
inline constexpr const char* kTable =
    "table";  // a table the run cannot copy at all (its plan, its count)
inline constexpr const char* kStep = "step";  // another statement of the run
// Warnings.
inline constexpr const char* kChanged = "changed";           // values the target stores differently
inline constexpr const char* kDefault = "default";           // target columns left to their default
inline constexpr const char* kAbsent = "absent";             // no such table in the source
inline constexpr const char* kEmpty = "empty";               // the source table has no row
inline constexpr const char* kSkipUnknown = "skip_unknown";  // a skip-list name matching no table
inline constexpr const char* kSampled = "sampled";           // rows a quick check did not look at
}  // namespace finding

// One row shown for a finding: its key ("id=7", "(7, 2)" for several columns,
// the row's number where the table has no key) and the value at fault.
struct FindingExample {
    std::string key;
    std::string value;
};

// A kind of trouble in one table and column (column empty where it is not one
// column's: a duplicate key names its columns in `column`, a script its file in `table`).
struct Finding {
    std::string table;
    std::string column;
    std::string kind;                      // one of finding::k...
    int64_t rows = 0;                      // rows affected; 0 where rows do not apply (a script)
    std::vector<FindingExample> examples;  // up to kMaxExamples
    // What else names it: the constraint, the script's failing statement, the
    // server's own reason.
    std::string constraint;
    std::string statement;
    std::string reason;
};

inline constexpr int kMaxExamples = 10;

// What a rehearsal collects. A run given one (RunContext::rehearsal) goes on past
// every refusal and failing step, lists them here and leaves config.ini alone.
struct Rehearsal {
    std::vector<Finding> problems;
    std::vector<Finding> warnings;
    // --sample: at most this many rows of a table are read; the rest is extrapolated.
    std::optional<int64_t> sampleRows;
};

}  // namespace engine
