/*
 * Flattens a CheckResult into the rows and the one-line summary the window shows. Problems and
 * warnings are grouped by table through findingsByTable and named through findingKindText, both
 * from CheckReport. The forecast, when present, adds a row for the whole run and then one for each
 * table with rows. checkSummary joins the outcome's words, any error, the counts and the forecast
 * line.
 */
#include "CheckReportRows.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "CheckReport.h"
#include "core/TextRules.h"
#include "engine/TimeLeft.h"

namespace app {

namespace {

// Rounds to the nearest whole number, so 2399.6 gives "2400".
std::string perSecond(double rows) { return std::to_string(std::llround(rows)); }

// Tenths of a second where whole seconds would say 0 for most tables.
std::string tableSeconds(double seconds) {
    // From 10 seconds up, engine::durationText formats it. Below that, 0.04 gives "0.0 秒" and 3.27
    // gives "3.3 秒".
    if (seconds >= 10) return engine::durationText(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 秒", seconds);
    return text;
}

// Joins the non-empty parts with a full-width semicolon: each example, then the constraint, the
// statement and the reason.
std::string notesOf(const engine::Finding& f) {
    std::string notes;
    auto add = [&notes](const std::string& part) {
        if (part.empty()) return;
        if (!notes.empty()) notes += "；";
        notes += part;
    };
    for (const engine::FindingExample& example : f.examples)
        add(example.key + (example.key.empty() ? "" : " ") + "值 " + example.value);
    if (!f.constraint.empty()) add("约束 " + f.constraint);
    if (!f.statement.empty()) add("语句 " + f.statement);
    add(f.reason);
    return notes;
}

void addFindings(std::vector<CheckRow>& rows, const std::vector<engine::Finding>& findings,
                 CheckRow::Category category) {
    for (const auto& table : findingsByTable(findings)) {
        for (const engine::Finding* f : table) {
            // A count of zero or less becomes -1, which the row treats as "rows do not apply".
            rows.push_back({category, f->table, findingKindText(f->kind), f->column,
                            f->rows > 0 ? f->rows : -1, notesOf(*f)});
        }
    }
}

}  // namespace

const char* checkCategoryText(CheckRow::Category category) {
    switch (category) {
        case CheckRow::Category::Problem:
            return "问题";
        case CheckRow::Category::Warning:
            return "提醒";
        case CheckRow::Category::Forecast:
            return "预计用时";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

std::vector<CheckRow> checkRows(const CheckResult& result) {
    std::vector<CheckRow> rows;
    addFindings(rows, result.findings.problems, CheckRow::Category::Problem);
    addFindings(rows, result.findings.warnings, CheckRow::Category::Warning);
    if (!result.forecast) return rows;
    const engine::Forecast& forecast = *result.forecast;
    std::string whole = "约 " + perSecond(forecast.rowsPerSecond()) + " 行/秒；准备 " +
                        tableSeconds(forecast.preparingSeconds) + "，导入表之后 " +
                        tableSeconds(forecast.afterTablesSeconds);
    if (!forecast.extrapolation.empty()) whole += "；" + forecast.extrapolation;
    // The whole-run row: "全部" as its table, the total time in the kind column and the total rows
    // as its count.
    rows.push_back({CheckRow::Category::Forecast, "全部", tableSeconds(forecast.totalSeconds()), "",
                    forecast.totalRows(), whole});
    for (const engine::TableForecast& table : forecast.tables) {
        // An empty table costs nothing worth a line; the warnings name it.
        if (table.rows == 0) continue;
        std::string notes;
        // Rows per second are given only for a table with a positive measured time.
        if (table.seconds > 0 && table.rows > 0)
            notes = "约 " + perSecond(static_cast<double>(table.rows) / table.seconds) + " 行/秒";
        // Fewer rows timed than counted means the time was scaled up from a sample: 50000 rows
        // with 1000 timed adds "按 1000 行推算".
        if (table.rowsTimed < table.rows) {
            if (!notes.empty()) notes += "；";
            notes += "按 " + std::to_string(table.rowsTimed) + " 行推算";
        }
        rows.push_back({CheckRow::Category::Forecast, table.table, tableSeconds(table.seconds), "",
                        table.rows, notes});
    }
    return rows;
}

std::string checkOutcomeText(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Clean:
            return "预检通过";
        case CheckOutcome::Warnings:
            return "预检通过，有提醒";
        case CheckOutcome::WouldFail:
            return "预检未通过";
        case CheckOutcome::CheckFailed:
            return "预检失败";
        case CheckOutcome::Refused:
            return "预检未能开始";
        case CheckOutcome::Interrupted:
            return "预检已中止";
    }
    return "预检失败";
}

std::string forecastLine(const engine::Forecast& forecast) {
    return "预计导入用时 " + engine::durationText(forecast.totalSeconds()) + "，约 " +
           perSecond(forecast.rowsPerSecond()) + " 行/秒";
}

std::string checkSummary(const CheckResult& result) {
    std::string summary = checkOutcomeText(result.outcome);
    switch (result.outcome) {
        case CheckOutcome::Clean:
            summary += "：导入会完成，没有需要注意的地方。";
            break;
        case CheckOutcome::Warnings:
            summary += "：导入会完成，请过目下面的提醒。";
            break;
        case CheckOutcome::WouldFail:
            summary += "：真实导入会因下面的问题失败。";
            break;
        default:
            summary += "。";
            break;
    }
    // The trimmed error gets a closing "。" unless it already ends with one: "连接失败" becomes
    // "连接失败。". The comparison is on bytes, which covers the multibyte stop.
    const std::string error = core::trimBlanks(result.error);
    if (!error.empty()) {
        const std::string stop = "。";
        summary += error;
        // The size test keeps compare from starting before the beginning of a short error.
        if (error.size() < stop.size() ||
            error.compare(error.size() - stop.size(), stop.size(), stop) != 0)
            summary += stop;
    }
    // The counts are added even when both are zero.
    summary += "问题 " + std::to_string(result.findings.problems.size()) + " 个，提醒 " +
               std::to_string(result.findings.warnings.size()) + " 条。";
    if (result.forecast) summary += forecastLine(*result.forecast) + "。";
    return summary;
}

}  // namespace app
