// Start and 预检: the checks before a job, the job's start and end, and the
// report it leaves.
#include <QPushButton>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "DropDownComboBox.h"
#include "FormText.h"
#include "RunProgressView.h"
#include "RunReportDialog.h"
#include "TCopyDataForm.h"
#include "app/CheckReportRows.h"
#include "app/Messages.h"
#include "app/RunReportFiles.h"
#include "app/StartChecks.h"
#include "core/MessageBox.h"
#include "core/TextRules.h"
#include "engine/RunLogFile.h"

namespace gui {

bool TCopyDataForm::logDirectoryWritable(const char* problem) {
    try {
        engine::checkRunLogWritable(connections_.programDir());
        return true;
    } catch (const std::exception& e) {
        services_.messages.show(core::kHintCaption, std::string(problem) + "\r\n" + e.what(),
                                core::MessageIcon::Warning, core::MessageButtons::Ok);
        return false;
    }
}

void TCopyDataForm::btOKClick() {
    if (runActive() || backgroundBusy()) return;
    syncFields();
    // Hours of work must not end in a log that cannot be kept.
    if (!logDirectoryWritable(app::messages::kLogNotWritable)) return;
    connections_.readJobs();
    auto checks = std::make_shared<app::StartCheckResult>();
    std::string version = ToolVersionMajor + "." + ToolVersionMinor;
    inBackground(
        [this, checks, version] {
            *checks = app::runStartChecks(
                connections_, version, [this](const std::string& line) { host_->appendLog(line); });
        },
        [this, checks] {
            if (checks->outcome == app::StartCheckOutcome::Passed) confirmAndStartRun();
        });
}

void TCopyDataForm::confirmAndStartRun() {
    const std::string question =
        std::string(app::messages::kConfirmRunHead) +
        core::trimBlanks(connections_.source().database) + app::messages::kConfirmRunMiddle +
        core::trimBlanks(connections_.target().database) + app::messages::kConfirmRunTail;
    if (services_.messages.show(core::kHintCaption, question, core::MessageIcon::Question,
                                core::MessageButtons::YesNo) != core::MessageAnswer::Yes) {
        return;
    }

    auto ctx = newRunContext();
    connections_.fillRunContext(*ctx);
    runProgress->setForecast(ctx->forecast);
    auto job = std::make_unique<MigrationJob>(std::move(ctx));
    runJob_ = job.get();
    startJob(std::move(job), app::messages::kStopRunQuestion);
}

void TCopyDataForm::btnCheckClick() {
    if (runActive() || backgroundBusy()) return;
    syncFields();
    // The forecast is kept beside the run logs: no use rehearsing without it.
    if (!logDirectoryWritable(app::messages::kForecastNotWritable)) return;
    connections_.readJobs();
    // The rehearsal fills the context itself once its scratch target exists; its
    // Start checks ask through the connections' boxes like Start's.
    auto job = std::make_unique<CheckJob>(connections_, newRunContext());
    checkJob_ = job.get();
    // The time left of a rehearsal comes from its own pace: a forecast kept for
    // the pair tells the real run's.
    runProgress->setForecast(std::nullopt);
    startJob(std::move(job), app::messages::kStopCheckQuestion);
}

std::unique_ptr<engine::RunContext> TCopyDataForm::newRunContext() {
    auto ctx = std::make_unique<engine::RunContext>();
    ctx->LoadTableList = LoadTableList;
    ctx->ToolVersionMajor = ToolVersionMajor;
    ctx->ToolVersionMinor = ToolVersionMinor;
    ctx->host = host_.get();
    return ctx;
}

void TCopyDataForm::startJob(std::unique_ptr<RunJob> job, const char* stopQuestion) {
    stopQuestion_ = stopQuestion;
    // Both are off before the worker exists, so a second click cannot start another job.
    btOK->setEnabled(false);
    btnCheck->setEnabled(false);
    setRunActive(true);
    if (reportDialog_) reportDialog_->close();
    btnShowReport->hide();
    runProgress->start();
    controller_->start(std::move(job));
}

void TCopyDataForm::setRunActive(bool active) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             edtDataSource, edtDataTarget, btnRefSourceDBList, btnRefTargetDBList, btnReStoreSource,
             btnImportSource, btnBackUpTarget}) {
        w->setEnabled(!active);
    }
}

QString TCopyDataForm::outcomeText() const {
    switch (lastRun_.outcome) {
        case engine::RunOutcome::Completed:
            return QString::fromUtf8("导入完成");
        case engine::RunOutcome::Interrupted:
            return QString::fromUtf8("导入已中止");
        default:
            break;
    }
    return QString::fromUtf8("导入失败");
}

