#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct RunContext;

struct TableCopy;

// What is special about one target table, looked up once by its target name.
// An empty entry is the general flow: a plain delete, the row copy, nothing
// after. Each hook runs on the run's thread with the run context's connections
// and queries; its errors propagate unless stated otherwise.
struct SpecialTable {
    // Instead of emptying and copying, merges the source's rows (read from
    // `sourceSql`, the source name as it goes into a statement) into the
    // target's; the table then goes straight to its closing actions.
    void (*merge)(RunContext& ctx, const std::string& table,
                  const std::string& sourceSql) = nullptr;
    // A table whose triggers follow this table's and which is emptied just before it.
    const char* companion = nullptr;
    // Instead of the plain delete.
    void (*empty)(RunContext& ctx) = nullptr;
    // Instead of the general row copy. Expects qryTargetData open on the empty
    // target query; updates the progress line. Fills `copy` (rows read, the sent
    // values' fingerprints, a replay of the rows).
    void (*copyRows)(RunContext& ctx, const std::string& displayName, int64_t sourceRowCount,
                     TableCopy& copy) = nullptr;
    // After the copy was checked, and after a failure however the table ended;
    // absorbs its own errors.
    void (*cleanUp)(RunContext& ctx) = nullptr;
    // After the rows were copied and checked.
    void (*afterCopy)(RunContext& ctx, const std::string& table) = nullptr;
};

// The entry of target table `table`; the empty entry for an ordinary table.
const SpecialTable& specialTable(const std::string& table);

// True when `table` has an entry: its hooks may touch other tables, so it is
// imported alone, after the tables before it in the list and before those after.
bool hasSpecialRule(const std::string& table);

// The legacy name of target table `table` on the source.
std::string sourceTableName(const std::string& table);

// True for the tables the editions renamed to "t_..." because their legacy names
// are reserved words (order, ...).
bool renamedFromReservedWord(const std::string& table);

}  // namespace engine
