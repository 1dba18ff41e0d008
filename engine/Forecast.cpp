/*
 * Sums, saves and loads a rehearsal's forecast. Totals come from the per-table figures plus the
 * preparing and after-table times. forecastJson writes those totals and per-table rates beside the
 * stored figures, while forecastFrom reads back only the stored ones, so the totals are recomputed
 * after loading. loadForecastFor turns an unreadable file or another pair's forecast into no
 * forecast.
 */
#include "Forecast.h"

#include "RunError.h"
#include "RunLogFile.h"
#include "TextFile.h"
#include "core/ProgramDir.h"

namespace engine {

double Forecast::totalSeconds() const {
    double total = preparingSeconds + afterTablesSeconds;
    for (const TableForecast& table : tables) total += table.seconds;
    return total;
}

int64_t Forecast::totalRows() const {
    int64_t rows = 0;
    for (const TableForecast& table : tables) rows += table.rows;
    return rows;
}

// Only table time counts, not preparing or after-table time: 1,000 rows in 3 s and 500 rows in 1 s
// give 1,500 / 4 = 375.
double Forecast::rowsPerSecond() const {
    double seconds = 0;
    int64_t rows = 0;
    for (const TableForecast& table : tables) {
        seconds += table.seconds;
        rows += table.rows;
    }
    return seconds > 0 ? rows / seconds : 0;
}

// A linear search by exact name; the pointer points into tables and is valid only while that
// vector is left unchanged.
const TableForecast* Forecast::find(const std::string& table) const {
    for (const TableForecast& candidate : tables) {
        if (candidate.table == table) return &candidate;
    }
    return nullptr;
}

std::string forecastPath(const std::string& programDir, const std::string& sourceDatabase,
                         const std::string& targetDatabase) {
    // Source A and target B give <programDir>/log/AToB.forecast.json, with safeFileName applied to
    // the AToB part.
    return core::joinPath(core::joinPath(programDir, "log"),
                          safeFileName(sourceDatabase + "To" + targetDatabase) + ".forecast.json");
}

namespace {
// Rounds to milliseconds, half up for non-negative input: 1.23456 gives 1234.56 + 0.5, cut to
// 1235, so 1.235.
double rounded(double seconds) {
    return static_cast<double>(static_cast<int64_t>(seconds * 1000 + 0.5)) / 1000;
}
}  // namespace

Json forecastJson(const Forecast& forecast) {
    Json tables = Json::array();
    for (const TableForecast& table : forecast.tables) {
        tables.push_back(
            {{"table", table.table},
             {"rows", table.rows},
             {"seconds", rounded(table.seconds)},
             {"rows_timed", table.rowsTimed},
             {"rows_per_second", table.seconds > 0 ? rounded(table.rows / table.seconds) : 0.0}});
    }
    Json json = {{"source_server", forecast.identity.sourceServer},
                 {"source_database", forecast.identity.sourceDatabase},
                 {"target_server", forecast.identity.targetServer},
                 {"target_database", forecast.identity.targetDatabase},
                 {"made", forecast.made},
                 {"total_seconds", rounded(forecast.totalSeconds())},
                 {"rows", forecast.totalRows()},
                 {"rows_per_second", rounded(forecast.rowsPerSecond())},
                 {"preparing_seconds", rounded(forecast.preparingSeconds)},
                 {"after_tables_seconds", rounded(forecast.afterTablesSeconds)},
                 {"tables", std::move(tables)}};
    // The sample fields are written only when a sample limit was given, which matches
    // forecastFrom: it reads them only when sample_rows is present.
    if (forecast.sampleRows) {
        json["sample_rows"] = *forecast.sampleRows;
        json["extrapolation"] = forecast.extrapolation;
    }
    return json;
}

Forecast forecastFrom(const Json& json) {
    try {
        Forecast forecast;
        forecast.identity = {json.at("source_server").get<std::string>(),
                             json.at("source_database").get<std::string>(),
                             json.at("target_server").get<std::string>(),
                             json.at("target_database").get<std::string>()};
        forecast.made = json.at("made").get<std::string>();
        forecast.preparingSeconds = json.at("preparing_seconds").get<double>();
        forecast.afterTablesSeconds = json.at("after_tables_seconds").get<double>();
        // A missing key or a wrong type throws a Json::exception from at() or get(), which the
        // catch below turns into a RunError.
        for (const Json& table : json.at("tables")) {
            forecast.tables.push_back(
                {table.at("table").get<std::string>(), table.at("rows").get<int64_t>(),
                 table.at("seconds").get<double>(), table.at("rows_timed").get<int64_t>()});
        }
        if (json.contains("sample_rows")) {
            forecast.sampleRows = json.at("sample_rows").get<int64_t>();
            forecast.extrapolation = json.at("extrapolation").get<std::string>();
        }
        return forecast;
    } catch (const Json::exception& e) {
        throw RunError("not a forecast: " + jsonErrorText(e));
    }
}

void saveForecastJson(const std::string& path, const Forecast& forecast) {
    replaceWholeFile(path, forecastJson(forecast).dump(2) + "\n");
}

std::optional<Forecast> loadForecastFor(const std::string& path,
                                        const core::RunIdentity& identity) {
    try {
        Forecast forecast = forecastFrom(readJsonFile(path));
        // A forecast kept for another source or target pair is ignored rather than used.
        if (!(forecast.identity == identity)) return std::nullopt;
        return forecast;
    } catch (const RunError&) {
        return std::nullopt;
    }
}

}  // namespace engine
