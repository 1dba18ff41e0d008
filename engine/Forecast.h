#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JsonFile.h"
#include "core/ResumeLocation.h"

namespace engine {

// One table as the rehearsal timed it, extrapolated to all its rows when only a
// sample was read.
struct TableForecast {
    std::string table;
    int64_t rows = 0;       // the source count
    double seconds = 0;     // expected for the whole table
    int64_t rowsTimed = 0;  // rows actually copied while timing (< rows when sampled)
};

// How long the real run of one source into one target is expected to take, made
// by a rehearsal on the same machines.
struct Forecast {
    core::RunIdentity identity;
    std::string made;                   // local time of the rehearsal, "2026-12-13 15:30:00"
    double preparingSeconds = 0;        // from the start to the first table
    std::vector<TableForecast> tables;  // in the run's order
    double afterTablesSeconds = 0;      // repairs, scripts and the closing checks
    std::optional<int64_t> sampleRows;  // the --sample limit, when one was given
    std::string extrapolation;          // how sampled tables were scaled, empty when none was

    double totalSeconds() const;
    int64_t totalRows() const;
    // Rows a second over the tables (0 when no row was timed).
    double rowsPerSecond() const;
    // The forecast of `table`, null when the rehearsal did not see it.
    const TableForecast* find(const std::string& table) const;
};

// The forecast of a pair kept beside the run logs:
// <programDir>/log/<source>To<target>.forecast.json (unsafe file-name characters replaced as in the
// log's name).
std::string forecastPath(const std::string& programDir, const std::string& sourceDatabase,
                         const std::string& targetDatabase);

Json forecastJson(const Forecast& forecast);
Forecast forecastFrom(const Json& json);  // throws RunError naming what is wrong

// Written whole or not at all. Throws RunError with the path and the system's reason.
void saveForecastJson(const std::string& path, const Forecast& forecast);
// The forecast kept at `path` for `identity`; nullopt when there is none, or it
// is another pair's or unreadable (a forecast is advice: never a reason to fail).
std::optional<Forecast> loadForecastFor(const std::string& path, const core::RunIdentity& identity);

}  // namespace engine
