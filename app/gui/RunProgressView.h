#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "engine/Forecast.h"
#include "engine/RunHost.h"
#include "engine/TimeLeft.h"

class QLabel;
class QProgressBar;

namespace gui {

// The run's progress under the log: one bar over all tables (the current table's
// share filled as its rows are copied), its text naming tables done of all and
// the current table's rows done of its count; beside it the time since the run
// began working and the time left (from the run's forecast when it has one,
// else from the speed so far). While several tables are copied at once the bar
// fills with the rows of each and a line under it names them with their rows.
// Under it what the run is doing (its phase, a
// stop under way, its outcome, or what the window waits for). Main thread only.
class RunProgressView : public QWidget {
    Q_OBJECT
public:
    explicit RunProgressView(QWidget* parent = nullptr);

    // A new run: empty bar; the clock waits for the run to begin working.
    void start();
    void setProgress(const engine::RunProgress& progress);
    // What the run does now; the first phase starts the clock.
    void setPhase(engine::RunPhase phase, const std::string& detail);
    // One table of the run is finished (counted even when no progress named it).
    void tableFinished();
    // The operator asked the run to stop: says so at once in the status and the bar.
    void stopping();
    // The run has ended: the clock stops; bar and status say `outcome` with the
    // tables really done (`tablesDone`), as the report counts them.
    void stop(const QString& outcome, int tablesDone);
    // A line in the status when no run speaks there (e.g. what a close waits for).
    void setStatus(const QString& text);
    // The forecast the time left of the next runs is told from (nullopt: none,
    // the speed so far).
    void setForecast(std::optional<engine::Forecast> forecast);
    // Once the run has ended: "预计用时 …，实际用时 …。" for its working time;
    // nullopt without a forecast or when the run never began working.
    std::optional<std::string> forecastAgainstActual() const;

    QProgressBar* bar() const { return bar_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* statusLabel() const { return status_; }
    // The tables under way with their rows; hidden while one table is copied at a time.
    QLabel* workingLabel() const { return working_; }
    // Tables counted as done so far.
    int tablesDone() const;
    int tablesTotal() const { return progress_.tablesTotal; }

private:
    void redraw();
    void redrawWorking();
    void tick();

    QProgressBar* bar_;
    QLabel* elapsed_;
    QLabel* working_;
    QLabel* status_;
    QElapsedTimer clock_;
    QTimer ticker_;
    engine::RunProgress progress_;
    engine::TimeLeft timeLeft_;
    qint64 workedMs_ = 0;  // the working time at the run's end
    int finished_ = 0;
    bool stopping_ = false;
    QString ended_;  // the outcome once the run has ended
};

}  // namespace gui
