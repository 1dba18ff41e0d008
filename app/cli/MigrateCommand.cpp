// lir2orbit-cli migrate: the window's Start, from a terminal or a script.

#include <atomic>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "CommandRegistry.h"
#include "OptionChecks.h"
#include "StopSignals.h"
#include "app/CliMessageBox.h"
#include "app/CliRunHost.h"
#include "app/Connections.h"
#include "app/LoadTableList.h"
#include "app/Messages.h"
#include "app/StartChecks.h"
#include "core/ResumeLocation.h"
#include "core/Settings.h"
#include "core/TextRules.h"
#include "engine/RunContext.h"
#include "engine/RunLogFile.h"
#include "engine/RunReportFile.h"
#include "engine/TCopyDataThread.h"
#include "engine/TableResult.h"

namespace {

// The run's identity is the source and target each as server:port plus database, so two runs
// differ when any of the four differs; a source on server db1, port 1433 becomes "db1:1433".
core::RunIdentity runIdentity(const app::Connections& connections) {
    const app::SideFields& s = connections.source();
    const app::SideFields& t = connections.target();
    return {s.server + ":" + s.port, s.database, t.server + ":" + t.port, t.database};
}

// Without a terminal nobody can answer the resume question, and answering it No
// by default would start hours of work over: refuse before touching either side
// (exit 2). A record under the pair's name that is another run's is never
// resumed: refused (exit 3) unless --no-resume starts a fresh run beside it.
int refuseUnansweredResume(const app::Connections& connections, bool resumeGiven,
                           bool noResumeGiven) {
    // The resume record is looked up in config.ini under the program directory, using the fields
    // as they stand after config.ini and the options were applied.
    core::Settings settings(core::settingsPath(connections.programDir()));
    const core::RunIdentity identity = runIdentity(connections);
    const core::ResumeLocation found = core::locateResumeRecord(settings, identity);
    // This check comes before the terminal test, so a known foreign record refuses even a run
    // given --resume or started on a terminal; only --no-resume gets past it.
    if (found.foreignRecord && found.foreignKnown && !noResumeGiven) {
        std::cerr << "lir2orbit-cli migrate: the run record [" << found.foreignSection
                  << "] in config.ini (stopped at step " << found.foreignStep
                  << (found.foreignTable.empty() ? std::string() : ", table " + found.foreignTable)
                  << ") belongs to another run: " << found.foreign.describe()
                  << ".\nIt cannot be resumed by this run (" << identity.describe()
                  << "): pass --no-resume to start a fresh run; that record stays as it is.\n";
        return cli::kExitRefused;
    }
    // 0 means "go on": the caller treats any non-zero value as the exit status. An explicit
    // answer, or a terminal to ask on, leaves nothing to refuse here.
    if (resumeGiven || noResumeGiven || cli::stdinIsTerminal()) return 0;
    const bool own = found.ownRecord;
    // Without a record of its own, the step of the foreign record decides. Here that record is
    // either absent or one whose owner is not known.
    const std::string step = own ? found.step : found.foreignStep;
    // The steps are compared as bytes. A step at or below kNoStep means no earlier run stopped
    // midway, so there is no question to answer.
    if (core::compareBytes(step, core::settings::kNoStep) <= 0) return 0;
    const std::string table = own ? found.table : found.foreignTable;
    std::cerr << "lir2orbit-cli migrate: an earlier run from " << connections.source().database
              << " to " << connections.target().database << " stopped at step " << step
              << (table.empty() ? std::string() : ", table " + table)
              << ".\nThere is no terminal to ask whether to go on: pass --resume to continue it, "
                 "or --no-resume to start over.\n";
    return cli::kExitUsage;
}

// Joins each changed column and each orphaned key with ", ", then a failed table's error after ";
// ". A column Name with 3 changed values and key FK_A with 2 orphan rows give "Name (3 changed),
// FK_A (2 orphan rows)". A failed table with neither shows only its error, with no "; " before it.
std::string warnings(const engine::TableResult& table) {
    std::string text;
    for (const auto& column : table.changedColumns) {
        text += (text.empty() ? "" : ", ") + column.column + " (" + std::to_string(column.values) +
                " changed)";
    }
    for (const auto& key : table.orphans) {
        text += (text.empty() ? "" : ", ") + key.constraint + " (" + std::to_string(key.rows) +
                " orphan rows)";
    }
    if (table.status == engine::TableStatus::Failed)
        text += (text.empty() ? "" : "; ") + table.error;
    return text;
}

// A negative row count stands for an unknown one and prints as "-".
std::string count(int64_t rows) { return rows < 0 ? "-" : std::to_string(rows); }

// An empty report prints nothing, not even the header. Each row sets std::left again because
// std::right, set for the counts, stays in force on the stream.
void printSummary(std::ostream& out, const engine::RunReport& report) {
    if (report.tables.empty()) return;
    // The name column is the longest table name, but never narrower than "table" (5). Names "A"
    // and "Orders" make it 6.
    size_t width = 5;
    for (const auto& table : report.tables) width = std::max(width, table.table.size());
    out << "\n"
        << std::left << std::setw(static_cast<int>(width)) << "table"
        << "  " << std::setw(8) << "status" << std::right << std::setw(12) << "source rows"
        << std::setw(12) << "target rows"
        << "  warnings\n";
    for (const auto& table : report.tables) {
        out << std::left << std::setw(static_cast<int>(width)) << table.table << "  "
            << std::setw(8) << engine::statusName(table.status) << std::right << std::setw(12)
            << count(table.sourceRows) << std::setw(12) << count(table.targetRows) << "  "
            << warnings(table) << "\n";
    }
    out << std::flush;
}

// declare binds each option to one of these fields. When none is given, the unset optionals let
// config.ini or the pace's default decide.
struct MigrateOptions {
    std::optional<std::string> home;
    cli::ConnectionOptions source;
    cli::ConnectionOptions target;
    bool resume = false;
    bool noResume = false;
    std::optional<std::string> report;
    std::optional<int> jobs;              // config.ini's when not given
    std::optional<double> progressEvery;  // the pace's own default when not given
};

// The run log and the report must be writable before the run changes anything:
// finding out after hours of work loses the record of it.
bool outputsWritable(core::MessageBox& messages, const std::string& programDir,
                     const std::optional<std::string>& reportFile) {
    // The fixed message goes through the message box. The exception's own text then goes to stderr
    // under it. Returning false makes the caller refuse with exit 3.
    auto refuse = [&](const char* text, const std::exception& e) {
        messages.show(core::kHintCaption, text, core::MessageIcon::Warning,
                      core::MessageButtons::Ok);
        std::cerr << e.what() << "\n";
        return false;
    };
    try {
        engine::checkRunLogWritable(programDir);
    } catch (const std::exception& e) {
        return refuse(app::messages::kLogNotWritable, e);
    }
    // The report is checked only when --report names a file; the run log is always checked.
    if (reportFile) {
        try {
            engine::checkRunReportWritable(*reportFile);
        } catch (const std::exception& e) {
            return refuse(app::messages::kReportNotWritable, e);
        }
    }
    return true;
}

int migrate(const MigrateOptions& options) {
    // The answer has three states: empty when neither flag was given, true for --resume, false for
    // --no-resume.
    std::optional<bool> resume;
    if (options.resume || options.noResume) resume = options.resume;
    const app::ProgressPace pace = cli::progressPace(options.progressEvery);
    // The program directory and the skip list can throw UsageError, which main reports with exit
    // 2. This happens before either side is touched.
    const std::string programDir = cli::programDirectory(options.home);
    engine::RunContext ctx;
    ctx.LoadTableList = cli::skipList();

    // The message box is handed the flags' answer, if any, and whether standard input is a
    // terminal.
    app::CliMessageBox messages(std::cerr, std::cin, cli::stdinIsTerminal(), resume);
    if (!outputsWritable(messages, programDir, options.report)) return cli::kExitRefused;
    app::Connections connections(programDir, messages);
    // Fields come from config.ini first, so --jobs and the connection options given afterwards
    // override them.
    connections.loadFields();
    if (options.jobs) connections.setJobs(*options.jobs);
    cli::applyConnectionOptions(connections, options.source, "source");
    cli::applyConnectionOptions(connections, options.target, "target");
    cli::printReasons(connections);
    // The resume question is settled only after the options were applied, because the record is
    // found by the resulting identity.
    if (int refused = refuseUnansweredResume(connections, options.resume, options.noResume))
        return refused;

    // From here on, the returned flag reports SIGINT and SIGTERM. The run receives it through
    // ctx.stopRequested.
    const std::atomic<bool>& stopRequested = cli::stopOnTerminationSignals();
    app::CliRunHost host(std::cout, cli::stdoutIsTerminal(), messages, pace);
    // --no-resume starts afresh in place of a record that is not this run's.
    if (resume) host.setFreshRunAnswer(!*resume);
    // The version is passed as "major.minor", and each line the checks log goes to the host.
    app::StartCheckResult checks =
        app::runStartChecks(connections, ctx.ToolVersionMajor + "." + ctx.ToolVersionMinor,
                            [&host](const std::string& text) { host.appendLog(text); });
    host.finish();
    if (checks.outcome == app::StartCheckOutcome::Refused) return cli::kExitRefused;
    if (checks.outcome == app::StartCheckOutcome::Failed) return cli::kExitFailed;
    // A stop requested during the checks ends with 130 before the context is filled or any table
    // is copied.
    if (stopRequested.load()) return cli::kExitInterrupted;

    // The context is filled only after the checks passed, and the forecast goes to the host before
    // the run so progress can be measured against it.
    connections.fillRunContext(ctx);
    host.setForecast(ctx.forecast);
    ctx.host = &host;
    ctx.stopRequested = &stopRequested;
    engine::RunOutcome outcome = engine::TCopyDataThread(ctx).Execute();
    // How the forecast held, for a run that completed.
    std::optional<std::string> timing;
    // The comparison of forecast and actual time exists only for a completed run. It goes both to
    // the log and, after the summary, to stdout.
    if (outcome == engine::RunOutcome::Completed) timing = host.forecastAgainstActual();
    if (timing) host.appendLog(*timing);
    host.finish();
    printSummary(std::cout, ctx.report);
    if (timing) std::cout << *timing << "\n" << std::flush;

    // Completed maps to 0, Interrupted to 130, Refused to 3, and any other outcome to 1.
    int status = outcome == engine::RunOutcome::Completed     ? cli::kExitDone
                 : outcome == engine::RunOutcome::Interrupted ? cli::kExitInterrupted
                 : outcome == engine::RunOutcome::Refused     ? cli::kExitRefused
                                                              : cli::kExitFailed;
    // A completed run whose log or report was not kept has not told its result:
    // the target is complete (the run's message says so), the status is a failure.
    if (status == cli::kExitDone && !ctx.logSaveError.empty()) status = cli::kExitFailed;
    // The report is written for every outcome, including failed and interrupted runs, so the
    // per-table state is kept either way.
    if (options.report) {
        try {
            engine::saveRunReportJson(*options.report, ctx.report);
        } catch (const std::exception& e) {
            // For a completed run, a lost report gets the fixed warning through the message box.
            // For other outcomes, one plain line on stderr is enough, since the run already told
            // its failure.
            if (outcome == engine::RunOutcome::Completed) {
                messages.show(core::kHintCaption, app::messages::kReportNotKept,
                              core::MessageIcon::Warning, core::MessageButtons::Ok);
                std::cerr << e.what() << "\n";
            } else {
                std::cerr << "lir2orbit-cli migrate: the report was not written: " << e.what()
                          << "\n";
            }
            // A lost report only turns a success into failure (1); an earlier non-zero status is
            // kept.
            if (status == cli::kExitDone) status = cli::kExitFailed;
        }
    }
    return status;
}

// The options live in a shared_ptr: CLI11 writes into its fields during parsing, and the returned
// closure keeps them alive until migrate runs.
std::function<int()> declare(CLI::App& app) {
    auto options = std::make_shared<MigrateOptions>();
    cli::addHomeOption(app, options->home);
    cli::addConnectionOptions(app, "source", options->source, true);
    cli::addConnectionOptions(app, "target", options->target, true);
    CLI::Option* resume =
        app.add_flag("--resume", options->resume, "continue the earlier run's record, unasked");
    // Giving both --resume and --no-resume is rejected by CLI11 while parsing, so migrate never
    // sees both set.
    app.add_flag("--no-resume", options->noResume, "start over, unasked")->excludes(resume);
    cli::addOptional(app, "--report", options->report, "write the per-table report as JSON")
        ->type_name("FILE");
    cli::addJobsOption(app, options->jobs);
    cli::addProgressEveryOption(app, options->progressEvery);
    return [options] { return migrate(*options); };
}

const cli::CommandRegistration registration{cli::Command{
    "migrate",
    "Migrates the source account set into the target one, as Start does in the window.\n"
    "Unset fields come from config.ini in the program directory (or --home), the\n"
    "passwords also from LIR2ORBIT_SOURCE_PASSWORD and LIR2ORBIT_TARGET_PASSWORD or a\n"
    "prompt on the terminal. An earlier run's record is resumed or not as --resume or\n"
    "--no-resume says, else as answered on the terminal; without a terminal and\n"
    "without either option the command refuses (exit 2). A record that belongs to\n"
    "another run (other servers or databases, or a target since used by another run)\n"
    "is never resumed: refused (exit 3) unless --no-resume. --report writes the\n"
    "per-table report as JSON; on a pipe a table being copied shows a progress line every\n"
    "SECONDS. SIGINT or SIGTERM stops at the next safe point, keeping the record to\n"
    "resume from.",
    declare}};

}  // namespace
