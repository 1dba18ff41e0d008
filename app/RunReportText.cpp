/*
 * Turns a run report into display rows, a tab-separated table and a one-line summary. reportRows
 * is where each table is judged: it decides whether target counts disagree with source counts,
 * picks the status label (an interrupted failure gets its own), composes notes through notesOf,
 * and flags rows that need checking. reportText and reportSummary only read those rows. A negative
 * count means unknown and prints as an empty cell.
 */
#include "RunReportText.h"

#include "engine/StopRequest.h"

namespace app {

namespace {

std::string countText(int64_t count) { return count < 0 ? std::string() : std::to_string(count); }

// Tabs and line breaks inside a cell would break the copied table's shape.
std::string cell(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// An interrupted table is a Failed one whose error is exactly the run's interruption text. It is
// labelled apart and gets a resume note in place of the raw error.
bool interrupted(const engine::TableResult& t) {
    return t.status == engine::TableStatus::Failed && t.error == engine::kRunInterruptedText;
}

std::string notesOf(const engine::TableResult& t, bool countsDiffer) {
    using engine::TableStatus;
    std::string notes;
    // Parts are joined with a full-width semicolon, with none before the first.
    auto add = [&notes](const std::string& part) {
        if (!notes.empty()) notes += "；";
        notes += part;
    };
    if (t.earlierPart) {
        add(t.sourceRows >= 0 ? "上次导入已完成，行数为上次核对所记"
                              : "上次导入已完成，上次的核对报告中没有它的行数");
    }
    if (interrupted(t)) {
        add("导入在此表中止，继续导入时重新导入此表");
    } else if (!t.error.empty()) {
        add(t.error);
    }
    if (!t.warning.empty()) add(t.warning);
    if (countsDiffer) add("目标行数与源行数不一致");
    // Differences the run expects are said, not flagged.
    if (t.keptRows > 0 && !countsDiffer)
        add("目标表保留了自带的 " + std::to_string(t.keptRows) + " 行");
    if (t.status == TableStatus::Merged) {
        std::string merged = "与目标表自带的行合并";
        // The surplus is stated only when the source count is known: target 15 against source 10
        // reads "目标多出 5 行".
        if (t.sourceRows >= 0 && t.targetRows > t.sourceRows)
            merged += "，目标多出 " + std::to_string(t.targetRows - t.sourceRows) + " 行";
        add(merged);
    }
    for (const auto& c : t.changedColumns) {
        add("列 " + c.column + " 有 " + std::to_string(c.values) + " 个值被目标类型改变（例：键 " +
            c.exampleKey + "，发送 " + c.exampleSent + "，存为 " + c.exampleStored + "）");
    }
    for (const auto& k : t.orphans) {
        std::string columns;
        for (const auto& c : k.columns) columns += (columns.empty() ? "" : ", ") + c;
        add("外键 " + k.constraint + "（" + columns + "）有 " + std::to_string(k.rows) +
            " 行在表 " + k.references + " 中找不到对应的行");
    }
    if (!t.unfilledColumns.empty()) {
        std::string columns;
        for (const auto& c : t.unfilledColumns) columns += (columns.empty() ? "" : ", ") + c;
        add("取默认值的列：" + columns);
    }
    return notes;
}

}  // namespace

const char* statusLabel(engine::TableStatus status) {
    using engine::TableStatus;
    switch (status) {
        case TableStatus::Copied:
            return "已复制";
        case TableStatus::Changed:
            return "值有变化";
        case TableStatus::Merged:
            return "已合并";
        case TableStatus::Skipped:
            return "已跳过";
        case TableStatus::Absent:
            return "源无此表";
        case TableStatus::Empty:
            return "源表为空";
        case TableStatus::Failed:
            return "失败";
        case TableStatus::NotInTarget:
            return "目标无此表";
    }
    // Reached only for a value outside the listed enumerators.
    return "失败";
}

std::vector<ReportRow> reportRows(const engine::RunReport& report) {
    using engine::TableStatus;
    std::vector<ReportRow> rows;
    rows.reserve(report.tables.size());
    for (const auto& t : report.tables) {
        // Merged tables keep the target's own rows besides the source's, and a
        // copied table may keep built-in rows that emptying leaves.
        bool countsDiffer = t.status != TableStatus::Merged && t.sourceRows >= 0 &&
                            t.targetRows >= 0 && t.sourceRows + t.keptRows != t.targetRows;
        ReportRow row;
        row.table = t.table;
        row.status = interrupted(t) ? "已中止" : statusLabel(t.status);
        row.sourceRows = t.sourceRows;
        row.targetRows = t.targetRows;
        row.notes = notesOf(t, countsDiffer);
        // The row needs checking on a count mismatch, on a Changed, Failed or NotInTarget status,
        // on columns changed by the target type, or on orphaned foreign-key rows.
        row.warning = countsDiffer || t.status == TableStatus::Changed ||
                      t.status == TableStatus::Failed || t.status == TableStatus::NotInTarget ||
                      !t.changedColumns.empty() || !t.orphans.empty();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string reportText(const std::vector<ReportRow>& rows) {
    std::string text = "表名\t状态\t源行数\t目标行数\t说明\n";
    for (const auto& r : rows) {
        text += cell(r.table) + "\t" + r.status + "\t" + countText(r.sourceRows) + "\t" +
                countText(r.targetRows) + "\t" + cell(r.notes) + "\n";
    }
    return text;
}

std::string reportSummary(const std::vector<ReportRow>& rows) {
    int warnings = 0;
    std::vector<std::pair<std::string, int>> byStatus;
    for (const auto& r : rows) {
        if (r.warning) ++warnings;
        // A linear search keeps the statuses in the order they first appear, for example "共 3 张表，1
        // 张需要核对：已复制 2，失败 1".
        auto it = byStatus.begin();
        while (it != byStatus.end() && it->first != r.status) ++it;
        if (it == byStatus.end()) {
            byStatus.emplace_back(r.status, 1);
        } else {
            ++it->second;
        }
    }
    std::string text = "共 " + std::to_string(rows.size()) + " 张表";
    if (warnings > 0) text += "，" + std::to_string(warnings) + " 张需要核对";
    std::string parts;
    for (const auto& [status, count] : byStatus) {
        parts += (parts.empty() ? "" : "，") + status + " " + std::to_string(count);
    }
    if (!parts.empty()) text += "：" + parts;
    return text;
}

}  // namespace app
