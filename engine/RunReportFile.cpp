/*
 * Saves and loads a run report as JSON: an array with one object per table, each object on its own
 * line. tableJson and tableFrom mirror each other field by field; counts use null when unknown,
 * and orphans, kept rows, earlier part, error and warning are written only when set and read only
 * when present. Loading wraps any JSON or status error with the file's path and the 1-based entry
 * it came from.
 */
#include "RunReportFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "JsonFile.h"
#include "RunError.h"
#include "TextFile.h"

namespace engine {

namespace {

// These are the statuses tableFrom can read back; a status missing here would make a saved report
// that holds it fail to load as an unknown status.
constexpr TableStatus kStatuses[] = {
    TableStatus::Copied, TableStatus::Changed, TableStatus::Merged, TableStatus::Skipped,
    TableStatus::Absent, TableStatus::Empty,   TableStatus::Failed, TableStatus::NotInTarget};

// A negative count becomes JSON null, and countFrom turns null back into -1, so -1 survives the
// round trip while any other negative is read back as -1.
Json count(int64_t rows) { return rows < 0 ? Json() : Json(rows); }

int64_t countFrom(const Json& value) { return value.is_null() ? -1 : value.get<int64_t>(); }

Json tableJson(const TableResult& table) {
    Json changed = Json::array();
    for (const ChangedColumn& column : table.changedColumns) {
        changed.push_back({{"column", column.column},
                           {"values", column.values},
                           {"example",
                            {{"key", column.exampleKey},
                             {"sent", column.exampleSent},
                             {"stored", column.exampleStored}}}});
    }
    // Counts and the two column lists are always written, so tableFrom reads them with at() and
    // fails when they are absent.
    Json json = {{"table", table.table},
                 {"status", statusName(table.status)},
                 {"source_rows", count(table.sourceRows)},
                 {"target_rows", count(table.targetRows)},
                 {"changed_columns", std::move(changed)},
                 {"unfilled_columns", table.unfilledColumns}};
    if (!table.orphans.empty()) {
        Json orphans = Json::array();
        for (const OrphanedKey& key : table.orphans) {
            orphans.push_back({{"constraint", key.constraint},
                               {"table", key.table},
                               {"references", key.references},
                               {"columns", key.columns},
                               {"rows", key.rows},
                               {"examples", key.examples}});
        }
        json["orphans"] = std::move(orphans);
    }
    // Optional keys are written only when they differ from the default; tableFrom leaves the
    // default in place when a key is missing.
    if (table.keptRows > 0) json["kept_rows"] = table.keptRows;
    if (table.earlierPart) json["earlier_part"] = true;
    if (!table.error.empty()) json["error"] = table.error;
    if (!table.warning.empty()) json["warning"] = table.warning;
    return json;
}

TableResult tableFrom(const Json& json) {
    TableResult table;
    table.table = json.at("table").get<std::string>();
    const std::string status = json.at("status").get<std::string>();
    bool known = false;
    // The status is matched against each candidate's own name, not a stored number, so the file's
    // text follows statusName.
    for (TableStatus candidate : kStatuses) {
        if (status == statusName(candidate)) {
            table.status = candidate;
            known = true;
        }
    }
    // Thrown as RunError, which loadRunReportJson wraps with the path and the entry number.
    if (!known) throw RunError("unknown status \"" + status + "\"");
    table.sourceRows = countFrom(json.at("source_rows"));
    table.targetRows = countFrom(json.at("target_rows"));
    for (const Json& column : json.at("changed_columns")) {
        const Json& example = column.at("example");
        table.changedColumns.push_back(
            {column.at("column").get<std::string>(), column.at("values").get<int64_t>(),
             example.at("key").get<std::string>(), example.at("sent").get<std::string>(),
             example.at("stored").get<std::string>()});
    }
    table.unfilledColumns = json.at("unfilled_columns").get<std::vector<std::string>>();
    if (json.contains("orphans")) {
        for (const Json& key : json.at("orphans")) {
            table.orphans.push_back(
                {key.at("constraint").get<std::string>(), key.at("table").get<std::string>(),
                 key.at("references").get<std::string>(),
                 key.at("columns").get<std::vector<std::string>>(), key.at("rows").get<int64_t>(),
                 key.at("examples").get<std::vector<std::string>>()});
        }
    }
    if (json.contains("kept_rows")) table.keptRows = json.at("kept_rows").get<int64_t>();
    if (json.contains("earlier_part")) table.earlierPart = json.at("earlier_part").get<bool>();
    if (json.contains("error")) table.error = json.at("error").get<std::string>();
    if (json.contains("warning")) table.warning = json.at("warning").get<std::string>();
    return table;
}

}  // namespace

std::string runReportJson(const RunReport& report) {
    std::string out = "[\n";
    for (size_t i = 0; i < report.tables.size(); ++i) {
        out += "  " + oneLineJson(tableJson(report.tables[i]));
        // Commas go only between entries; an empty report gives "[\n]\n".
        out += i + 1 < report.tables.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

void saveRunReportJson(const std::string& path, const RunReport& report) {
    replaceWholeFile(path, runReportJson(report));
}

RunReport loadRunReportJson(const std::string& path) {
    const Json json = readJsonFile(path);
    // A file holding valid JSON that is not an array, such as an object, is refused before any
    // entry is read.
    if (!json.is_array()) throw RunError(path + ": not a run report: the file holds no array");
    RunReport report;
    for (size_t i = 0; i < json.size(); ++i) {
        try {
            report.tables.push_back(tableFrom(json[i]));
        } catch (const Json::exception& e) {
            // Entry numbers count from 1: a bad third object reads "entry 3".
            throw RunError(path + ": not a run report: entry " + std::to_string(i + 1) + ": " +
                           jsonErrorText(e));
        } catch (const RunError& e) {
            throw RunError(path + ": not a run report: entry " + std::to_string(i + 1) + ": " +
                           e.what());
        }
    }
    return report;
}

void checkRunReportWritable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // A directory at the report's path is refused with the system's text for EISDIR, since a file
    // could not replace it; errors of this check itself are ignored and count as not a directory.
    if (fs::is_directory(path, ignored)) throw RunError(path + ": " + std::strerror(EISDIR));
    // Whether the report can be written is probed in its parent directory, and the report's own
    // path is passed along as well.
    probeWritableDirectory(fs::path(path).parent_path().string(), path);
}

}  // namespace engine
