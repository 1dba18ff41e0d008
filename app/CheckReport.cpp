/*
 * Turns a finished CheckResult into text for a reader and into JSON for the report file.
 * findingsByTable groups findings by table in the order tables first appear, and both
 * printFindings and the row list in CheckReportRows rely on it. printCheckSummary prints problems,
 * then warnings, then the forecast and a closing verdict. checkReportJson builds one object from
 * the same result, and saveCheckReportJson writes it through engine::replaceWholeFile.
 */
#include "CheckReport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <vector>

#include "engine/TextFile.h"

namespace app {

// The map gives each table name its slot in `tables`, so findings of tables A, B, A become [[A1,
// A3], [B2]]. The pointers point into `findings`, so that vector must outlive the result and stay
// unchanged.
std::vector<std::vector<const engine::Finding*>> findingsByTable(
    const std::vector<engine::Finding>& findings) {
    std::vector<std::vector<const engine::Finding*>> tables;
    std::map<std::string, size_t> index;
    for (const engine::Finding& finding : findings) {
        // For a table already seen, emplace keeps its old slot. For a new one, the slot is
        // tables.size() before the emplace_back below, so the index and the new inner vector
        // always match.
        auto [at, added] = index.emplace(finding.table, tables.size());
        if (added) tables.emplace_back();
        tables[at->second].push_back(&finding);
    }
    return tables;
}

namespace {

struct KindText {
    const char* kind;
    const char* text;
};

// Searched in order by findingKindText; a kind missing here prints as its own code.
constexpr KindText kKindTexts[] = {
    {engine::finding::kTooLong, "超出字段长度"},
    {engine::finding::kNotNull, "空值写入非空字段"},
    {engine::finding::kDuplicateKey, "主键或唯一键重复"},
    {engine::finding::kCheck, "不符合检查约束"},
    {engine::finding::kOutOfRange, "数值超出范围"},
    {engine::finding::kDateTime, "日期时间无法保存"},
    {engine::finding::kNotConvertible, "值无法转换"},
    {engine::finding::kOrphan, "外键找不到对应行"},
    {engine::finding::kRefused, "被目标数据库拒绝"},
    {engine::finding::kScript, "脚本执行失败"},
    {engine::finding::kRepair, "修复步骤失败"},
    {engine::finding::kTable, "表无法导入"},
    {engine::finding::kStep, "导入步骤失败"},
    {engine::finding::kChanged, "值会被目标改变"},
    {engine::finding::kDefault, "目标字段取默认值"},
    {engine::finding::kAbsent, "源数据库中没有此表"},
    {engine::finding::kEmpty, "源表中无数据"},
    {engine::finding::kSkipUnknown, "跳过列表中的名字不对应任何表"},
    {engine::finding::kSampled, "抽样检查，未看的行"},
};

// At 60 seconds and above, the value is rounded to whole seconds and the smaller unit is dropped:
// 3725.4 gives "1 小时 2 分". 59.96 rounds to 60 and gives "1 分 0 秒". Below that, the seconds print
// unrounded with one decimal, so 12.34 gives "12.3 秒".
std::string duration(double seconds) {
    char text[64];
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld 小时 %lld 分", whole / 3600, whole % 3600 / 60);
    } else if (whole >= 60) {
        std::snprintf(text, sizeof text, "%lld 分 %lld 秒", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%.1f 秒", seconds);
    }
    return text;
}

// Rounds to a whole number with no digit grouping, so 2399.6 prints as "2400".
std::string perSecond(double rows) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rows);
    return text;
}

// `text` on lines of its own, the first after `first`, the others after as
// many blanks (a server's reason or a statement may span lines, CRLF or LF).
void printIndented(std::ostream& out, const std::string& first, const std::string& text) {
    std::string indent = first;
    size_t begin = 0;
    // The `<=` bound lets a text with no final newline still print its last piece. After that
    // piece, begin becomes size + 1 and the loop ends. Empty lines, and an empty text, print
    // nothing and leave `first` unused.
    while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            out << indent << line << "\n";
            // Only the first printed line carries `first`; every later line gets six blanks.
            indent = "      ";
        }
        begin = end + 1;
    }
}

// Findings of one list grouped by table, tables in the order first met.
void printFindings(std::ostream& out, const std::vector<engine::Finding>& findings) {
    for (const auto& table : findingsByTable(findings)) {
        out << "[" << table.front()->table << "]\n";
        for (const engine::Finding* f : table) {
            // The kind is shown in words, then as its raw code in parentheses, so an unknown kind
            // shows its code twice.
            out << "  " << findingKindText(f->kind) << " (" << f->kind << ")";
            if (!f->column.empty()) out << "  列 " << f->column;
            // A row count of zero or less is left off, as for a failing script.
            if (f->rows > 0) out << "  " << f->rows << " 行";
            out << "\n";
            // "traderid=1: phone=99999x", the row's key, then the column and its value.
            for (const engine::FindingExample& example : f->examples) {
                // With no key, the colon is dropped. With no column, "值" stands in for the column
                // name.
                out << "    " << example.key << (example.key.empty() ? "" : ": ")
                    << (f->column.empty() ? std::string("值") : f->column) << "=" << example.value
                    << "\n";
            }
            if (!f->constraint.empty()) out << "    约束 " << f->constraint << "\n";
            if (!f->statement.empty()) printIndented(out, "    语句 ", f->statement);
            // The reason is always passed, and an empty one prints nothing.
            printIndented(out, "    ", f->reason);
        }
    }
}

