#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

struct RunContext;

// "HistoryTabName" while tables are imported: the first table of the list not yet
// finished. The target's done records (DoneTables) say exactly which tables are
// in; this name is for people and for older versions reading config.ini, and it
// never names a table after one still unfinished, so that whoever resumes from it
// copies too much rather than too little. It is written when it has moved and a
// while has passed since the last write, not once a table, and once more when the
// import ends unfinished. Safe to call from several jobs.
class ImportPosition {
public:
    // `stored`: the name config.ini holds now.
    ImportPosition(RunContext& ctx, const std::string& stored);

    // `table` of the run's table list has ended without an error (copied, passed
    // over, or listed by a rehearsal).
    void finished(const std::string& table);
    // Writes the first unfinished table now, after a failure or a stop; a write
    // that fails is left unreported (the import's own error is the one to tell).
    void save() noexcept;

private:
    std::string firstUnfinished() const;
    void write(const std::string& table);

    RunContext& ctx_;
    std::mutex lock_;
    std::vector<std::string> tables_;
    std::vector<bool> finished_;
    size_t next_ = 0;  // tables before it are finished
    std::string written_;
    std::chrono::steady_clock::time_point lastWrite_;
};

}  // namespace engine
