/*
 * Estimates the remaining time of a run from phase reports and table progress reports. phase()
 * only moves the stage forward, and AfterTables holds until restart(). progress() follows a
 * sequential run through the forecast's order of tables with place(). From the first report
 * listing tables under way, it switches to per-table accounting through account(). secondsLeft()
 * weighs forecast seconds done against the run's total, corrected by the pace so far. Without a
 * forecast, it extrapolates from the share of tables done. The constructor calls restart(), and
 * restart() must be called again between runs.
 */
#include "TimeLeft.h"

#include <algorithm>
#include <cmath>

#include "core/TextRules.h"

namespace engine {

namespace {
// The speed so far says nothing before a percent of the tables and a few seconds
// of work.
constexpr double kLeastFraction = 0.01;
constexpr double kLeastWorkingSeconds = 3;
// The forecast is corrected by the run's pace once this share of it is done,
// and by at most this factor either way: a slow start (a wait for a lock, a
// cold cache) must not turn hours into days.
constexpr double kLeastShareForPace = 0.05;
constexpr double kMostPaceFactor = 4;

// The share is done/total capped at 1, and it is 0 when total is not positive. For example, 30 of
// 120 gives 0.25, and 130 of 120 gives 1.
double share(int64_t done, int64_t total) {
    return total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0.0;
}
double rowShare(const RunProgress& p) { return share(p.rowsDone, p.rowsTotal); }
}  // namespace

// When names repeat, emplace keeps the first entry, so lookups by name find the earliest forecast
// entry.
TimeLeft::TimeLeft(std::optional<Forecast> forecast) : forecast_(std::move(forecast)) {
    if (forecast_) {
        for (size_t i = 0; i < forecast_->tables.size(); ++i)
            entries_.emplace(forecast_->tables[i].table, i);
    }
    restart();
}

// Clears all per-run state but keeps forecast_ and entries_. Before any table is seen, every
// forecast table counts as unseen, with the forecast's full sum of seconds.
void TimeLeft::restart() {
    stage_ = Stage::NotStarted;
    progress_ = {};
    current_ = {};
    first_.reset();
    unknownDone_ = 0;
    afterTablesFrom_ = 0;
    parallel_ = false;
    underWay_.clear();
    mostUnderWay_ = 0;
    seen_.clear();
    finishedSeconds_ = 0;
    knownSeenSeconds_ = 0;
    unseenSeconds_ = forecast_ ? tablesFrom(0) : 0;
    unseenCount_ = forecast_ ? forecast_->tables.size() : 0;
}

// The stage only moves forward. Preparing is taken only from NotStarted. Copying and Checking
// never undo AfterTables. The first after-table phase records afterTablesFrom_, and later ones
// keep it, so the clock for the steps after the tables starts once.
void TimeLeft::phase(RunPhase phase, double workingSeconds) {
    switch (phase) {
        case RunPhase::Preparing:
            if (stage_ == Stage::NotStarted) stage_ = Stage::Preparing;
            return;
        case RunPhase::Copying:
        case RunPhase::Checking:
            if (stage_ != Stage::AfterTables) stage_ = Stage::Tables;
            return;
        case RunPhase::Repairing:
        case RunPhase::Scripts:
        case RunPhase::Finishing:
            if (stage_ == Stage::AfterTables) return;
            stage_ = Stage::AfterTables;
            afterTablesFrom_ = workingSeconds;
            return;
    }
}

// A report naming no table is ignored. parallel_ turns on with the first report listing tables
// under way and stays on until restart(). progress_ still holds the previous report until the last
// line, so the comparison and the rows of the finished unknown table come from the table before.
void TimeLeft::progress(const RunProgress& progress, double /*workingSeconds*/) {
    if (progress.table.empty() && progress.working.empty()) return;
    if (stage_ != Stage::AfterTables) stage_ = Stage::Tables;
    if (!progress.working.empty()) parallel_ = true;
    account(progress);
    if (!parallel_ && progress.table != progress_.table && forecast_) {
        // The table before is finished: what the forecast did not know of it still
        // took its time.
        if (!progress_.table.empty() && !current_.known)
            unknownDone_ += unknownSeconds(progress_.rowsTotal);
        current_ = place(progress.table);
        if (!first_) first_ = current_.index;
    }
    progress_ = progress;
}

// A sequential report becomes a one-entry list, so underWay_ is kept in both modes. A table that
// drops out of the list adds its whole forecast seconds to finishedSeconds_. A table the forecast
// does not know adds a time estimated from its total rows.
void TimeLeft::account(const RunProgress& progress) {
    std::vector<TableUnderWay> now = progress.working;
    if (now.empty()) now.push_back({progress.table, progress.rowsDone, progress.rowsTotal});
    // A table no longer under way is finished (a failed one ends the run).
    for (const TableUnderWay& before : underWay_) {
        if (std::none_of(now.begin(), now.end(),
                         [&](const TableUnderWay& t) { return t.table == before.table; }))
            finishedSeconds_ += tableSeconds(before);
    }
    for (const TableUnderWay& table : now) {
        // seen_.insert fails for a name already counted, so each table leaves the unseen totals
        // once. Tables the forecast does not know never touch those totals.
        if (!seen_.insert(table.table).second) continue;
        const auto entry = entries_.find(table.table);
        if (entry == entries_.end()) continue;
        const double seconds = forecast_->tables[entry->second].seconds;
        knownSeenSeconds_ += seconds;
        unseenSeconds_ -= seconds;
        --unseenCount_;
    }
    underWay_ = std::move(now);
    mostUnderWay_ = std::max(mostUnderWay_, underWay_.size());
}

double TimeLeft::tableSeconds(const TableUnderWay& table) const {
    if (!forecast_) return 0;
    const auto entry = entries_.find(table.table);
    return entry != entries_.end() ? forecast_->tables[entry->second].seconds
                                   : unknownSeconds(table.rowsTotal);
}

// For a known table, this is the forecast seconds times the row share: a 200 s table at 300 of
// 1200 rows gives 50 s. For an unknown table, it is the rows done at the forecast's rate.
double TimeLeft::doneSeconds(const TableUnderWay& table) const {
    if (!forecast_) return 0;
    const auto entry = entries_.find(table.table);
    return entry != entries_.end()
               ? forecast_->tables[entry->second].seconds * share(table.rowsDone, table.rowsTotal)
               : unknownSeconds(table.rowsDone);
}

// The unseen seconds are scaled by how many of the unseen tables are still to come. With 10 unseen
// tables worth 500 s, 20 tables in the run, 14 done and 2 under way, 4 are to come, giving 500 ×
// 0.4 = 200 s. A negative unseenSeconds_ counts as 0.
double TimeLeft::comingSeconds() const {
    // The tables still to come are among those the forecast knows and the run
    // has not reported yet; a resumed run's earlier part did the others.
    if (stage_ == Stage::AfterTables || unseenCount_ == 0) return 0;
    const double coming = std::max(
        0, progress_.tablesTotal - progress_.tablesDone - static_cast<int>(underWay_.size()));
    return std::max(0.0, unseenSeconds_) * std::min(1.0, coming / unseenCount_);
}

double TimeLeft::parallelRunTables() const {
    double seconds = finishedSeconds_ + comingSeconds();
    for (const TableUnderWay& table : underWay_) seconds += tableSeconds(table);
    return seconds;
}

double TimeLeft::parallelDoneTables() const {
    double seconds = finishedSeconds_;
    for (const TableUnderWay& table : underWay_) seconds += doneSeconds(table);
    return seconds;
}

// An exact match wins. Otherwise the table takes the place of the first entry whose name sorts
// after it, ignoring case. A table sorting after all entries gets index tables.size() with known
// false, so that index is never used to read an entry.
TimeLeft::Place TimeLeft::place(const std::string& table) const {
    const auto& tables = forecast_->tables;
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].table == table) return {i, true};
    }
    // The run goes through its tables in this order.
    for (size_t i = 0; i < tables.size(); ++i) {
        if (core::lessIgnoreCase(table, tables[i].table)) return {i, false};
    }
    return {tables.size(), false};
}

