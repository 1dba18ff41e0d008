/*
 * Gives each job of a parallel import its own host that passes calls on to the run's host under
 * the shared lock. Log lines and finished-table results are kept per job without the lock.
 * endTable hands them on in one locked pass, together with the job's report entries and rehearsal
 * findings, and then tells JobsShared the table has ended. Progress calls lock at once and pass
 * through JobsShared. JobsShared keeps the tables under way and the count of ended tables, so
 * every progress report shows all of them.
 */
#include "JobHost.h"

#include <algorithm>

#include "RunContext.h"

namespace engine {

void JobsShared::progress(const RunProgress& progress) {
    auto at = std::find_if(working_.begin(), working_.end(),
                           [&](const TableUnderWay& t) { return t.table == progress.table; });
    // A table's first progress report adds it to working_; later reports update its row counts in
    // place.
    if (at == working_.end()) at = working_.insert(working_.end(), {progress.table});
    at->rowsDone = progress.rowsDone;
    at->rowsTotal = progress.rowsTotal;
    // The run's host gets the reporting table's own fields plus the ended-table count and every
    // table under way.
    RunProgress all = progress;
    all.tablesDone = tablesDone_;
    all.working = working_;
    run_.host->progress(all);
}

void JobsShared::ended(const std::string& table) {
    std::erase_if(working_, [&](const TableUnderWay& t) { return t.table == table; });
    ++tablesDone_;
}

void JobHost::endTable(const std::string& table, RunContext& job) {
    // The whole block is written while the lock is held, so no other job's lines fall between
    // these.
    std::lock_guard<std::mutex> hold(shared_.lock());
    RunContext& run = shared_.run();
    for (const Line& line : block_) {
        if (line.replace) {
            run.host->replaceLastLog(line.text);
        } else {
            run.host->appendLog(line.text);
        }
    }
    block_.clear();
    for (const TableResult& result : finished_) run.host->tableFinished(result);
    finished_.clear();
    for (TableResult& result : job.report.tables) run.report.tables.push_back(std::move(result));
    job.report.tables.clear();
    // Findings move only when both this job and the run keep a rehearsal; otherwise they stay in
    // the job's.
    if (rehearsal_ && run.rehearsal) {
        for (Finding& f : rehearsal_->problems) run.rehearsal->problems.push_back(std::move(f));
        for (Finding& f : rehearsal_->warnings) run.rehearsal->warnings.push_back(std::move(f));
        rehearsal_->problems.clear();
        rehearsal_->warnings.clear();
    }
    shared_.ended(table);
}

// Not locked: the line waits in this job's block until endTable writes it out.
void JobHost::appendLog(const std::string& text) { block_.push_back({false, text}); }

void JobHost::replaceLastLog(const std::string& text) {
    // Only the last of several replacements in a row shows in the end.
    if (!block_.empty() && block_.back().replace) {
        block_.back().text = text;
    } else {
        block_.push_back({true, text});
    }
}

void JobHost::clearLog() {
    std::lock_guard<std::mutex> hold(shared_.lock());
    shared_.run().host->clearLog();
}

std::string JobHost::logText() const {
    std::lock_guard<std::mutex> hold(shared_.lock());
    return shared_.run().host->logText();
}

void JobHost::setBusy(bool busy) {
    std::lock_guard<std::mutex> hold(shared_.lock());
    shared_.run().host->setBusy(busy);
}

bool JobHost::askYesNo(const std::string& caption, const std::string& text) {
    std::lock_guard<std::mutex> hold(shared_.lock());
    return shared_.run().host->askYesNo(caption, text);
}

void JobHost::showMessage(const std::string& caption, const std::string& text,
                          core::MessageIcon icon) {
    std::lock_guard<std::mutex> hold(shared_.lock());
    shared_.run().host->showMessage(caption, text, icon);
}

void JobHost::progress(const RunProgress& progress) {
    std::lock_guard<std::mutex> hold(shared_.lock());
    shared_.progress(progress);
}

void JobHost::phase(RunPhase phase, const std::string& detail) {
    std::lock_guard<std::mutex> hold(shared_.lock());
    shared_.run().host->phase(phase, detail);
}

// Kept without the lock, like the log lines; endTable reports it to the run's host.
void JobHost::tableFinished(const TableResult& table) { finished_.push_back(table); }

}  // namespace engine
