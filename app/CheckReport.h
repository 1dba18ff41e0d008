#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "CheckFlow.h"
#include "engine/JsonFile.h"

namespace app {

// A finding's kind in the operator's words ("超出字段长度" for too_long); the
// code itself for a kind this version does not know.
std::string findingKindText(const std::string& kind);

// The findings of one table each, tables in the order first met.
std::vector<std::vector<const engine::Finding*>> findingsByTable(
    const std::vector<engine::Finding>& findings);

// The check's outcome as the report file names it: clean, warnings, would_fail,
// check_failed, refused, interrupted.
const char* checkOutcomeName(CheckOutcome outcome);

// The check for a reader: problems grouped by table (kind, column, rows,
// examples key=value, constraint, statement, reason), then warnings the same
// way, then the forecast (total, the largest tables, rows per second).
void printCheckSummary(std::ostream& out, const CheckResult& result);

// The check as JSON: outcome, error, problems and warnings (table, column, kind,
// rows, examples [{key, value}], constraint, statement, reason) and the forecast
// as the forecast file holds it (null when the check made none).
engine::Json checkReportJson(const CheckResult& result);

// Writes checkReportJson into `path` whole or not at all. Throws engine::RunError
// with the path and the system's reason.
void saveCheckReportJson(const std::string& path, const CheckResult& result);

}  // namespace app
