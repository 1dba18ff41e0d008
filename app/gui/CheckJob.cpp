/*
 * Runs one rehearsal through app::runCheck with default CheckOptions and keeps its result. The job
 * counts as completed only when the check reached Clean, Warnings or WouldFail.
 */
#include "CheckJob.h"

namespace gui {

void CheckJob::run(const std::atomic<bool>& stopRequested) {
    result_ = app::runCheck(connections_, *ctx_, *ctx_->host, &stopRequested, app::CheckOptions{});
}

bool CheckJob::completed() const {
    switch (result_.outcome) {
        case app::CheckOutcome::Clean:
        case app::CheckOutcome::Warnings:
        case app::CheckOutcome::WouldFail:
            return true;
        default:
            return false;
    }
}

}  // namespace gui
