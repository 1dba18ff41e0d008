/*
 * Shows a run's progress: a bar measured in kStepsPerTable steps per table, its text, a line of
 * tables copied in parallel, elapsed and remaining time, and a status line. start() resets for a
 * new run; the first phase report starts the clock and the once-a-second tick; progress, finished
 * tables and stop() redraw. Remaining time comes from engine::TimeLeft, fed with each progress and
 * phase and replaced by setForecast.
 */
#include "RunProgressView.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace gui {

namespace {
// Each table is this many steps of the bar, so a large table moves it visibly.
constexpr int kStepsPerTable = 1000;

// Truncates to whole seconds: 59999 ms shows as 59 s.
QString clockText(qint64 ms) { return QString::fromStdString(engine::clockText(ms / 1000)); }

QString phaseText(engine::RunPhase phase, const std::string& detail) {
    using engine::RunPhase;
    const QString d = QString::fromStdString(detail);
    switch (phase) {
        case RunPhase::Preparing:
            return QString::fromUtf8("正在准备：列出目标表，执行开始脚本");
        case RunPhase::Copying:
            return d.isEmpty() ? QString::fromUtf8("正在复制表数据")
                               : QString::fromUtf8("正在复制表[ %1 ]的数据").arg(d);
        case RunPhase::Checking:
            return QString::fromUtf8("正在核对表[ %1 ]到达目标的数据").arg(d);
        case RunPhase::Repairing:
            return QString::fromUtf8("正在修复数据（步骤 %1）").arg(d);
        case RunPhase::Scripts:
            return QString::fromUtf8("正在执行脚本 %1").arg(d);
        case RunPhase::Finishing:
            return QString::fromUtf8("正在恢复外键并写入版本标记");
    }
    return {};
}
}  // namespace

