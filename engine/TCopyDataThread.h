#pragma once

#include <optional>
#include <string>

#include "RunContext.h"
#include "TargetRunLock.h"

namespace engine {

// Interrupted: stopped at a safe point on request (RunContext::stopRequested); the
// resume state is kept as for a failure. Refused: stopped before it changed the
// target, because it would have made a wrong one (a used target without its own
// rows kept, a resume record that is not this run's, a run lock that stayed held).
enum class RunOutcome { Completed, Failed, Interrupted, Refused };

// One migration run. Execute() runs it on the calling thread from the marker row
// to the final message, with one error path; it never throws. The desktop calls
// it on a worker thread, the command line on its main thread.
class TCopyDataThread {
public:
    explicit TCopyDataThread(RunContext& ctx) : ctx_(ctx) {}

    RunOutcome Execute();

private:
    // The end of a run stopped on request: the log saved, `text` shown.
    RunOutcome interrupted(const std::string& text);
    // Takes the target's run lock, waiting while its holder's client is gone;
    // nullopt with the outcome in `refused` when the run cannot start.
    bool lockTarget(std::optional<TargetRunLock>& lock, RunOutcome& refused);
    // Decides fresh run or resume and makes the record this run's; false when
    // the operator declined a fresh run in place of another run's record.
    bool chooseRecord(std::string& storedStep, std::string& storedTable, bool& resume);
    void listTargetTables();
    void checkConstraintsRestored();
    // Every foreign key against the rows; broken keys go into the report and fail the run.
    void checkForeignKeys();
    std::string versionStamp();
    // Saves the run log file; returns the reason when it could not be saved (that
    // reason is also appended to the run log), empty on success.
    std::string saveLog();

    RunContext& ctx_;
};

}  // namespace engine
