#pragma once

#include <memory>
#include <string>

#include "RunJob.h"
#include "engine/RunContext.h"
#include "engine/TCopyDataThread.h"

namespace gui {

// What a run left behind, for the window once the run's thread has finished.
struct RunResult {
    engine::RunOutcome outcome = engine::RunOutcome::Failed;
    engine::RunReport report;
    std::string reportPath;   // the report's text file beside the run log
    std::string reportError;  // why it could not be saved
};

// One migration: runs it and saves its report beside the run log.
class MigrationJob final : public RunJob {
public:
    explicit MigrationJob(std::unique_ptr<engine::RunContext> ctx) : ctx_(std::move(ctx)) {}

    void run(const std::atomic<bool>& stopRequested) override;
    bool completed() const override { return result_.outcome == engine::RunOutcome::Completed; }
    const RunResult& result() const { return result_; }

private:
    // Tables the earlier part of a resumed run copied show what that part counted.
    void takeEarlierPartCounts(engine::RunReport& report);

    std::unique_ptr<engine::RunContext> ctx_;
    RunResult result_;
};

}  // namespace gui
