#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Forecast.h"
#include "RunHost.h"

namespace engine {

// How long a run still needs, told from where it stands. With a forecast of the
// run: the forecast of what is not done (the rest of the current table by its
// rows, the tables after it, the steps after the tables), scaled by how the run
// keeps pace with the forecast so far (several tables at once may keep a pace as
// many times faster). Without one: the rest at the pace of the share of tables
// done, as the progress bar counts them. Times are seconds since the run began
// working (its first phase); the owner keeps the clock. Once several tables are
// under way at once, what is done is every table finished and the rows of every
// table under way: the forecast's tables not seen yet count for the tables still
// to come. Not thread-safe: fed and asked on one thread.
class TimeLeft {
public:
    explicit TimeLeft(std::optional<Forecast> forecast = std::nullopt);

    // A new run: where the last one stood is forgotten, the forecast kept.
    void restart();
    void phase(RunPhase phase, double workingSeconds);
    void progress(const RunProgress& progress, double workingSeconds);

    // Seconds left at `workingSeconds`; nullopt while it cannot be told yet.
    std::optional<double> secondsLeft(double workingSeconds) const;

    const std::optional<Forecast>& forecast() const { return forecast_; }
    // What the forecast gives the work of this run: its total for a run from the
    // start; a resumed run leaves out the tables its earlier part did. nullopt
    // without a forecast.
    std::optional<double> forecastOfRun() const;

private:
    enum class Stage { NotStarted, Preparing, Tables, AfterTables };
    // Where a table stands in the forecast's order: its own entry, or the entry
    // it would precede when the forecast does not know it.
    struct Place {
        size_t index = 0;
        bool known = false;
    };
    Place place(const std::string& table) const;
    // Forecast seconds for rows of a table the forecast does not know.
    double unknownSeconds(int64_t rows) const;
    double tablesFrom(size_t first) const;
    // Forecast seconds of this run's tables, all and those done by now.
    double runTables() const;
    double doneTables() const;
    double doneUnits(double workingSeconds) const;
    std::optional<double> bySpeedSoFar(double workingSeconds) const;
    // Several tables under way: what became of the tables reported before.
    void account(const RunProgress& progress);
    double tableSeconds(const TableUnderWay& table) const;
    double doneSeconds(const TableUnderWay& table) const;
    double comingSeconds() const;
    double parallelRunTables() const;
    double parallelDoneTables() const;

    std::optional<Forecast> forecast_;
    Stage stage_ = Stage::NotStarted;
    RunProgress progress_;
    Place current_;
    std::optional<size_t> first_;  // the forecast entry of this run's first table
    double unknownDone_ = 0;       // finished tables the forecast did not know
    double afterTablesFrom_ = 0;
    // Kept from the first report on, used once a report names several tables:
    // the tables under way, those seen so far, and the forecast seconds of the
    // tables that finished and of the forecast's tables not seen yet.
    bool parallel_ = false;
    std::unordered_map<std::string, size_t> entries_;  // forecast entry by table
    std::vector<TableUnderWay> underWay_;
    size_t mostUnderWay_ = 0;  // the most tables under way at once so far
    std::unordered_set<std::string> seen_;
    double finishedSeconds_ = 0;
    double knownSeenSeconds_ = 0;  // forecast seconds of the tables seen it knows
    double unseenSeconds_ = 0;
    size_t unseenCount_ = 0;
};

// "45 秒", "12 分 30 秒", "1 小时 2 分 5 秒" (whole seconds).
std::string durationText(double seconds);
// "0:01:05": hours, minutes and seconds, as the progress lines show a time.
std::string clockText(double seconds);
// "预计用时 12 分 30 秒，实际用时 11 分 58 秒。"
std::string forecastAgainstActual(double forecastSeconds, double actualSeconds);

}  // namespace engine
