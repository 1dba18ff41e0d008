#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Forecast.h"
#include "RunHost.h"

namespace engine {

// Passes everything on to the front end's host and notes when the rehearsal
// reached each phase and finished each table: what the real run on the same
// machines will take. Lives on the run's thread, from just before Execute() to
// just after it.
class ForecastRecorder : public RunHost {
public:
    using Clock = std::chrono::steady_clock;

    explicit ForecastRecorder(RunHost& host);

    void appendLog(const std::string& text) override { host_.appendLog(text); }
    void replaceLastLog(const std::string& text) override { host_.replaceLastLog(text); }
    void clearLog() override { host_.clearLog(); }
    std::string logText() const override { return host_.logText(); }
    void setBusy(bool busy) override { host_.setBusy(busy); }
    bool askYesNo(const std::string& caption, const std::string& text) override {
        return host_.askYesNo(caption, text);
    }
    void showMessage(const std::string& caption, const std::string& text,
                     core::MessageIcon icon) override {
        host_.showMessage(caption, text, icon);
    }
    bool offerFreshRun(const std::string& caption, const std::string& text) override {
        return host_.offerFreshRun(caption, text);
    }
    void progress(const RunProgress& progress) override { host_.progress(progress); }
    void phase(RunPhase phase, const std::string& detail) override;
    void tableFinished(const TableResult& table) override;

    // The run has ended: the time after the last table stops here.
    void finish();

    // What one write of the resume record into config.ini takes on this machine.
    // A rehearsal leaves config.ini alone, while the real run writes the record
    // at its start, at each step and at its end (not a table at a time): the
    // forecast adds that many writes.
    void setRecordWriteSeconds(double seconds) { recordWriteSeconds_ = seconds; }
    // Work of the real run before its Execute() (the Start checks), timed apart.
    void setBeforeRunSeconds(double seconds) { beforeRunSeconds_ = seconds; }

    // The real run's time: preparing, each table (a table of which only
    // `sampleRows` were read scaled by its count over the rows stored), the rest.
    Forecast forecast(const core::RunIdentity& identity,
                      const std::optional<int64_t>& sampleRows) const;

private:
    struct Timed {
        std::string table;
        int64_t rows = 0;
        int64_t rowsStored = 0;
        double seconds = 0;
    };

    RunHost& host_;
    Clock::time_point started_;
    std::optional<Clock::time_point> tablesBegan_;
    Clock::time_point lastMark_;
    std::optional<Clock::time_point> ended_;
    std::vector<Timed> tables_;
    double recordWriteSeconds_ = 0;
    double beforeRunSeconds_ = 0;
    int stepsAfterTables_ = 0;
};

}  // namespace engine
