/*
 * Decides which config.ini section holds a run's resume record, and writes a fresh one.
 * locateResumeRecord reads the run's own hashed section first, then the plain pair section,
 * through readRecord. An exact identity match in either wins. Otherwise the pair section is free
 * when nothing unfinished lies there; if not, the record there is reported as foreign, and this
 * run moves to its hashed section when that record's owner is known. writeRunIdentity then stores
 * the reset step, empty table, identity and run id in one rewrite.
 */
#include "ResumeLocation.h"

#include <cstdint>
#include <cstdio>

#include "TextRules.h"

namespace core {

namespace {

// Extra keys kept in a resume section beside HistoryStep and HistoryTabName.
const char* const kSourceServer = "SourceServer";
const char* const kSourceDatabase = "SourceDatabase";
const char* const kTargetServer = "TargetServer";
const char* const kTargetDatabase = "TargetDatabase";
const char* const kRunId = "RunId";

// A key that cannot be mistaken for a typed value: "(none)" is never a server.
const char* const kAbsent = "\x01";

struct StoredRecord {
    std::string step;
    std::string table;
    std::string runId;
    bool hasIdentity = false;
    RunIdentity identity;
};

StoredRecord readRecord(const Settings& settings, const std::string& section) {
    StoredRecord r;
    r.step = settings.historyStep(section);
    r.table = settings.historyTableName(section);
    const IniFile& file = settings.file();
    r.identity.sourceServer = file.readString(section, kSourceServer, kAbsent);
    // Only SourceServer decides hasIdentity; if the other keys are missing they read as empty
    // strings and must still equal the identity exactly.
    r.hasIdentity = r.identity.sourceServer != kAbsent;
    if (!r.hasIdentity) return r;
    r.identity.sourceDatabase = file.readString(section, kSourceDatabase, "");
    r.identity.targetServer = file.readString(section, kTargetServer, "");
    r.identity.targetDatabase = file.readString(section, kTargetDatabase, "");
    r.runId = file.readString(section, kRunId, "");
    return r;
}

// Unfinished only when the step sorts after kNoStep under compareBytes; a missing step reads as
// kNoStep (historyStep's default) and so counts as finished.
bool unfinished(const StoredRecord& r) { return compareBytes(r.step, settings::kNoStep) > 0; }

// FNV-1a over the four fields, each ended by a NUL so that no two splits of
// the same bytes give the same input.
std::string identityHash(const RunIdentity& identity) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::string* field : {&identity.sourceServer, &identity.sourceDatabase,
                                     &identity.targetServer, &identity.targetDatabase}) {
        for (unsigned char c : *field) h = (h ^ c) * 1099511628211ull;
        // The NUL after each field keeps splits apart: ("ab","c") hashes "ab\0c\0", ("a","bc")
        // hashes "a\0bc\0".
        h = (h ^ 0u) * 1099511628211ull;
    }
    char text[17];
    // Zero-padded to 16 hex digits, which with the NUL fills text[17], so every suffix has the
    // same length.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Leaves the foreign fields at their defaults; a matched record is never also foreign.
void takeRecord(ResumeLocation& location, const std::string& section, const StoredRecord& r) {
    location.section = section;
    location.ownRecord = true;
    location.step = r.step;
    location.table = r.table;
    location.runId = r.runId;
}

}  // namespace

std::string RunIdentity::describe() const {
    return "源[ " + sourceServer + " / " + sourceDatabase + " ] → 目标[ " + targetServer + " / " +
           targetDatabase + " ]";
}

ResumeLocation locateResumeRecord(const Settings& settings, const RunIdentity& identity) {
    ResumeLocation location;
    const std::string pairSection = resumeSection(identity.sourceDatabase, identity.targetDatabase);
    // For example "qxacc01Toqxnew01#" followed by 16 hex digits.
    const std::string ownSection = pairSection + "#" + identityHash(identity);

    // The own section is tried first, and its identity is still compared in full, so a hash
    // collision with another run's record is not taken as this run's.
    StoredRecord own = readRecord(settings, ownSection);
    if (own.hasIdentity && own.identity == identity) {
        takeRecord(location, ownSection, own);
        return location;
    }
    StoredRecord pair = readRecord(settings, pairSection);
    if (pair.hasIdentity && pair.identity == identity) {
        takeRecord(location, pairSection, pair);
        return location;
    }
    location.section = pairSection;
    // Free: section stays the pair name, ownRecord false, step kNoStep.
    if (!unfinished(pair)) return location;  // free: nothing unfinished under the name
    location.foreignRecord = true;
    location.foreignKnown = pair.hasIdentity;
    location.foreign = pair.identity;
    location.foreignSection = pairSection;
    location.foreignStep = pair.step;
    location.foreignTable = pair.table;
    // Another run's record keeps its place; one of unknown owner is this pair's
    // by name, as older versions had it, and a fresh run replaces it.
    if (pair.hasIdentity) location.section = ownSection;
    return location;
}

void writeRunIdentity(Settings& store, const std::string& section, const RunIdentity& identity,
                      const std::string& runId) {
    // Resetting step and table in the same writeStrings call as the identity means no reader ever
    // sees the new identity beside old progress.
    store.file().writeStrings(section, {{settings::kHistoryStep, settings::kNoStep},
                                        {settings::kHistoryTabName, ""},
                                        {kSourceServer, identity.sourceServer},
                                        {kSourceDatabase, identity.sourceDatabase},
                                        {kTargetServer, identity.targetServer},
                                        {kTargetDatabase, identity.targetDatabase},
                                        {kRunId, runId}});
}

}  // namespace core
