/*
 * Reads and writes the run's resume state through core::Settings, in the section fixed at
 * construction, and tells the front end after each write; in a rehearsal every write returns
 * before it touches the file.
 */
#include "ResumeRecord.h"

#include "RunContext.h"

namespace engine {

ResumeRecord::ResumeRecord(const RunContext& ctx)
    : ctx_(ctx), settings_(core::settingsPath(ctx.programDir)), section_(ctx.recordSection()) {}

std::string ResumeRecord::step() const { return settings_.historyStep(section_); }

std::string ResumeRecord::table() const { return settings_.historyTableName(section_); }

void ResumeRecord::writeStep(const std::string& code) {
    // The early return also skips onResumeWritten, so a rehearsal's front end hears of no resume
    // write.
    if (ctx_.rehearsal) return;
    settings_.writeHistoryStep(section_, code);
    if (ctx_.onResumeWritten) ctx_.onResumeWritten(core::settings::kHistoryStep, code);
}

void ResumeRecord::writeTable(const std::string& table) {
    if (ctx_.rehearsal) return;
    settings_.writeHistoryTableName(section_, table);
    if (ctx_.onResumeWritten) ctx_.onResumeWritten(core::settings::kHistoryTabName, table);
}

void ResumeRecord::writeStepAndTable(const std::string& code, const std::string& table) {
    if (ctx_.rehearsal) return;
    settings_.writeHistory(section_, code, table);
    if (ctx_.onResumeWritten) {
        ctx_.onResumeWritten(core::settings::kHistoryStep, code);
        ctx_.onResumeWritten(core::settings::kHistoryTabName, table);
    }
}

// This goes through writeStepAndTable, so the reset is one rewrite and is skipped in a rehearsal
// too.
void ResumeRecord::reset() { writeStepAndTable(core::settings::kNoStep, ""); }

}  // namespace engine
