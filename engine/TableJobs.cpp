/*
 * Imports the table list on several jobs at once, each with its own source and target connections.
 * run() cuts the list into groups at every table with a special rule, which runs alone, so the
 * groups keep list order. runTogether() hands a group's tables out one at a time to worker threads
 * from a shared counter. Jobs are opened on demand and kept for later groups. The first error or a
 * stop request sets halt_, which is every job's stop flag, both in its context and in its
 * connection waits, and keeps jobs from taking further tables.
 */
#include "TableJobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "JobHost.h"
#include "RunContext.h"
#include "SpecialTables.h"
#include "StopRequest.h"
#include "TargetCatalogue.h"

namespace engine {

// One job: its own connections and queries, and a context that is the run's
// but for them, its host, its stop flag and its findings.
struct TableJobs::Job {
    // The job's connections keep the run's wait limits but take its halt flag as their stop, so
    // one halt reaches every job's waits.
    Job(RunContext& run, JobsShared& shared, std::atomic<bool>& halt)
        : host(shared, run.rehearsal ? &rehearsal : nullptr) {
        db::WaitLimits sourceLimits = run.conSource->waitLimits();
        db::WaitLimits targetLimits = run.conTarget->waitLimits();
        sourceLimits.stopRequested = targetLimits.stopRequested = &halt;
        source.setWaitLimits(sourceLimits);
        target.setWaitLimits(targetLimits);
        source.open(run.conSource->connectionString());
        target.open(run.conTarget->connectionString());
        // The context is a copy of the run's; its report and notes start empty so that what the
        // job records is its own, and lending points its queries at this job's connections.
        ctx = run;
        ctx.report = RunReport{};
        ctx.runNotes.clear();
        ctx.lendConnections(source, target, sourceData, sourceTmp, targetData, targetTmp);
        ctx.host = &host;
        ctx.stopRequested = &halt;
        if (run.rehearsal) {
            rehearsal.sampleRows = run.rehearsal->sampleRows;
            ctx.rehearsal = &rehearsal;
        }
    }

    // Declaration order matters: the connections are built before the queries on them, and
    // rehearsal before host, which takes its address.
    db::SourceConnection source;
    db::TargetConnection target;
    db::SourceQuery sourceData{source};
    db::SourceQuery sourceTmp{source};
    db::TargetQuery targetData{target};
    db::TargetQuery targetTmp{target};
    Rehearsal rehearsal;
    JobHost host;
    RunContext ctx;
};

TableJobs::TableJobs(RunContext& ctx, const TargetCatalogue& catalogue)
    : ctx_(ctx), catalogue_(catalogue), shared_(std::make_unique<JobsShared>(ctx)) {}

TableJobs::~TableJobs() = default;

// False when the run has no stop flag.
bool TableJobs::stopAsked() const { return ctx_.stopRequested && ctx_.stopRequested->load(); }

void TableJobs::openJobs(size_t count) {
    // Opens only the jobs still missing, so jobs from an earlier group are reused; a stop request
    // ends the opening between jobs.
    while (jobs_.size() < count) {
        throwIfStopRequested(ctx_);
        auto job = std::make_unique<Job>(ctx_, *shared_, halt_);
        // Each new target connection is told the catalogue, as the run's own connection was.
        catalogue_.tell(job->target);
        jobs_.push_back(std::move(job));
    }
}

void TableJobs::run(const ImportOne& importOne) {
    std::vector<std::string> together;
    for (const std::string& table : ctx_.TargetTableList) {
        // A list A, B, S, C with a special S runs as {A, B}, then {S} alone, then {C}.
        if (!hasSpecialRule(table)) {
            together.push_back(table);
            continue;
        }
        // Clearing after the move leaves the vector empty for the next group.
        runTogether(std::move(together), importOne);
        together.clear();
        runTogether({table}, importOne);
    }
    runTogether(std::move(together), importOne);
}

void TableJobs::runTogether(std::vector<std::string> tables, const ImportOne& importOne) {
    if (tables.empty()) return;
    throwIfStopRequested(ctx_);
    if (ctx_.forecast) {
        // The longest first: the rest fill the jobs around it.
        std::map<std::string, double> seconds;
        for (const TableForecast& t : ctx_.forecast->tables) seconds[t.table] = t.seconds;
        std::stable_sort(
            tables.begin(), tables.end(),
            [&](const std::string& a, const std::string& b) { return seconds[a] > seconds[b]; });
    }
    // At least one job and never more than tables: jobs 4 with 2 tables opens 2, and jobs 0 opens
    // 1.
    const size_t count = std::min(static_cast<size_t>(std::max(ctx_.jobs, 1)), tables.size());
    openJobs(count);

    std::mutex lock;
    std::condition_variable ended;
    size_t next = 0;
    size_t running = count;
    std::exception_ptr firstError;
    // Cleared for each group, so a group starts without a halt.
    halt_ = false;
    auto fail = [&](std::exception_ptr error) {
        std::lock_guard<std::mutex> hold(lock);
        // What the halt sets off in the other jobs comes after it.
        if (!firstError) firstError = error;
        halt_ = true;
    };
    auto work = [&](Job& job) {
        for (;;) {
            std::string table;
            {
                std::lock_guard<std::mutex> hold(lock);
                // A halt keeps a job from taking a new table; the table it is importing runs on to
                // its end.
                if (halt_ || next == tables.size()) break;
                table = tables[next++];
            }
            try {
                importOne(job.ctx, table);
            } catch (...) {
                fail(std::current_exception());
            }
            // endTable runs even after a failed import, and its own failure counts like the
            // import's.
            try {
                job.host.endTable(table, job.ctx);
            } catch (...) {
                fail(std::current_exception());
            }
        }
        std::lock_guard<std::mutex> hold(lock);
        --running;
        ended.notify_all();
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(count);
        for (size_t i = 0; i < count; ++i) threads.emplace_back(work, std::ref(*jobs_[i]));
    } catch (...) {
        // No thread for a job: the ones started stop, and the run fails with the reason.
        fail(std::current_exception());
        std::lock_guard<std::mutex> hold(lock);
        running -= count - threads.size();  // the jobs never started end nothing
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        while (running > 0) {
            // A stop request reaches the jobs through their own flag.
            ended.wait_for(hold, std::chrono::milliseconds(100));
            if (stopAsked()) halt_ = true;
        }
    }
    for (std::thread& t : threads) t.join();
    // The first error is reported ahead of a stop; with no error, a stop request still ends the
    // run here.
    if (firstError) std::rethrow_exception(firstError);
    throwIfStopRequested(ctx_);
}

}  // namespace engine
