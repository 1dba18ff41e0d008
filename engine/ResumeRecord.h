#pragma once

#include <string>

#include "core/Settings.h"

namespace engine {

struct RunContext;

// The resume state of the run in config.ini: "HistoryStep" and "HistoryTabName"
// of the run's section (RunContext::recordSection()). Holds only the path and the
// section name; every read and write opens and closes the file, and a write is on
// disk when it returns (it throws core::TextError when it cannot be made). A
// rehearsal's writes go nowhere: config.ini stays as the real run will find it.
class ResumeRecord {
public:
    explicit ResumeRecord(const RunContext& ctx);

    const std::string& section() const { return section_; }

    std::string step() const;   // "00" when nothing is recorded
    std::string table() const;  // empty when nothing is recorded
    void writeStep(const std::string& code);
    void writeTable(const std::string& table);
    // Both in one rewrite of the file.
    void writeStepAndTable(const std::string& code, const std::string& table);
    // After a successful run: "00", then the empty table name.
    void reset();

private:
    const RunContext& ctx_;
    core::Settings settings_;
    std::string section_;
};

}  // namespace engine
