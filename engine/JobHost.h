#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Rehearsal.h"
#include "RunHost.h"

namespace engine {

struct RunContext;

// What the jobs of a parallel import share: the run's own host and context,
// reached one job at a time, and the tables under way.
class JobsShared {
public:
    explicit JobsShared(RunContext& run) : run_(run) {}

    std::mutex& lock() { return lock_; }
    RunContext& run() { return run_; }

    // Under lock(): a table's progress, told to the run's host with every table
    // under way.
    void progress(const RunProgress& progress);
    // Under lock(): `table` has ended.
    void ended(const std::string& table);

private:
    RunContext& run_;
    std::mutex lock_;
    std::vector<TableUnderWay> working_;
    int tablesDone_ = 0;
};

// The host of one job. Its lines of a table are kept and written as one block
// when the table ends, so that the log reads table by table; progress and phases
// go on at once. What the job's table adds to the report and to a rehearsal's
// findings joins the run's with its block.
class JobHost : public RunHost {
public:
    JobHost(JobsShared& shared, Rehearsal* rehearsal) : shared_(shared), rehearsal_(rehearsal) {}

    // The job's table has ended: its block, its report entries and findings go
    // to the run.
    void endTable(const std::string& table, RunContext& job);

    void appendLog(const std::string& text) override;
    void replaceLastLog(const std::string& text) override;
    void clearLog() override;
    std::string logText() const override;
    void setBusy(bool busy) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    void showMessage(const std::string& caption, const std::string& text,
                     core::MessageIcon icon) override;
    void progress(const RunProgress& progress) override;
    void phase(RunPhase phase, const std::string& detail) override;
    void tableFinished(const TableResult& table) override;

private:
    struct Line {
        bool replace = false;
        std::string text;
    };

    JobsShared& shared_;
    Rehearsal* rehearsal_;
    std::vector<Line> block_;
    std::vector<TableResult> finished_;
};

}  // namespace engine
