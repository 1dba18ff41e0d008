/*
 * Runs one migration on the worker thread through TCopyDataThread with the job's context, then
 * gathers its outcome and report into result_. Tables an earlier part of a resumed run copied take
 * their counts from the newest saved report. The report is saved when it lists any table. Failures
 * to read or save a report go to the run log and are not thrown.
 */
#include "MigrationJob.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include "app/RunReportFiles.h"
#include "engine/RunHost.h"

namespace gui {

void MigrationJob::takeEarlierPartCounts(engine::RunReport& report) {
    // Without a table marked as copied by an earlier part, no saved report is read.
    if (std::none_of(report.tables.begin(), report.tables.end(),
                     [](const engine::TableResult& t) { return t.earlierPart; }))
        return;
    // Read before this run saves its own report: the newest is the earlier part's.
    std::string earlier =
        app::findNewestReport(ctx_->programDir, ctx_->sourceDatabase, ctx_->targetDatabase);
    // No earlier report found: those tables keep the counts of this run.
    if (earlier.empty()) return;
    try {
        app::takeEarlierCounts(report, app::loadRunReport(earlier));
    } catch (const std::exception& e) {
        ctx_->host->appendLog(std::string("上次导入的核对报告无法读取：") + e.what());
    }
}

void MigrationJob::run(const std::atomic<bool>& stopRequested) {
    std::time_t started = std::time(nullptr);
    // The context reads the stop flag through this pointer while Execute runs.
    ctx_->stopRequested = &stopRequested;
    engine::TCopyDataThread run(*ctx_);
    RunResult result;
    result.outcome = run.Execute();
    result.report = ctx_->report;
    takeEarlierPartCounts(result.report);
    // A run that ended before listing any table saves no report.
    if (!result.report.tables.empty()) {
        try {
            result.reportPath = app::saveRunReport(ctx_->programDir, ctx_->sourceDatabase,
                                                   ctx_->targetDatabase, started, result.report);
        } catch (const std::exception& e) {
            result.reportError = e.what();
            ctx_->host->appendLog(std::string("核对报告无法保存：") + e.what());
        }
    }
    result_ = std::move(result);
}

}  // namespace gui
