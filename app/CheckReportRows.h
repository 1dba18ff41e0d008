#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CheckFlow.h"

namespace app {

// One line of a rehearsal's result as the window lists it: a problem, a warning
// or a forecast of a table (or of the whole run).
struct CheckRow {
    enum class Category { Problem, Warning, Forecast };
    Category category = Category::Problem;
    std::string table;
    std::string kind;    // in words; a forecast's expected time
    std::string column;  // empty where the finding names no column
    int64_t rows = -1;   // -1 where rows do not apply (a failing script)
    // Examples "key 值 value", then the constraint, statement and the server's reason.
    std::string notes;
};

const char* checkCategoryText(CheckRow::Category category);

// Problems grouped by table (tables in the order first met), then warnings the
// same way, then the forecast: the whole run first, then each table with rows in the
// run's order.
std::vector<CheckRow> checkRows(const CheckResult& result);

// How the rehearsal ended, in a few words for the bar ("预检未通过" …).
std::string checkOutcomeText(CheckOutcome outcome);

// "预计导入用时 12 分 30 秒，约 2400 行/秒"
std::string forecastLine(const engine::Forecast& forecast);

// The outcome with what it means, the counts of problems and warnings, the
// forecast line and the check's own error when it failed.
std::string checkSummary(const CheckResult& result);

}  // namespace app
