#include "CheckFlow.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <vector>

#include "Connections.h"
#include "StartChecks.h"
#include "core/ProgramDir.h"
#include "core/Settings.h"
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

// One write of the resume record as the real run makes them (read, rewrite,
// sync, rename), timed on a copy of config.ini beside it that goes again: the
// median of three. 0 when it cannot be timed (the forecast then leaves it out).
double recordWriteSeconds(const std::string& programDir, const std::string& section) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    const std::string copy =
        core::joinPath(programDir, ".lir2orbit-check-" + std::to_string(::getpid()) + ".ini");
    std::error_code ignored;
    double median = 0;
    try {
        const std::string settingsFile = core::settingsPath(programDir);
        if (fs::exists(settingsFile))
            fs::copy_file(settingsFile, copy, fs::copy_options::overwrite_existing);
        core::Settings settings(copy);
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point started = Clock::now();
            settings.writeHistory(section, "11", "l_goods");
            times.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        }
        std::sort(times.begin(), times.end());
        median = times[1];
    } catch (const std::exception&) {
    }
    fs::remove(copy, ignored);
    return median;
}

CheckOutcome completedOutcome(const engine::Rehearsal& findings) {
    if (!findings.problems.empty()) return CheckOutcome::WouldFail;
    if (!findings.warnings.empty()) return CheckOutcome::Warnings;
    return CheckOutcome::Clean;
}

// The rehearsal proper, the scratch target made and the target connection on it.
void rehearse(Connections& connections, engine::RunContext& ctx, engine::RunHost& host,
              const std::atomic<bool>* stopRequested, const CheckOptions& options,
              double startCheckSeconds, engine::ScratchTarget& scratch, CheckResult& result) {
    connections.conTarget.open(connections.targetConnectionString(scratch.name()));

    connections.fillRunContext(ctx);
    const double recordWrite = recordWriteSeconds(ctx.programDir, ctx.recordSection());
    RehearsalHost recorder(host);
    recorder.setRecordWriteSeconds(recordWrite);
    recorder.setBeforeRunSeconds(startCheckSeconds);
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
    const auto checksBegan = std::chrono::steady_clock::now();
    const StartCheckResult checks =
        runStartChecks(connections, ctx.ToolVersionMajor + "." + ctx.ToolVersionMinor,
                       [&](const std::string& text) {
                           startCheckError = core::trimBlanks(text);
                           host.appendLog(text);
                       });
    const double startCheckSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checksBegan).count();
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
            rehearse(connections, ctx, host, stopRequested, options, startCheckSeconds, scratch,
                     result);
        }
    } catch (const engine::ScratchRefused& e) {
        result.outcome = CheckOutcome::Refused;
        result.error = e.what();
        log(result.error);
    } catch (const std::exception& e) {
        // After a failed rehearsal (its reason already kept) the drop may fail too:
        // both are told, the first first.
        result.outcome = CheckOutcome::CheckFailed;
        log(e.what());
        result.error += (result.error.empty() ? "" : "\r\n") + std::string(e.what());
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
