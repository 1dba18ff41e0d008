#include "ForecastRecorder.h"

#include <cctype>
#include <ctime>

#include "RunLogFile.h"

namespace engine {

namespace {

double secondsBetween(ForecastRecorder::Clock::time_point from,
                      ForecastRecorder::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

ForecastRecorder::ForecastRecorder(RunHost& host)
    : host_(host), started_(Clock::now()), lastMark_(started_) {}

void ForecastRecorder::phase(RunPhase phase, const std::string& detail) {
    // The table import announces itself once with no table named; what came
    // before it is the run's preparation.
    if (phase == RunPhase::Copying && !tablesBegan_) {
        tablesBegan_ = Clock::now();
        lastMark_ = *tablesBegan_;
    }
    // A step after the tables is told by its two-digit code (a script then names its file too).
    if ((phase == RunPhase::Repairing || phase == RunPhase::Scripts) && detail.size() == 2 &&
        std::isdigit(static_cast<unsigned char>(detail[0])) &&
        std::isdigit(static_cast<unsigned char>(detail[1]))) {
        ++stepsAfterTables_;
    }
    host_.phase(phase, detail);
}

void ForecastRecorder::tableFinished(const TableResult& table) {
    const Clock::time_point now = Clock::now();
    if (!tablesBegan_) tablesBegan_ = lastMark_;
    const int64_t rows = table.sourceRows < 0 ? 0 : table.sourceRows;
    const int64_t stored = table.targetRows < 0 ? rows : table.targetRows - table.keptRows;
    tables_.push_back({table.table, rows, stored, secondsBetween(lastMark_, now)});
    lastMark_ = now;
    host_.tableFinished(table);
}

void ForecastRecorder::finish() { ended_ = Clock::now(); }

Forecast ForecastRecorder::forecast(const core::RunIdentity& identity,
                                    const std::optional<int64_t>& sampleRows) const {
    const Clock::time_point ended = ended_.value_or(Clock::now());
    Forecast forecast;
    forecast.identity = identity;
    forecast.made = localDateTimeText();
    // The Start checks and the record's writes: the run's identity and step 11
    // before the tables, one a later step and the reset at the end.
    const double write = recordWriteSeconds_;
    forecast.preparingSeconds =
        beforeRunSeconds_ + secondsBetween(started_, tablesBegan_.value_or(ended)) + 2 * write;
    forecast.afterTablesSeconds =
        (tablesBegan_ ? secondsBetween(lastMark_, ended) : 0) + (stepsAfterTables_ + 1) * write;
    forecast.sampleRows = sampleRows;
    bool scaled = false;
    for (const Timed& timed : tables_) {
        TableForecast table{timed.table, timed.rows, timed.seconds, timed.rows};
        // Scaled only where the run did read a sample: the rows it stored say so.
        if (sampleRows && timed.rows > *sampleRows && timed.rowsStored > 0 &&
            timed.rowsStored <= *sampleRows) {
            table.rowsTimed = timed.rowsStored;
            table.seconds = timed.seconds * static_cast<double>(timed.rows) /
                            static_cast<double>(timed.rowsStored);
            scaled = true;
        }
        forecast.tables.push_back(table);
    }
    if (sampleRows) {
        forecast.extrapolation =
            scaled ? "超过 " + std::to_string(*sampleRows) + " 行的表只读了前 " +
                         std::to_string(*sampleRows) + " 行，用时按表的行数与读过的行数之比放大"
                   : "没有超过 " + std::to_string(*sampleRows) + " 行的表，未作放大";
    }
    return forecast;
}

}  // namespace engine
