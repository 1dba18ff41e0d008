#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "engine/RunHost.h"
#include "engine/RunLog.h"
#include "engine/TimeLeft.h"

namespace core {
class MessageBox;
}

namespace app {

// How often progress shows. The clock is a parameter so tests need not wait.
struct ProgressPace {
    using Clock = std::chrono::steady_clock;
    // A terminal's progress line is redrawn at most this often.
    Clock::duration redraw = std::chrono::milliseconds(100);
    // On a pipe, a line for a table still being copied at most this often.
    Clock::duration pipeLine = std::chrono::seconds(5);
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The terminal's width in columns, asked at each redraw (it may be resized).
    std::function<int()> columns = terminalColumns;
    static int terminalColumns();
};

// The run's front end on a terminal or a pipe. Log lines go to `out`: on a
// terminal a progress line is rewritten in place (at most once per `redraw`, its
// final form always); otherwise each line is written once, in its final form,
// when the next line begins (or at finish()), and a table still being copied
// adds "table: done/total rows, N rows/s, H:MM:SS left" every `pipeLine`, outside
// the run log; on a terminal the progress line shows the time left while it is
// redrawn (its final form is the log's line).
// Message boxes and the resume question go through `messages`. The run calls
// this host on the command line's thread, or with several jobs from their
// threads one call at a time; it keeps no lock of its own.
class CliRunHost : public engine::RunHost {
public:
    CliRunHost(std::ostream& out, bool outputIsTerminal, core::MessageBox& messages,
               ProgressPace pace = {});

    void appendLog(const std::string& text) override;
    void replaceLastLog(const std::string& text) override;
    void clearLog() override;
    std::string logText() const override;
    void setBusy(bool) override {}
    bool askYesNo(const std::string& caption, const std::string& text) override;
    void showMessage(const std::string& caption, const std::string& text,
                     core::MessageIcon icon) override;
    // Without a preset answer the question is asked like any other (No without a
    // terminal); with one the text is shown and the answer given.
    bool offerFreshRun(const std::string& caption, const std::string& text) override;
    void setFreshRunAnswer(bool startFresh) { freshRunAnswer_ = startFresh; }
    void progress(const engine::RunProgress& progress) override;
    // The first phase starts the run's working clock.
    void phase(engine::RunPhase phase, const std::string& detail) override;

    // The time left is told from this forecast of the run (nullopt: from the speed so far).
    void setForecast(std::optional<engine::Forecast> forecast);
    // "预计用时 …，实际用时 …。" for the run's work so far; nullopt without a
    // forecast or before the run began working.
    std::optional<std::string> forecastAgainstActual() const;

    // Writes the line still open, so the output ends with the whole log.
    void finish();

private:
    void writeOpenLine();
    // `withTimeLeft`: a redraw while the run goes on; the final form goes without.
    void drawOpenLine(bool withTimeLeft = true);
    double workingSeconds() const;
    std::optional<double> secondsLeft() const;
    void pipeLines(const engine::RunProgress& progress);
    void pipeLine(const engine::TableUnderWay& table, ProgressPace::Clock::time_point now,
                  ProgressPace::Clock::time_point start, int64_t rowsAtStart);
    // The terminal's status line while several tables are under way.
    void showStatus(const engine::RunProgress& progress);
    void leaveStatus();
    void drawStatus();
    void eraseStatus();

    std::ostream& out_;
    bool terminal_;
    core::MessageBox& messages_;
    std::optional<bool> freshRunAnswer_;
    engine::RunLog log_;
    // The last line: on a terminal already shown without its line end; otherwise
    // not yet written.
    bool lineOpen_ = false;
    // Terminal: the open line is on the screen (not held back under a status).
    bool openShown_ = false;
    // Terminal, several tables under way: the status replaces the open line on
    // the screen; whether it is drawn now, and what it shows.
    bool statusMode_ = false;
    bool statusShown_ = false;
    engine::RunProgress status_;
    ProgressPace pace_;
    // Terminal: when the open line was last drawn, and whether it changed since.
    ProgressPace::Clock::time_point drawn_{};
    bool redrawPending_ = false;
    bool timeLeftShown_ = false;
    engine::TimeLeft timeLeft_;
    std::optional<ProgressPace::Clock::time_point> workingFrom_;
    // Pipe: the table whose progress lines are counted, from when, and the last line.
    std::string progressTable_;
    ProgressPace::Clock::time_point tableStart_{};
    ProgressPace::Clock::time_point progressLine_{};
    int64_t rowsAtStart_ = 0;
    // Pipe, several tables under way: when each began and its rows then; when
    // their lines were last written.
    struct TableStart {
        ProgressPace::Clock::time_point at;
        int64_t rows = 0;
    };
    std::map<std::string, TableStart> tableStarts_;
    std::optional<ProgressPace::Clock::time_point> tablesLines_;
};

}  // namespace app
