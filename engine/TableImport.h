#pragma once

#include <string>

#include "TableRows.h"
#include "TableStatements.h"

namespace engine {

struct RunContext;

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

}  // namespace engine
