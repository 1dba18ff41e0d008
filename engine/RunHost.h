#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TableResult.h"
#include "core/MessageBox.h"

namespace engine {

// One table being copied, with its rows so far.
struct TableUnderWay {
    std::string table;
    int64_t rowsDone = 0;
    int64_t rowsTotal = 0;  // the table's source count
};

// Where a run stands, for progress bars and periodic progress lines.
struct RunProgress {
    int tablesDone = 0;   // tables of TargetTableList visited before the current one
    int tablesTotal = 0;  // entries of TargetTableList
    std::string table;    // the target table being copied; empty between tables
    int64_t rowsDone = 0;
    int64_t rowsTotal = 0;  // the table's source count
    // With several jobs: every table being copied now, in the order they began
    // (the table above is the one this report is about), and tablesDone counts
    // the tables finished. Empty while tables are copied one at a time.
    std::vector<TableUnderWay> working;
};

// What the run is doing, for the line under a progress bar. Preparing is told
// once the resume question is answered: the run's work begins there.
enum class RunPhase {
    Preparing,  // listing tables, the start script
    Copying,    // a table's rows (detail: the table)
    Checking,   // reading a copied table back (detail: the table)
    Repairing,  // a repair step (detail: the step's code)
    Scripts,    // a script file (detail: the file)
    Finishing,  // constraints back, the version stamp
};

// What a run needs from its front end. The run calls these on its own (worker)
// thread; implementations must not touch widgets from there (the desktop forwards
// them with queued signals). Only askYesNo blocks until the operator answers.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The run log. A text beginning with "\r\n" gives an empty line before it; a
    // text holding "\r\n" becomes several lines.
    virtual void appendLog(const std::string& text) = 0;
    // Overwrites the last line (progress lines). May be shown coalesced, but the
    // log text must end up exactly as if every replacement had been applied.
    virtual void replaceLastLog(const std::string& text) = 0;
    virtual void clearLog() = 0;
    // The whole run log, lines joined by "\r\n", as saved into the log file.
    virtual std::string logText() const = 0;

    // Wait cursor and Start disabled while busy.
    virtual void setBusy(bool busy) = 0;

    // A modal Yes/No question; blocks the run until answered. true for Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
    virtual void showMessage(const std::string& caption, const std::string& text,
                             core::MessageIcon icon) = 0;
    // A resume record that is not this run's was found; `text` says whose and asks
    // whether to start a fresh run instead. true: start fresh; false: the run is
    // refused before it changes anything.
    virtual bool offerFreshRun(const std::string& caption, const std::string& text) {
        return askYesNo(caption, text);
    }

    // Structured progress: at each table's start, after each batch and at its end.
    // Called often; an implementation must be cheap and must not block.
    virtual void progress(const RunProgress&) {}
    // The run has entered `phase`; cheap and non-blocking like progress().
    virtual void phase(RunPhase, const std::string& /*detail*/) {}
    // Once per table visited, with what became of it (also for a failed table,
    // before the error ends the run).
    virtual void tableFinished(const TableResult&) {}
};

}  // namespace engine