RunProgressView::RunProgressView(QWidget* parent) : QWidget(parent) {
    bar_ = new QProgressBar(this);
    // A 0..1 range with value 0 keeps the bar empty until the table count is known.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    bar_->setTextVisible(true);
    bar_->setFormat(QString());
    elapsed_ = new QLabel(this);
    working_ = new QLabel(this);
    working_->setWordWrap(true);
    working_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    working_->hide();
    status_ = new QLabel(this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(bar_, 0, 0);
    grid->addWidget(elapsed_, 0, 1);
    grid->addWidget(working_, 1, 0, 1, 2);
    grid->addWidget(status_, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &RunProgressView::tick);
}

void RunProgressView::start() {
    progress_ = {};
    finished_ = 0;
    stopping_ = false;
    ended_.clear();
    timeLeft_.restart();
    workedMs_ = 0;
    clock_.invalidate();
    ticker_.stop();
    status_->setText(QString::fromUtf8("正在开始…"));
    // The clock is invalid here, so tick shows an elapsed time of zero.
    tick();
    redraw();
}

void RunProgressView::setProgress(const engine::RunProgress& progress) {
    progress_ = progress;
    // Before the first phase report the estimator is given 0 seconds.
    timeLeft_.progress(progress, clock_.isValid() ? clock_.elapsed() / 1000.0 : 0);
    redraw();
}

void RunProgressView::setPhase(engine::RunPhase phase, const std::string& detail) {
    // Elapsed and remaining time count from the run's first phase report, not from start().
    if (!clock_.isValid()) {
        clock_.start();
        ticker_.start();
    }
    timeLeft_.phase(phase, clock_.elapsed() / 1000.0);
    // After stopping or an outcome, phase reports no longer replace the status line.
    if (!stopping_ && ended_.isEmpty()) status_->setText(phaseText(phase, detail));
    tick();
}

void RunProgressView::tableFinished() {
    ++finished_;
    redraw();
}

void RunProgressView::stopping() {
    stopping_ = true;
    status_->setText(QString::fromUtf8("正在停止…"));
    redraw();
}

void RunProgressView::stop(const QString& outcome, int tablesDone) {
    ticker_.stop();
    // Only the first stop records the time worked; a later one keeps it.
    if (clock_.isValid() && ended_.isEmpty()) workedMs_ = clock_.elapsed();
    ended_ = outcome;
    // Once the table list is known, the given count replaces both counts.
    if (progress_.tablesTotal > 0) finished_ = progress_.tablesDone = tablesDone;
    status_->setText(outcome);
    tick();
    redraw();
}

void RunProgressView::setStatus(const QString& text) { status_->setText(text); }

void RunProgressView::setForecast(std::optional<engine::Forecast> forecast) {
    timeLeft_ = engine::TimeLeft(std::move(forecast));
}

std::optional<std::string> RunProgressView::forecastAgainstActual() const {
    const std::optional<double> forecast = timeLeft_.forecastOfRun();
    // Needs a forecast, a started clock and a run that has ended.
    if (!forecast || !clock_.isValid() || ended_.isEmpty()) return std::nullopt;
    return engine::forecastAgainstActual(*forecast, workedMs_ / 1000.0);
}

int RunProgressView::tablesDone() const {
    // The larger count, capped at the total: reported 3, finished 5 of 4 tables gives 4.
    return std::min(std::max(progress_.tablesDone, finished_), progress_.tablesTotal);
}

void RunProgressView::tick() {
    if (!clock_.isValid()) {
        elapsed_->setText(QString::fromUtf8("已用时 %1").arg(clockText(0)));
        return;
    }
    const qint64 working = clock_.elapsed();
    QString text = QString::fromUtf8("已用时 %1").arg(clockText(working));
    // The estimate is shown only while the run is neither stopping nor ended.
    if (ended_.isEmpty() && !stopping_) {
        if (auto left = timeLeft_.secondsLeft(working / 1000.0))
            text += QString::fromUtf8("  预计剩余 %1").arg(clockText(std::llround(*left) * 1000));
    }
    elapsed_->setText(text);
}

void RunProgressView::redraw() {
    const engine::RunProgress& p = progress_;
    QString prefix;
    if (!ended_.isEmpty()) {
        prefix = ended_ + "  ";
    } else if (stopping_) {
        prefix = QString::fromUtf8("正在停止…  ");
    }
    if (p.tablesTotal <= 0) {
        // The table list is not known yet.
        bar_->setRange(0, 1);
        bar_->setValue(0);
        bar_->setFormat(prefix.trimmed());
        redrawWorking();
        return;
    }
    int done = tablesDone();
    redrawWorking();
    // Tables copied in parallel fill the bar by their row shares.
    if (!p.working.empty() && ended_.isEmpty()) {
        // Each table under way adds its share; one already counted as finished
        // (told before the next report) is not counted twice.
        int64_t shares = 0;
        for (const engine::TableUnderWay& t : p.working) {
            // A table whose rows are not counted yet adds nothing; a count past its total is
            // capped at one table's steps.
            if (t.rowsTotal > 0)
                shares +=
                    std::min<int64_t>(kStepsPerTable, t.rowsDone * kStepsPerTable / t.rowsTotal);
        }
        const int64_t most = static_cast<int64_t>(p.tablesTotal) * kStepsPerTable;
        bar_->setRange(0, p.tablesTotal * kStepsPerTable);
        // Example: 10 tables, 2 reported done, shares 1500: value 3500 of 10000; the max keeps the
        // bar from falling below finished tables, the min from passing the end.
        bar_->setValue(static_cast<int>(
            std::min(most, std::max<int64_t>(int64_t{done} * kStepsPerTable,
                                             int64_t{p.tablesDone} * kStepsPerTable + shares))));
        bar_->setFormat(prefix + QString::fromUtf8("表 %1/%2    正在复制 %3 个表")
                                     .arg(done)
                                     .arg(p.tablesTotal)
                                     .arg(p.working.size()));
        return;
    }
    // The current table's share counts until its end is reported.
    bool current = ended_.isEmpty() && !p.table.empty() && p.rowsTotal > 0 &&
                   done == p.tablesDone && done < p.tablesTotal;
    // Example: 300 of 1200 rows gives 300 × 1000 / 1200 = 250 steps.
    int share = current ? static_cast<int>(std::min<int64_t>(
                              kStepsPerTable, p.rowsDone * kStepsPerTable / p.rowsTotal))
                        : 0;
    bar_->setRange(0, p.tablesTotal * kStepsPerTable);
    bar_->setValue(done * kStepsPerTable + share);
    QString text = prefix + QString::fromUtf8("表 %1/%2").arg(done).arg(p.tablesTotal);
    // The table's name shows even before its rows are counted.
    if (current || (ended_.isEmpty() && !p.table.empty() && done < p.tablesTotal)) {
        text += "    " + QString::fromStdString(p.table);
        // The count is known once the table's source rows were counted.
        if (p.rowsTotal > 0)
            text += QString::fromUtf8("  %1/%2 行").arg(p.rowsDone).arg(p.rowsTotal);
    }
    bar_->setFormat(text);
}

void RunProgressView::redrawWorking() {
    const std::vector<engine::TableUnderWay>& working = progress_.working;
    // The line hides when no tables are copied in parallel and once the run has ended.
    if (working.empty() || !ended_.isEmpty()) {
        working_->hide();
        working_->clear();
        return;
    }
    QStringList tables;
    for (const engine::TableUnderWay& t : working) {
        QString table = QString::fromStdString(t.table);
        // The count is known once the table's source rows were counted.
        if (t.rowsTotal > 0)
            table += QString::fromUtf8("  %1/%2 行").arg(t.rowsDone).arg(t.rowsTotal);
        tables << table;
    }
    working_->setText(QString::fromUtf8("正在复制：") + tables.join(QString::fromUtf8("，")));
    working_->show();
}

}  // namespace gui
