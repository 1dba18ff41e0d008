/*
 * Finds and writes the report files of one source/target pair in the program's log directory.
 * logNamePrefix builds a run-log name for the current time and cuts off its date-time text and
 * four-character extension, which leaves the "<source>To<target>_" part. newestOfPair uses that
 * prefix to pick the newest matching file, and findRunLogFile and findNewestReport are thin calls
 * on it. saveRunReport writes the .report.json and .report.txt files beside the log it finds, or
 * beside a freshly named one. takeEarlierCounts copies counts from a report loaded earlier into a
 * resumed run's report.
 */
#include "RunReportFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "RunReportText.h"
#include "core/ProgramDir.h"
#include "engine/RunLogFile.h"
#include "engine/RunReportFile.h"
#include "engine/TextFile.h"

namespace app {

namespace {

std::tm localTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

// "<source>To<target>_" as runLogFileName spells it: the date and time part is
// ASCII, so the name's length tells where it starts.
std::string logNamePrefix(const std::string& source, const std::string& target) {
    std::tm any = localTime(std::time(nullptr));
    std::string name = engine::runLogFileName(source, target, any);
    // The cut is the total length minus the date-time text minus the four trailing extension
    // characters, so "AToB_<date time>.log" leaves "AToB_".
    return name.substr(0, name.size() - engine::logDateTimeText(any).size() - 4);
}

// Only digits, '-' and '_' may sit between prefix and suffix. This keeps out a pair whose names
// merely start with this prefix: with target "B_X", "AToB_X_..." is refused because its middle
// holds "X".
bool isDateTimePart(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace

namespace {

// The files of this pair in log/ whose names end in `suffix`, the newest first
// by modification time (then by name).
std::string newestOfPair(const std::string& programDir, const std::string& sourceDatabase,
                         const std::string& targetDatabase, const std::string& suffix,
                         std::time_t since) {
    namespace fs = std::filesystem;
    std::string prefix = logNamePrefix(sourceDatabase, targetDatabase);
    std::error_code error;
    fs::directory_iterator entries(core::joinPath(programDir, "log"), error);
    // A missing or unreadable log directory means no file, not an error.
    if (error) return {};
    std::string newest;
    std::time_t newestTime = 0;
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        // The name must be strictly longer than prefix plus suffix, so "AToB_.log" is skipped
        // before the middle is checked.
        if (name.size() <= prefix.size() + suffix.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            !isDateTimePart(
                name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))) {
            continue;
        }
        struct stat info {};
        // Files that cannot be stat'ed, or that were modified before `since`, are passed over;
        // with `since` 0 every match counts.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_mtime < since) continue;
        // On equal modification times the greater name wins, so the result does not depend on
        // directory iteration order.
        if (newest.empty() || info.st_mtime > newestTime ||
            (info.st_mtime == newestTime && name > newest)) {
            newest = name;
            newestTime = info.st_mtime;
        }
    }
    return newest.empty() ? std::string()
                          : core::joinPath(core::joinPath(programDir, "log"), newest);
}

}  // namespace

std::string findNewestReport(const std::string& programDir, const std::string& sourceDatabase,
                             const std::string& targetDatabase) {
    return newestOfPair(programDir, sourceDatabase, targetDatabase, ".report.json", 0);
}

engine::RunReport loadRunReport(const std::string& jsonPath) {
    return engine::loadRunReportJson(jsonPath);
}

void takeEarlierCounts(engine::RunReport& report, const engine::RunReport& earlier) {
    for (engine::TableResult& t : report.tables) {
        // Only tables from the earlier part that still lack counts (negative sourceRows) are
        // filled, and only from an earlier entry of the same name that has counts. The first such
        // entry wins.
        if (!t.earlierPart || t.sourceRows >= 0) continue;
        for (const engine::TableResult& e : earlier.tables) {
            if (e.table != t.table || e.sourceRows < 0) continue;
            t.sourceRows = e.sourceRows;
            t.targetRows = e.targetRows;
            t.keptRows = e.keptRows;
            t.changedColumns = e.changedColumns;
            t.unfilledColumns = e.unfilledColumns;
            break;
        }
    }
}

std::string findRunLogFile(const std::string& programDir, const std::string& sourceDatabase,
                           const std::string& targetDatabase, std::time_t since) {
    return newestOfPair(programDir, sourceDatabase, targetDatabase, ".log", since);
}

std::string saveRunReport(const std::string& programDir, const std::string& sourceDatabase,
                          const std::string& targetDatabase, std::time_t since,
                          const engine::RunReport& report) {
    std::string logPath = findRunLogFile(programDir, sourceDatabase, targetDatabase, since);
    // When no log was saved, the log directory is created (this overload throws on failure) and
    // the name a log saved now would get is used.
    if (logPath.empty()) {
        std::string dir = core::joinPath(programDir, "log");
        std::filesystem::create_directories(dir);
        logPath = core::joinPath(dir, engine::runLogFileName(sourceDatabase, targetDatabase,
                                                             localTime(std::time(nullptr))));
    }
    // Dropping the four-character extension gives the stem that both report files share with the
    // log.
    std::string stem = logPath.substr(0, logPath.size() - 4);
    engine::saveRunReportJson(stem + ".report.json", report);
    std::string textPath = stem + ".report.txt";
    engine::writeWholeFile(textPath, reportText(reportRows(report)));
    return textPath;
}

}  // namespace app
