/*
 * Reads a finished run's report back as rehearsal warnings: one Finding per changed column, per
 * unfilled column, per absent, empty or unknown table, and per table a sample did not cover; the
 * anonymous warning() builds each one.
 */
#include "RehearsalWarnings.h"

namespace engine {

namespace {
Finding warning(const std::string& table, const std::string& column, const char* kind,
                int64_t rows) {
    Finding finding;
    finding.table = table;
    finding.column = column;
    finding.kind = kind;
    // A negative count becomes 0 rows.
    finding.rows = rows < 0 ? 0 : rows;
    return finding;
}
}  // namespace

std::vector<Finding> rehearsalWarnings(const RunReport& report,
                                       const std::optional<int64_t>& sampleRows) {
    std::vector<Finding> warnings;
    for (const TableResult& table : report.tables) {
        for (const ChangedColumn& changed : table.changedColumns) {
            Finding finding =
                warning(table.table, changed.column, finding::kChanged, changed.values);
            finding.examples.push_back(
                {changed.exampleKey, changed.exampleSent + " → " + changed.exampleStored});
            warnings.push_back(std::move(finding));
        }
        for (const std::string& column : table.unfilledColumns)
            warnings.push_back(warning(table.table, column, finding::kDefault, table.sourceRows));
        if (table.status == TableStatus::Absent)
            warnings.push_back(warning(table.table, {}, finding::kAbsent, 0));
        if (table.status == TableStatus::Empty)
            warnings.push_back(warning(table.table, {}, finding::kEmpty, 0));
        if (table.status == TableStatus::NotInTarget) {
            Finding finding = warning(table.table, {}, finding::kSkipUnknown, 0);
            finding.reason = table.warning;
            warnings.push_back(std::move(finding));
        }
        // This applies only when the table had more rows than the sample and the target took no
        // more than the sample beyond its kept rows: sampleRows 1000, sourceRows 5000, targetRows
        // 1000 and keptRows 0 give 4000 unseen rows.
        if (sampleRows && table.sourceRows > *sampleRows && table.targetRows >= 0 &&
            table.targetRows - table.keptRows <= *sampleRows) {
            Finding finding =
                warning(table.table, {}, finding::kSampled, table.sourceRows - *sampleRows);
            finding.reason = "只检查了 " + std::to_string(table.sourceRows) + " 行中的前 " +
                             std::to_string(*sampleRows) + " 行，其余行里的问题看不到";
            warnings.push_back(std::move(finding));
        }
    }
    return warnings;
}

}  // namespace engine