// A header line with the totals, then at most ten tables that have rows, slowest first, then the
// extrapolation note if there is one.
void printForecast(std::ostream& out, const engine::Forecast& forecast) {
    out << "\n预计导入用时 " << duration(forecast.totalSeconds()) << "：共 " << forecast.totalRows()
        << " 行，约 " << perSecond(forecast.rowsPerSecond()) << " 行/秒（准备 "
        << duration(forecast.preparingSeconds) << "，导入表之后 "
        << duration(forecast.afterTablesSeconds) << "）。\n";
    std::vector<const engine::TableForecast*> largest;
    for (const engine::TableForecast& table : forecast.tables) {
        if (table.rows > 0) largest.push_back(&table);
    }
    // stable_sort keeps tables with equal times in the forecast's own order.
    std::stable_sort(largest.begin(), largest.end(),
                     [](const auto* a, const auto* b) { return a->seconds > b->seconds; });
    if (largest.size() > 10) largest.resize(10);
    for (const engine::TableForecast* table : largest) {
        out << "  " << table->table << "  " << table->rows << " 行  " << duration(table->seconds)
            << "  " << perSecond(table->seconds > 0 ? table->rows / table->seconds : 0)
            << " 行/秒\n";
    }
    if (!forecast.extrapolation.empty()) out << "  " << forecast.extrapolation << "。\n";
}

// Every field is written for every finding, empty strings included, so readers of the file see the
// same keys each time.
engine::Json findingsJson(const std::vector<engine::Finding>& findings) {
    engine::Json list = engine::Json::array();
    for (const engine::Finding& f : findings) {
        engine::Json examples = engine::Json::array();
        for (const engine::FindingExample& example : f.examples)
            examples.push_back({{"key", example.key}, {"value", example.value}});
        list.push_back({{"table", f.table},
                        {"column", f.column},
                        {"kind", f.kind},
                        {"rows", f.rows},
                        {"examples", std::move(examples)},
                        {"constraint", f.constraint},
                        {"statement", f.statement},
                        {"reason", f.reason}});
    }
    return list;
}

}  // namespace

std::string findingKindText(const std::string& kind) {
    for (const KindText& entry : kKindTexts) {
        if (kind == entry.kind) return entry.text;
    }
    // An unknown kind comes back unchanged.
    return kind;
}

const char* checkOutcomeName(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Clean:
            return "clean";
        case CheckOutcome::Warnings:
            return "warnings";
        case CheckOutcome::WouldFail:
            return "would_fail";
        case CheckOutcome::CheckFailed:
            return "check_failed";
        case CheckOutcome::Refused:
            return "refused";
        case CheckOutcome::Interrupted:
            return "interrupted";
    }
    // Reached only for a value outside the listed enumerators.
    return "check_failed";
}

// Only Clean, Warnings and WouldFail get a closing line. For the other outcomes, result.error is
// not printed here.
void printCheckSummary(std::ostream& out, const CheckResult& result) {
    const engine::Rehearsal& findings = result.findings;
    if (!findings.problems.empty()) {
        out << "\n预检发现 " << findings.problems.size() << " 个问题，真实导入会因此失败：\n";
        printFindings(out, findings.problems);
    }
    if (!findings.warnings.empty()) {
        out << "\n真实导入会这样处理，请过目（" << findings.warnings.size() << " 条）：\n";
        printFindings(out, findings.warnings);
    }
    if (result.forecast) printForecast(out, *result.forecast);
    switch (result.outcome) {
        case CheckOutcome::Clean:
            out << "\n预检通过：导入会完成，没有需要注意的地方。\n";
            break;
        case CheckOutcome::Warnings:
            out << "\n预检通过：导入会完成，但有上面的提醒。\n";
            break;
        case CheckOutcome::WouldFail:
            out << "\n预检未通过：真实导入会失败。\n";
            break;
        default:
            break;
    }
    out << std::flush;
}

engine::Json checkReportJson(const CheckResult& result) {
    // "forecast" is JSON null when the check made no forecast. "error" is added only when there is
    // text for it.
    engine::Json json = {
        {"outcome", checkOutcomeName(result.outcome)},
        {"problems", findingsJson(result.findings.problems)},
        {"warnings", findingsJson(result.findings.warnings)},
        {"forecast", result.forecast ? engine::forecastJson(*result.forecast) : engine::Json()}};
    if (!result.error.empty()) json["error"] = result.error;
    return json;
}

void saveCheckReportJson(const std::string& path, const CheckResult& result) {
    // Indented two spaces, with non-ASCII text left as is. The replace handler substitutes invalid
    // UTF-8 in a string instead of making dump throw.
    engine::replaceWholeFile(
        path,
        checkReportJson(result).dump(2, ' ', false, engine::Json::error_handler_t::replace) + "\n");
}

}  // namespace app
