/*
 * Keeps the first table of the run's list that is not yet finished and writes that name to the
 * resume record when it moves. finished() marks a table under the lock and moves next_ past every
 * finished table. It writes only when the name has changed and tableNameEvery has passed since
 * lastWrite_. save() skips the wait. Both go through write(), which updates written_ and
 * lastWrite_ only after the record write returns, so a failed write is tried again by the next
 * call.
 */
#include "ImportPosition.h"

#include <algorithm>
#include <exception>

#include "ResumeRecord.h"
#include "RunContext.h"

namespace engine {

ImportPosition::ImportPosition(RunContext& ctx, const std::string& stored)
    : ctx_(ctx),
      tables_(ctx.TargetTableList),
      finished_(tables_.size(), false),
      written_(stored),
      lastWrite_(std::chrono::steady_clock::now()) {}

std::string ImportPosition::firstUnfinished() const {
    return next_ < tables_.size() ? tables_[next_] : std::string();
}

void ImportPosition::write(const std::string& table) {
    ResumeRecord(ctx_).writeTable(table);
    written_ = table;
    lastWrite_ = std::chrono::steady_clock::now();
}

void ImportPosition::finished(const std::string& table) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto at = std::find(tables_.begin(), tables_.end(), table);
    if (at == tables_.end()) return;
    // Example: with tables A, B and C, finishing B first leaves next_ at 0 and A as the name; when
    // A finishes, next_ jumps to 2 and C becomes the name to write.
    finished_[static_cast<size_t>(at - tables_.begin())] = true;
    while (next_ < tables_.size() && finished_[next_]) ++next_;
    // Past the last table the step itself moves on and clears the name.
    const std::string first = firstUnfinished();
    if (first.empty() || first == written_) return;
    if (std::chrono::steady_clock::now() - lastWrite_ < ctx_.tableNameEvery) return;
    write(first);
}

void ImportPosition::save() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string first = firstUnfinished();
    if (first.empty() || first == written_) return;
    try {
        write(first);
    } catch (const std::exception&) {
        // The table's own error is the one the run reports.
    }
}

}  // namespace engine
