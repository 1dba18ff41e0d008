#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CopyVerifier.h"

namespace db {
struct Column;
}

namespace engine {

struct RunContext;
class ColumnPlan;
struct TablePlan;

// Where a resumed run stands: the operator's answer and the stored step and table.
struct ResumeState {
    bool resume = false;
    std::string step;   // "HistoryStep" as stored
    std::string table;  // "HistoryTabName" as stored
};

// Names on the skip list that match no table of ctx.TargetTableList, each once,
// in the list's order: a warning line in the run log and a report entry each.
void WarnUnknownSkipListNames(RunContext& ctx);

// Step "11": every entry of ctx.TargetTableList, in order, through ImportTable.
void ImportTables(RunContext& ctx, const ResumeState& resume);

// One target table, planned once from its name (TablePlan): skip list, resume
// test, count, merges, emptying, copy, sequence reset, closing actions. Errors
// propagate after the closing actions. On resume at step "11" a table is passed
// over when it sorts before the stored table in the order of
// core::lessIgnoreCase, the order TargetTableList is kept in.
void ImportTable(RunContext& ctx, const std::string& table, const ResumeState& resume);

// Sets the serial sequence of the first constrained serial column of `table`
// (table.target.sequence) to the column's largest value; when no value reaches
// the sequence's minimum (keys of 0 or below, only NULL keys, no row) the
// sequence starts again at its start value.
void ResetTableSequence(RunContext& ctx, const TablePlan& table);
// The same as one statement ending in ";", empty when the table has no sequence.
std::string sequenceResetText(const TablePlan& table);

// What the copy of one table's rows sent, for its checks and its report line.
struct TableCopy {
    int64_t rowsRead = 0;
    std::vector<std::string> unfilledColumns;  // target columns no rule fills
    std::unique_ptr<CopyVerifier> verifier;    // null when verification is off
    CopyVerifier::Replay replay;               // sends the rows again, for a second look

    // Set before the copy: the primary key (read from the catalogue when unset),
    // whether the run emptied the table itself (it then holds no rows to read
    // before the copy), and what must happen before a second connection reads
    // the table back (it sees committed rows only).
    std::optional<std::vector<std::string>> keyColumns;
    bool targetEmptied = false;
    std::function<void()> beforeSecondConnection;
};

// Sets up `copy` for a copy of `table` by `plan` into `targetColumns`: the
// unfilled columns and, when ctx.verifyCopies, the verifier (with the table's
// primary key, copy.keyColumns or read from the target's catalogue).
void planTableCopy(RunContext& ctx, const std::string& table, const ColumnPlan& plan,
                   const std::vector<db::Column>& targetColumns, TableCopy& copy);

// The error of a table whose rows read differ from the source count.
std::string rowsReadMismatch(const std::string& table, int64_t rowsRead, int64_t count);

// The progress line of one table, "正在导入表[ D ]的数据(n/count)。", rebuilt in
// one reused buffer so that a row costs no allocation.
class ProgressLine {
public:
    explicit ProgressLine(const std::string& displayName);
    const std::string& text(int64_t row, int64_t count);

private:
    std::string prefix_;
    std::string line_;
};

}  // namespace engine
