#pragma once

#include <string>

namespace engine {

struct RunContext;
struct TablePlan;

// The statements one table's plan feeds: triggers, emptying, the column query,
// the rows read from the source and the sequence reset. Texts are returned where
// the import sends them together with others in one round trip.

// "alter table ... enable|disable trigger all;", the companion's too.
std::string triggersText(const TablePlan& plan, const char* state);
void setTriggers(RunContext& ctx, const TablePlan& plan, const char* state);

// The plain emptying (companion first); empty for a table with its own emptying.
std::string emptyingText(const TablePlan& plan);
// The table's own emptying, or the plain one.
void emptyTargetTable(RunContext& ctx, const TablePlan& plan);

// Opens qryTargetData on the table's columns (no rows); `before`: statements sent
// ahead of the column query, in the same round trip.
void openTargetTable(RunContext& ctx, const TablePlan& plan, const std::string& before = {});

// The rows of a table the copy reads: all of them, or in a quick check the first
// sampleRows.
std::string rowsStatement(const RunContext& ctx, const std::string& sourceSql);

// Sets the serial sequence of the first constrained serial column of `table`
// (table.target.sequence) to the column's largest value; when no value reaches
// the sequence's minimum (keys of 0 or below, only NULL keys, no row) the
// sequence starts again at its start value.
void ResetTableSequence(RunContext& ctx, const TablePlan& table);
// The same as one statement ending in ";", empty when the table has no sequence.
std::string sequenceResetText(const TablePlan& table);

}  // namespace engine