// Rows are converted at the forecast's overall rate, so 60000 rows at 2000 rows/s take 30 s. A
// rate that is not positive gives 0. Callers must have a forecast.
double TimeLeft::unknownSeconds(int64_t rows) const {
    const double perSecond = forecast_->rowsPerSecond();
    return perSecond > 0 ? static_cast<double>(rows) / perSecond : 0;
}

double TimeLeft::tablesFrom(size_t first) const {
    double seconds = 0;
    for (size_t i = first; i < forecast_->tables.size(); ++i)
        seconds += forecast_->tables[i].seconds;
    return seconds;
}

// A sequential run counts the forecast from its first table to the end. To that it adds the
// unknown tables already finished and, while the current table is unknown, that table by its total
// rows. Before any table, this is the whole forecast.
double TimeLeft::runTables() const {
    if (parallel_) return parallelRunTables();
    if (!first_) return tablesFrom(0);
    return tablesFrom(*first_) + unknownDone_ +
           (current_.known ? 0 : unknownSeconds(progress_.rowsTotal));
}

// Once the tables are over, all of the run's tables count as done. During the tables, entries from
// the first table up to the current one count in full, and the current one counts by its row share
// or by its rows done.
double TimeLeft::doneTables() const {
    if (stage_ == Stage::AfterTables) return runTables();
    if (stage_ != Stage::Tables) return 0;
    if (parallel_) return parallelDoneTables();
    if (!first_) return 0;
    double done = unknownDone_;
    for (size_t i = *first_; i < current_.index; ++i) done += forecast_->tables[i].seconds;
    done += current_.known ? forecast_->tables[current_.index].seconds * rowShare(progress_)
                           : unknownSeconds(progress_.rowsDone);
    return done;
}

