#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Forecast.h"
#include "engine/Rehearsal.h"
#include "engine/RunContext.h"
#include "engine/RunHost.h"
#include "engine/TableResult.h"

namespace app {

class Connections;

struct CheckOptions {
    // Read at most this many rows of each table (a quick check); the forecast
    // scales the time of larger tables up to their counts.
    std::optional<int64_t> sampleRows;
};

enum class CheckOutcome {
    Clean,        // the run would complete with nothing to look at
    Warnings,     // it would complete; findings.warnings says what it would do quietly
    WouldFail,    // findings.problems lists what would stop it
    CheckFailed,  // the check itself failed (error says why); what it found so far is kept
    Refused,      // the Start checks or the target's other sessions kept it from starting
    Interrupted,  // stopped on request
};

struct CheckResult {
    CheckOutcome outcome = CheckOutcome::CheckFailed;
    engine::Rehearsal findings;  // problems and warnings
    engine::RunReport report;    // the rehearsal's per-table report
    std::optional<engine::Forecast> forecast;
    std::string forecastPath;  // where it was saved, empty if not
    std::string error;         // why the check failed or was refused
};

// The rehearsal of a run from the connections' source into a scratch copy of their target,
// on the calling thread (a worker in the window): the start checks as Start does them, the
// scratch target made, the whole run (ctx prefilled with LoadTableList etc. as for a run),
// the scratch dropped, the connections back on the chosen databases, the forecast saved.
// Nothing is left on either server and config.ini is not written. Messages of the Start
// checks go through the connections' MessageBox, log lines to `host`. Never throws.
CheckResult runCheck(Connections& connections, engine::RunContext& ctx, engine::RunHost& host,
                     const std::atomic<bool>* stopRequested, const CheckOptions& options);

}  // namespace app
