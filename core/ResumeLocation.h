#pragma once

#include <string>

#include "Settings.h"

namespace core {

// What identifies a run's resume record: both servers ("host:port" as typed) and
// both database names. Two pairs whose names run together into one section name
// differ here.
struct RunIdentity {
    std::string sourceServer;
    std::string sourceDatabase;
    std::string targetServer;
    std::string targetDatabase;

    bool operator==(const RunIdentity&) const = default;
    // "源[ server / database ] → 目标[ server / database ]"
    std::string describe() const;
};

// Where a run's resume record lives in config.ini and what lies under the pair's
// section name. The record stays under "<source>To<target>" (where older files
// have it) while that section is free or this run's; when another run's
// unfinished record holds that name, this run's record goes to a section of its
// own ("<source>To<target>#<hash of the identity>"), so neither overwrites the other.
struct ResumeLocation {
    std::string section;  // where this run reads and writes its record
    // The record under `section`, when it is this run's (identity keys equal).
    bool ownRecord = false;
    std::string step = settings::kNoStep;
    std::string table;
    std::string runId;
    // An unfinished record under the pair's name that is not this run's: another
    // run's (foreignKnown, its identity in `foreign`), or one written without an
    // identity by an older version.
    bool foreignRecord = false;
    bool foreignKnown = false;
    RunIdentity foreign;
    std::string foreignSection;
    std::string foreignStep;
    std::string foreignTable;
};

ResumeLocation locateResumeRecord(const Settings& settings, const RunIdentity& identity);

// Makes `section` the record of a run starting afresh: no step yet, the identity
// and the run id, in one rewrite of the file.
void writeRunIdentity(Settings& settings, const std::string& section, const RunIdentity& identity,
                      const std::string& runId);

}  // namespace core
