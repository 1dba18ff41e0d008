#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct RunContext;
class TargetCatalogue;
class JobsShared;

// Step "11" with ctx.jobs above 1. The table list is cut at every table with a
// special rule: the tables between two such are imported at once by up to
// ctx.jobs jobs, the longest first where a forecast says which, so that a long
// table does not wait behind many short ones. A table with a special rule is
// imported alone, after every table before it in the list and before any after
// it, as a one-at-a-time run would. Each job has connections of its own to both
// servers, opened from the run's connection strings, and a host that writes a
// table's log lines as one block when the table ends.
//
// A stop request, or the first error of any job, stops every job at its next
// safe point; the first error is the one raised (a stop raises as a stopped
// one-at-a-time run does).
class TableJobs {
public:
    using ImportOne = std::function<void(RunContext& job, const std::string& table)>;

    TableJobs(RunContext& ctx, const TargetCatalogue& catalogue);
    ~TableJobs();
    TableJobs(const TableJobs&) = delete;
    TableJobs& operator=(const TableJobs&) = delete;

    // Every entry of ctx.TargetTableList through `importOne`, called on a job's
    // thread with the job's context.
    void run(const ImportOne& importOne);

private:
    struct Job;

    void openJobs(size_t count);
    void runTogether(std::vector<std::string> tables, const ImportOne& importOne);
    bool stopAsked() const;

    RunContext& ctx_;
    const TargetCatalogue& catalogue_;
    // Set by a stop request or a job's error: every job's stop flag.
    std::atomic<bool> halt_{false};
    std::unique_ptr<JobsShared> shared_;
    std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace engine