// The result is in forecast seconds, not wall seconds. Preparing counts real seconds up to the
// forecast's preparing time. After the tables, it counts the seconds since that stage began,
// clamped to afterTablesSeconds. The caller must have checked that a forecast exists.
double TimeLeft::doneUnits(double workingSeconds) const {
    const double preparing = forecast_->preparingSeconds;
    switch (stage_) {
        case Stage::NotStarted:
            return 0;
        case Stage::Preparing:
            return std::min(workingSeconds, preparing);
        case Stage::Tables:
            return preparing + doneTables();
        case Stage::AfterTables:
            return preparing + runTables() +
                   std::clamp(workingSeconds - afterTablesFrom_, 0.0,
                              forecast_->afterTablesSeconds);
    }
    return 0;
}

// A sequential run counts from its first table's entry, or from entry 0 before any table. A
// parallel run counts the known tables it has seen plus those still to come.
std::optional<double> TimeLeft::forecastOfRun() const {
    if (!forecast_) return std::nullopt;
    if (parallel_)
        return forecast_->preparingSeconds + knownSeenSeconds_ + comingSeconds() +
               forecast_->afterTablesSeconds;
    return forecast_->preparingSeconds + tablesFrom(first_.value_or(0)) +
           forecast_->afterTablesSeconds;
}

// The pace is working seconds per forecast second done, applied once at least 5% of the whole is
// done. It is clamped between 1/(4 × most tables at once) and 4. For example, with a whole of 1000
// and 100 done in 200 s, the pace is 2, so the result is 900 × 2 = 1800 s.
std::optional<double> TimeLeft::secondsLeft(double workingSeconds) const {
    if (stage_ == Stage::NotStarted) return std::nullopt;
    if (!forecast_) return bySpeedSoFar(workingSeconds);
    // Tables the forecast does not know take their time too.
    const double whole = forecast_->preparingSeconds + runTables() + forecast_->afterTablesSeconds;
    const double done = doneUnits(workingSeconds);
    double pace = 1;
    // Tables copied at once do as many forecast seconds in each second.
    const double fastest =
        kMostPaceFactor * static_cast<double>(std::max<size_t>(1, mostUnderWay_));
    if (done > 0 && done >= kLeastShareForPace * whole)
        pace = std::clamp(workingSeconds / done, 1 / fastest, kMostPaceFactor);
    return std::max(0.0, whole - done) * pace;
}

// The fraction is (tables done + row share of the current table, or the sum of shares of the
// tables under way) / tables total. With 2 of 10 done and the current table half done, it is 0.25,
// and 60 s worked gives 60 × 0.75 / 0.25 = 180 s. There is no answer while preparing, below 1%, or
// before 3 s of work.
std::optional<double> TimeLeft::bySpeedSoFar(double workingSeconds) const {
    double fraction = 0;
    if (stage_ == Stage::AfterTables) {
        fraction = 1;
    } else if (stage_ == Stage::Tables && progress_.tablesTotal > 0) {
        double rows = 0;
        if (parallel_) {
            for (const TableUnderWay& t : underWay_) rows += share(t.rowsDone, t.rowsTotal);
        } else {
            rows = rowShare(progress_);
        }
        fraction = std::min(
            1.0, (progress_.tablesDone + rows) / static_cast<double>(progress_.tablesTotal));
    }
    if (fraction < kLeastFraction || workingSeconds < kLeastWorkingSeconds) return std::nullopt;
    if (fraction >= 1.0) return 0.0;
    return workingSeconds * (1.0 - fraction) / fraction;
}

// The value is rounded to whole seconds, with negatives taken as 0. For example, 3725 gives 1 h
// (3725/3600), 2 min (62 % 60) and 5 s; 59.6 rounds to "1 分 0 秒".
std::string durationText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    const std::string sec = std::to_string(s % 60) + " 秒";
    if (s >= 3600)
        return std::to_string(s / 3600) + " 小时 " + std::to_string(s / 60 % 60) + " 分 " + sec;
    if (s >= 60) return std::to_string(s / 60) + " 分 " + sec;
    return sec;
}

// Hours are not wrapped at 24, and minutes and seconds are padded to two digits: 3725 gives
// "1:02:05".
std::string clockText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
}

std::string forecastAgainstActual(double forecastSeconds, double actualSeconds) {
    return "预计用时 " + durationText(forecastSeconds) + "，实际用时 " +
           durationText(actualSeconds) + "。";
}

}  // namespace engine
