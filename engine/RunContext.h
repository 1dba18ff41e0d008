#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Forecast.h"
#include "Rehearsal.h"
#include "TableResult.h"
#include "core/Settings.h"
#include "core/ToolVersion.h"
#include "db/SourceConnection.h"
#include "db/SourceQuery.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

class RunHost;

// Everything a run uses, handed over by the front end that starts it. The
// connections are open on the chosen account sets; connections, queries and the
// host are borrowed and must outlive the run. During a run only the run uses them.
struct RunContext {
    db::SourceConnection* conSource = nullptr;
    db::TargetConnection* conTarget = nullptr;
    db::SourceQuery* qrySourceData = nullptr;
    db::SourceQuery* qrySourceTmp = nullptr;
    db::TargetQuery* qryTargetData = nullptr;
    db::TargetQuery* qryTargetTmp = nullptr;

    // The database field texts exactly as typed (they name the resume section and
    // the log file).
    std::string sourceDatabase;
    std::string targetDatabase;
    // The server fields as "host:port" (with the database names they say whose a
    // resume record is).
    std::string sourceServer;
    std::string targetServer;
    // The config.ini section of this run's resume record, chosen at the run's
    // start; empty until then (the pair's own section name is meant).
    std::string resumeSection;

    // The id of this run, as the target and the resume record keep it; set once the
    // run has chosen between a fresh run and a resume.
    std::string runId;

    std::string recordSection() const {
        return resumeSection.empty() ? core::resumeSection(sourceDatabase, targetDatabase)
                                     : resumeSection;
    }

    // How long a rehearsal of this pair expected the run to take, when one was kept
    // for it; for the front end's time left: the run itself does not read it.
    std::optional<Forecast> forecast;

    std::vector<std::string> LoadTableList;    // lines of loadtable.txt
    std::vector<std::string> TargetTableList;  // filled and sorted by the run

    // config.ini, sql/ and log/ live here; no trailing separator.
    std::string programDir;
    bool DevMode = false;
    std::string ToolVersionMajor = core::kToolVersionMajor;
    std::string ToolVersionMinor = core::kToolVersionMinor;

    RunHost* host = nullptr;

    // Set for a rehearsal (into a scratch target): the run goes on past every
    // refused row and failing step, collecting them here, and writes nothing to
    // config.ini. Null for a real run.
    Rehearsal* rehearsal = nullptr;

    // Tables copied at once (step "11"), each by a job with its own connections to
    // both servers, opened from the run's connection strings. 1: one table after
    // another on the run's own connections.
    int jobs = 1;
    // The least time between two writes of "HistoryTabName" while tables finish
    // (the target's done records carry the exact state).
    std::chrono::milliseconds tableNameEvery{10000};

    // Every copied table is read back and compared with what was sent. Off only to
    // measure what the check costs.
    bool verifyCopies = true;
    // Tables of at least this many pages are read back in two halves at once.
    int64_t verifyInHalvesFromPages = 2048;

    // How long the run waits for the target's run lock while its holder is a run
    // whose client is gone (a killed process whose session the server has not yet
    // ended).
    int lockWaitSeconds = 30;

    // Set by a front end (another thread, or a signal handler) to stop the run at
    // its next safe point: between batches and between tables and steps. The run
    // then ends as RunOutcome::Interrupted with its resume state kept. May be null.
    const std::atomic<bool>* stopRequested = nullptr;

    // Lines the run log begins with once the step sequence has cleared it (what
    // the run's start found worth saying: a lock it waited for, a resume record
    // set aside, a repeated section of config.ini). Filled by the run.
    std::vector<std::string> runNotes;

    // Filled by the run: one entry per table visited. Read it after Execute().
    RunReport report;
    // Filled by the run: why its log file could not be saved ("path: reason");
    // empty when it was. A completed run with this set has a complete target but
    // no log to show for it.
    std::string logSaveError;

    // Told after every write of the resume state ("HistoryStep" or "HistoryTabName"
    // and the value written), on the run's thread; may be empty. Lets a front end
    // show where the run stands.
    std::function<void(const std::string& key, const std::string& value)> onResumeWritten;

    // Lends the two open connections and the queries on them to the run.
    void lendConnections(db::SourceConnection& source, db::TargetConnection& target,
                         db::SourceQuery& sourceData, db::SourceQuery& sourceTmp,
                         db::TargetQuery& targetData, db::TargetQuery& targetTmp) {
        conSource = &source;
        conTarget = &target;
        qrySourceData = &sourceData;
        qrySourceTmp = &sourceTmp;
        qryTargetData = &targetData;
        qryTargetTmp = &targetTmp;
    }
};

}  // namespace engine
