// lir2orbit-cli check: the whole run rehearsed on a scratch copy of the target,
// every problem listed at once and the real run's time forecast.

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "CommandRegistry.h"
#include "OptionChecks.h"
#include "StopSignals.h"
#include "app/CheckFlow.h"
#include "app/CheckReport.h"
#include "app/CliMessageBox.h"
#include "app/CliRunHost.h"
#include "app/Connections.h"
#include "app/LoadTableList.h"
#include "engine/RunContext.h"
#include "engine/RunLogFile.h"
#include "engine/RunReportFile.h"

namespace {

// An unset home means the executable's directory and unset jobs keep config.ini's count. Without a
// report no JSON is written, without sampleRows runCheck gets an empty sample, and without
// progressEvery ProgressPace's default is kept.
struct CheckCommandOptions {
    std::optional<std::string> home;
    cli::ConnectionOptions source;
    cli::ConnectionOptions target;
    std::optional<std::string> report;
    std::optional<int64_t> sampleRows;
    std::optional<int> jobs;  // config.ini's when not given
    std::optional<double> progressEvery;
};

// The forecast goes into log/ and the report where asked: both must be
// writable before the check spends its time.
bool outputsWritable(const std::string& programDir, const std::optional<std::string>& report) {
    // Either check throws when its output cannot be written. The exception becomes one refusal
    // line and false, before any connection is made.
    try {
        engine::checkRunLogWritable(programDir);
        if (report) engine::checkRunReportWritable(*report);
    } catch (const std::exception& e) {
        std::cerr << "lir2orbit-cli check: the check did not start: " << e.what() << "\n";
        return false;
    }
    return true;
}

// Maps each outcome to the exit status listed in the help. CheckFailed, and any value outside the
// enum, fall through to kExitFailed.
int exitStatus(app::CheckOutcome outcome) {
    switch (outcome) {
        case app::CheckOutcome::Clean:
            return cli::kExitDone;
        case app::CheckOutcome::Warnings:
            return cli::kExitWarnings;
        case app::CheckOutcome::WouldFail:
            return cli::kExitWouldFail;
        case app::CheckOutcome::Refused:
            return cli::kExitRefused;
        case app::CheckOutcome::Interrupted:
            return cli::kExitInterrupted;
        case app::CheckOutcome::CheckFailed:
            break;
    }
    return cli::kExitFailed;
}

int check(const CheckCommandOptions& options) {
    const app::ProgressPace pace = cli::progressPace(options.progressEvery);
    const std::string programDir = cli::programDirectory(options.home);
    engine::RunContext ctx;
    // skipList throws UsageError when loadtable.txt cannot be loaded. So, like a bad --home in
    // programDirectory, this ends the command before any server is reached.
    ctx.LoadTableList = cli::skipList();
    if (!outputsWritable(programDir, options.report)) return cli::kExitRefused;

    // A rehearsal never resumes and asks nothing of the resume record.
    app::CliMessageBox messages(std::cerr, std::cin, cli::stdinIsTerminal(), std::nullopt);
    app::Connections connections(programDir, messages);
    // Command-line fields are applied after config.ini's are loaded, so a given option replaces
    // the file's value and an unset one keeps it.
    connections.loadFields();
    if (options.jobs) connections.setJobs(*options.jobs);
    cli::applyConnectionOptions(connections, options.source, "source");
    cli::applyConnectionOptions(connections, options.target, "target");
    // From here on, reasons that Connections reports are printed to stderr as they come.
    cli::printReasons(connections);

    // The flag turns true on SIGINT or SIGTERM; runCheck gets its address so it can see a stop
    // request.
    const std::atomic<bool>& stopRequested = cli::stopOnTerminationSignals();
    app::CliRunHost host(std::cout, cli::stdoutIsTerminal(), messages, pace);
    app::CheckResult result =
        app::runCheck(connections, ctx, host, &stopRequested, {options.sampleRows});
    // Progress output is ended before connections close and before the summary, so its lines do
    // not mix with the summary's.
    host.finish();
    connections.closeAll();

    // The summary is printed for every outcome; the error line and the forecast path only when
    // they are non-empty.
    app::printCheckSummary(std::cout, result);
    if (!result.error.empty()) std::cerr << "lir2orbit-cli check: " << result.error << "\n";
    if (!result.forecastPath.empty()) std::cout << "预测已保存到 " << result.forecastPath << "\n";
    int status = exitStatus(result.outcome);
    if (options.report) {
        try {
            app::saveCheckReportJson(*options.report, result);
        } catch (const std::exception& e) {
            std::cerr << "lir2orbit-cli check: the report was not written: " << e.what() << "\n";
            // A report that cannot be written turns any status into a failure, except Interrupted,
            // so a stopped check still exits as stopped.
            if (status != cli::kExitInterrupted) status = cli::kExitFailed;
        }
    }
    return status;
}

std::function<int()> declare(CLI::App& app) {
    auto options = std::make_shared<CheckCommandOptions>();
    cli::addHomeOption(app, options->home);
    // true asks for the database options too, so both --source-db and --target-db exist.
    cli::addConnectionOptions(app, "source", options->source, true);
    cli::addConnectionOptions(app, "target", options->target, true);
    cli::addOptional(app, "--report", options->report,
                     "write the problems, warnings and forecast as JSON")
        ->type_name("FILE");
    // The check rejects zero and negative values; at least one row is read per table.
    cli::addOptional(app, "--sample", options->sampleRows,
                     "a quick check: read at most ROWS rows of each table; the forecast "
                     "scales larger tables up and the rows not read stay unseen")
        ->type_name("ROWS")
        ->check(cli::wholeNumber(1, INT64_MAX, "a number of rows"));
    cli::addJobsOption(app, options->jobs);
    cli::addProgressEveryOption(app, options->progressEvery);
    return [options] { return check(*options); };
}

const cli::CommandRegistration registration{cli::Command{
    "check",
    "Rehearses the migration before the downtime window: the Start checks, then the\n"
    "whole run (tables, special tables, repair steps, SQL scripts) on the real source\n"
    "data into a scratch copy of the target made with CREATE DATABASE ... TEMPLATE and\n"
    "dropped at the end. Nobody may be connected to the target while the copy is made\n"
    "(refused, exit 3, naming who is). The source, the target and config.ini stay as\n"
    "they were; nothing is left on either server. Lists every row the target would\n"
    "refuse and every step that would fail, then what the run would do quietly, then\n"
    "a forecast of the real run's time, which is saved as\n"
    "log/<source>To<target>.forecast.json for the real run. Connection fields and\n"
    "passwords as for migrate. Exit 0: the run would complete with nothing to look at;\n"
    "4: it would complete, with warnings; 5: it would fail; 1: the check itself\n"
    "failed. SIGINT or SIGTERM stops it (exit 130), the copy dropped.",
    declare}};

}  // namespace
