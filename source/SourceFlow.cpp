/*
 * Holds the borrowed connection, query, message box and wait shared by the restore and attach
 * flows, and drives their common order. check runs before the operator is asked to go on. run then
 * checks that the file exists, calls prepare, tests that the database name is free, and only then
 * calls make. Every refusal is shown before its result is returned, so callers only need to move
 * focus.
 */
#include "SourceFlow.h"

#include <filesystem>

#include "core/TextRules.h"
#include "db/SourceQuery.h"

namespace source {

SourceFlow::SourceFlow(db::SourceConnection& conSource, db::SourceQuery& qrySourceTmp,
                       core::MessageBox& messages, Wait wait)
    : conSource_(conSource),
      qrySourceTmp_(qrySourceTmp),
      messages_(messages),
      wait_(std::move(wait)) {}

void SourceFlow::tell(const FlowNotice& notice) {
    messages_.show(notice.caption, notice.text, notice.icon, core::MessageButtons::Ok);
}

std::optional<SourceFlowResult> SourceFlow::check(
    const std::optional<AccountCodeRefusal>& codeRefusal, std::string_view choice,
    const char* noChoice) {
    // A code refusal takes precedence over a missing choice. Its field decides which control the
    // caller focuses.
    if (codeRefusal) {
        messages_.show(core::kHintCaption, codeRefusal->message, core::MessageIcon::Warning,
                       core::MessageButtons::Ok);
        return SourceFlowResult::refused(codeRefusal->field == AccountCodeField::DataDirectory
                                             ? SourceFlowField::DataDirectory
                                             : SourceFlowField::AccountCode);
    }
    if (core::trimBlanks(choice).empty()) {
        tell({core::kHintCaption, noChoice, core::MessageIcon::Warning});
        return SourceFlowResult::refused();
    }
    return std::nullopt;
}

SourceFlowResult SourceFlow::run(const Steps& steps) {
    std::error_code ignored;
    // A check that errors counts as a missing file.
    if (!std::filesystem::exists(steps.file, ignored)) {
        tell(steps.missingFile);
        return SourceFlowResult::failed();
    }
    // An empty prepare is skipped.
    if (steps.prepare) {
        if (std::optional<SourceFlowResult> stopped = steps.prepare()) return *stopped;
    }
    // The name is checked after prepare, so the operator answers the directory question before a
    // name-taken refusal can appear.
    if (SourceDatabaseExists(qrySourceTmp_, steps.code)) {
        tell({core::kHintCaption, kNameTakenMessage, core::MessageIcon::Error});
        return SourceFlowResult::refused(SourceFlowField::AccountCode);
    }
    // make receives the full database name built from the code, not the code itself.
    return steps.make(SourceDatabaseName(steps.code));
}

}  // namespace source
