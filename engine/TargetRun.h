#pragma once

#include <optional>
#include <string>

#include "core/ResumeLocation.h"

namespace db {
class TargetConnection;
}

namespace engine {

// The run a target was last filled by: its id, also kept in the run's resume
// record in config.ini, so a record is resumed only onto the target its run
// wrote (one row of lir2orbit.run_id, beside the done steps).
struct TargetRun {
    std::string runId;
    std::string source;  // "server / database"
    std::string started;
};

// Nothing when no run of this tool has started on the target.
std::optional<TargetRun> readTargetRun(db::TargetConnection& connection);

// Makes `runId` the target's run (the table is created when missing).
void writeTargetRun(db::TargetConnection& connection, const std::string& runId,
                    const core::RunIdentity& identity);

// 32 hexadecimal digits from the system's random source.
std::string newRunId();

}  // namespace engine
