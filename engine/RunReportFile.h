#pragma once

#include <string>

#include "TableResult.h"

namespace engine {

// The report as JSON: an array with one object per table (table, status,
// source_rows, target_rows, changed_columns, unfilled_columns; orphans where a
// foreign key of the table is broken, kept_rows where the target kept rows of its
// own, earlier_part for a table a resumed run's earlier part copied, error where
// it failed). Counts that were never taken are null. Texts are UTF-8.
std::string runReportJson(const RunReport& report);

// Writes runReportJson into `path`, replacing the file only once it is whole.
// Throws RunError with the system's reason when it cannot be written.
void saveRunReportJson(const std::string& path, const RunReport& report);

// Reads back a file saveRunReportJson wrote. Throws RunError naming the path and
// what is wrong when it cannot be read, is not JSON or not such a report.
RunReport loadRunReportJson(const std::string& path);

// Before a run: checks that `path` can be written as saveRunReportJson writes it
// (a file can be made beside it and it is no directory). Throws RunError with the
// path and the system's reason.
void checkRunReportWritable(const std::string& path);

}  // namespace engine
