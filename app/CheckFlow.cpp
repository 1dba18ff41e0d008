#include "CheckFlow.h"

#include <exception>

#include "Connections.h"
#include "StartChecks.h"
#include "core/TextRules.h"
#include "engine/ForecastRecorder.h"
#include "engine/RehearsalWarnings.h"
#include "engine/RunMessages.h"
#include "engine/ScratchTarget.h"
#include "engine/TCopyDataThread.h"

namespace app {

namespace {

// A stop before the rehearsal began (the run itself says its own words).
constexpr const char* kCheckStopped = "预检已中止。";

// Opening a connection saves its fields into config.ini; a check leaves the
// file as it found it.
class SettingsUntouched {
public:
    explicit SettingsUntouched(Connections& connections) : c_(connections) {
        c_.conSource.setAfterConnect({});
        c_.conTarget.setAfterConnect({});
    }
    ~SettingsUntouched() {
        Connections& c = c_;
        c.conSource.setAfterConnect([&c] { c.conSourceAfterConnect(); });
        c.conTarget.setAfterConnect([&c] { c.conTargetAfterConnect(); });
    }
    SettingsUntouched(const SettingsUntouched&) = delete;
    SettingsUntouched& operator=(const SettingsUntouched&) = delete;

private:
    Connections& c_;
};

void closeTarget(Connections& c) noexcept {
    c.qryTargetData.close();
    c.qryTargetTmp.close();
    c.conTarget.close();
}

bool stopped(const std::atomic<bool>* stopRequested) {
    return stopRequested && stopRequested->load();
}

// The forecast's timing, and the run's last text before its closing words:
// why a rehearsal that failed did so, in the server's or the run's own words.
class RehearsalHost : public engine::ForecastRecorder {
public:
    using ForecastRecorder::ForecastRecorder;

    void appendLog(const std::string& text) override {
        const std::string trimmed = core::trimBlanks(text);
        if (!trimmed.empty() && trimmed != engine::messages::kRehearsalFailed) lastText_ = trimmed;
        ForecastRecorder::appendLog(text);
    }
    const std::string& lastText() const { return lastText_; }

private:
    std::string lastText_;
};

CheckOutcome completedOutcome(const engine::Rehearsal& findings) {
    if (!findings.problems.empty()) return CheckOutcome::WouldFail;
    if (!findings.warnings.empty()) return CheckOutcome::Warnings;
    return CheckOutcome::Clean;
}

// The rehearsal proper, the scratch target made and the target connection on it.
void rehearse(Connections& connections, engine::RunContext& ctx, engine::RunHost& host,
              const std::atomic<bool>* stopRequested, const CheckOptions& options,
              engine::ScratchTarget& scratch, CheckResult& result) {
    connections.conTarget.open(connections.targetConnectionString(scratch.name()));

    connections.fillRunContext(ctx);
    RehearsalHost recorder(host);
    ctx.host = &recorder;
    ctx.stopRequested = stopRequested;
    result.findings.sampleRows = options.sampleRows;
    ctx.rehearsal = &result.findings;
    const engine::RunOutcome outcome = engine::TCopyDataThread(ctx).Execute();
    recorder.finish();
    ctx.host = &host;
    ctx.rehearsal = nullptr;
    result.report = ctx.report;

    // The run's own last line says why it ended, before the drop adds its own.
    if (outcome == engine::RunOutcome::Refused || outcome == engine::RunOutcome::Failed)
        result.error = recorder.lastText();

    closeTarget(connections);
    scratch.drop();

    const std::vector<engine::Finding> warnings =
        engine::rehearsalWarnings(result.report, options.sampleRows);
    result.findings.warnings.insert(result.findings.warnings.end(), warnings.begin(),
                                    warnings.end());

    switch (outcome) {
        case engine::RunOutcome::Completed:
            break;
        case engine::RunOutcome::Interrupted:
            result.outcome = CheckOutcome::Interrupted;
            return;
        case engine::RunOutcome::Refused:
            result.outcome = CheckOutcome::Refused;
            return;
        case engine::RunOutcome::Failed:
            result.outcome = CheckOutcome::CheckFailed;
            return;
    }

    const core::RunIdentity identity{ctx.sourceServer, ctx.sourceDatabase, ctx.targetServer,
                                     ctx.targetDatabase};
    result.forecast = recorder.forecast(identity, options.sampleRows);
    const std::string path =
        engine::forecastPath(ctx.programDir, ctx.sourceDatabase, ctx.targetDatabase);
    engine::saveForecastJson(path, *result.forecast);
    result.forecastPath = path;
    result.outcome = completedOutcome(result.findings);
}

}  // namespace

CheckResult runCheck(Connections& connections, engine::RunContext& ctx, engine::RunHost& host,
                     const std::atomic<bool>* stopRequested, const CheckOptions& options) {
    CheckResult result;
    SettingsUntouched untouched(connections);
    auto log = [&host](const std::string& text) { host.appendLog(text); };

    std::string startCheckError;  // a failing statement's text
    const StartCheckResult checks =
        runStartChecks(connections, ctx.ToolVersionMajor + "." + ctx.ToolVersionMinor,
                       [&](const std::string& text) {
                           startCheckError = core::trimBlanks(text);
                           host.appendLog(text);
                       });
    if (checks.outcome == StartCheckOutcome::Refused) {
        result.outcome = CheckOutcome::Refused;
        result.error = "启动检查未通过，预检没有开始。";
        return result;
    }
    if (checks.outcome == StartCheckOutcome::Failed) {
        result.error = startCheckError;
        return result;
    }
    if (stopped(stopRequested)) {
        result.outcome = CheckOutcome::Interrupted;
        log(kCheckStopped);
        return result;
    }

    try {
        // The template copy needs the target to itself: our own session goes first.
        closeTarget(connections);
        engine::ScratchTarget scratch(connections.targetConnectionString("postgres"),
                                      core::trimBlanks(connections.target().database), log);
        if (stopped(stopRequested)) {
            result.outcome = CheckOutcome::Interrupted;
            log(kCheckStopped);
        } else {
            rehearse(connections, ctx, host, stopRequested, options, scratch, result);
        }
    } catch (const engine::ScratchRefused& e) {
        result.outcome = CheckOutcome::Refused;
        result.error = e.what();
        log(result.error);
    } catch (const std::exception& e) {
        result.outcome = CheckOutcome::CheckFailed;
        result.error = e.what();
        log(result.error);
    }
    ctx.host = &host;
    ctx.rehearsal = nullptr;

    // Back where the operator left them (a failure here changes nothing: Start
    // opens both connections again anyway).
    closeTarget(connections);
    try {
        connections.conTarget.open(
            connections.targetConnectionString(connections.target().database));
    } catch (const std::exception&) {
    }
    return result;
}

}  // namespace app
