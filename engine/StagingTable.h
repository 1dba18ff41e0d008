#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Rehearsal.h"

namespace engine {

struct RunContext;
struct TablePlan;

// A rehearsal's copy of one target table without its constraints, to find every
// row the target would refuse with one query per kind of refusal rather than a
// round trip per row. A temporary table of the scratch target's session: the
// target's column names and defaults, each type without its length or precision
// and domains as their base type, every column nullable, no index and no trigger;
// plus the row's number in the load and a mark for rows found refused.
class StagingTable {
public:
    static constexpr const char* kSql = "pg_temp.lir2orbit_staging";

    StagingTable(RunContext& ctx, const TablePlan& plan);
    ~StagingTable() noexcept;
    StagingTable(const StagingTable&) = delete;
    StagingTable& operator=(const StagingTable&) = delete;

    // Empties the table and starts its row numbers again, for another load.
    void recreate();

    // Lists the loaded rows the target table refuses, by kind, in `rehearsal`,
    // and marks them. `skipped` (ascending) are the source rows the load left out,
    // so that a row is named by its number in the source table.
    void findRefusedRows(Rehearsal& rehearsal, const std::vector<int64_t>& skipped);

    // Stores the rows that passed into the target table, beside the rows it keeps.
    // Rows it still refuses are listed as finding::kRefused (the server's text, or
    // how many rows a conflict left out).
    void storePassingRows(Rehearsal& rehearsal);

private:
    struct Column {
        std::string name;
        std::string type;  // as created here: no typmod, base type of a domain
        std::string baseType;
        int typmod = -1;  // of the target column (or its domain)
        bool notNull = false;
        bool generated = false;
        std::string defaultSql;
    };

    // Runs one kind's query: marks the rows where `condition` holds and lists
    // them under (column, kind, constraint).
    void findKind(Rehearsal& rehearsal, const std::vector<int64_t>& skipped,
                  const std::string& condition, const std::string& valueSql,
                  const std::string& column, const char* kind, const std::string& constraint,
                  const std::string& reason);
    void readColumns();

    RunContext& ctx_;
    const TablePlan& plan_;
    std::vector<Column> columns_;
    std::string keySql_;  // the row's primary key as "id=7", or NULL without a key
    bool identityAlways_ = false;
};

// The number in the source table of the `loaded`-th row a load stored, when the
// rows `skipped` (ascending source numbers) were left out.
int64_t sourceRowNumber(int64_t loaded, const std::vector<int64_t>& skipped);

}  // namespace engine