namespace {
// Tables a report counts as done: a table that failed or was stopped is not.
int tablesDone(const engine::RunReport& report) {
    int done = 0;
    for (const auto& t : report.tables) {
        if (t.status != engine::TableStatus::Failed) ++done;
    }
    return done;
}
}  // namespace

void TCopyDataForm::runEnded(bool completed) {
    host_->flushLog();
    // A question still open is moot now; its answer must not close the report.
    if (stopQuestionOpen_ && services_.closeMessage && stopQuestion_)
        services_.closeMessage(stopQuestion_);
    unsetCursor();
    setRunActive(false);
    btOK->setEnabled(true);
    btnCheck->setEnabled(true);
    if (checkJob_) {
        lastCheck_ = checkJob_->result();
        checkJob_ = nullptr;
        checkEnded(*lastCheck_);
        host_->whenMessagesClosed([this, completed] { afterCheck(completed); });
        return;
    }
    lastRun_ = runJob_->result();
    runJob_ = nullptr;
    const RunResult& result = lastRun_;
    // The bar counts the tables the report counts as done.
    const int done = tablesDone(result.report);
    runProgress->stop(outcomeText(), done);
    // How the forecast held, for a run that completed.
    if (auto timing = completed ? runProgress->forecastAgainstActual() : std::nullopt) {
        host_->appendLog(*timing);
        host_->flushLog();
    }
    reportOutcome_ =
        runProgress->tablesTotal() > 0
            ? outcomeText() +
                  QString::fromUtf8("，完成表 %1/%2").arg(done).arg(runProgress->tablesTotal())
            : outcomeText();
    // The report and a pending close come after the run's final message.
    host_->whenMessagesClosed([this, completed] { afterRun(completed); });
}

void TCopyDataForm::checkEnded(const app::CheckResult& result) {
    const QString outcome = q(app::checkOutcomeText(result.outcome));
    runProgress->stop(outcome, tablesDone(result.report));
    // What the run will take, under the bar until the next job.
    if (result.forecast)
        runProgress->setStatus(outcome + QString::fromUtf8("。") +
                               q(app::forecastLine(*result.forecast)));
}

void TCopyDataForm::afterCheck(bool completed) {
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        emit checkFinished(completed);
        close();
        return;
    }
    lastReport_ = LastReport::Check;
    reportSavedAs_ = lastCheck_->forecastPath.empty()
                         ? QString()
                         : QString::fromUtf8("预计用时已保存：") + q(lastCheck_->forecastPath);
    if (reportDialog_) reportDialog_->deleteLater();
    btnShowReport->show();
    showReport();
    emit checkFinished(completed);
}

void TCopyDataForm::afterRun(bool completed) {
    const RunResult& result = lastRun_;
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        emit runFinished(completed);
        close();
        return;
    }
    lastReport_ = result.report.tables.empty() ? LastReport::None : LastReport::Run;
    if (!result.report.tables.empty()) {
        reportSavedAs_ = result.reportPath.empty()
                             ? QString::fromUtf8("报告无法保存：") + q(result.reportError)
                             : QString::fromUtf8("报告已保存：") + q(result.reportPath);
        if (reportDialog_) reportDialog_->deleteLater();
        btnShowReport->show();
        showReport();
    }
    emit runFinished(completed);
}

void TCopyDataForm::updateReportButton() {
    if (runActive()) return;
    bool any =
        lastReport_ != LastReport::None ||
        !app::findNewestReport(services_.programDir, edtDataSource->currentText().toStdString(),
                               edtDataTarget->currentText().toStdString())
             .empty();
    btnShowReport->setVisible(any);
}

void TCopyDataForm::showReport() {
    if (!reportDialog_ && lastReport_ == LastReport::Check) {
        reportDialog_ = new RunReportDialog(*lastCheck_, reportSavedAs_, this);
        reportDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!reportDialog_ && lastReport_ == LastReport::Run) {
        reportDialog_ = new RunReportDialog(lastRun_.report, reportSavedAs_, this, reportOutcome_);
        reportDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!reportDialog_) {
        // No run in this window: the pair's report saved beside its log.
        const std::string json =
            app::findNewestReport(services_.programDir, edtDataSource->currentText().toStdString(),
                                  edtDataTarget->currentText().toStdString());
        if (json.empty()) return;
        const std::string text = json.substr(0, json.size() - 5) + ".txt";
        reportDialog_ = new RunReportDialog(app::loadRunReport(json),
                                            QString::fromUtf8("报告：") + q(text), this);
        reportDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    reportDialog_->show();
    reportDialog_->raise();
    reportDialog_->activateWindow();
}

}  // namespace gui
