#pragma once

#include <memory>

#include "RunJob.h"
#include "app/CheckFlow.h"
#include "engine/RunContext.h"

namespace app {
class Connections;
}

namespace gui {

// One rehearsal of a run on the window's connections (app::runCheck): the start
// checks, the run into a scratch copy of the target, its findings and forecast.
class CheckJob final : public RunJob {
public:
    CheckJob(app::Connections& connections, std::unique_ptr<engine::RunContext> ctx)
        : connections_(connections), ctx_(std::move(ctx)) {}

    void run(const std::atomic<bool>& stopRequested) override;
    bool completed() const override;
    const app::CheckResult& result() const { return result_; }

private:
    app::Connections& connections_;
    std::unique_ptr<engine::RunContext> ctx_;
    app::CheckResult result_;
};

}  // namespace gui
