#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CheckJob.h"
#include "ConnectionGroup.h"
#include "DesktopRunHost.h"
#include "FormServices.h"
#include "LogView.h"
#include "MigrationJob.h"
#include "RunController.h"
#include "RunReportDialog.h"
#include "app/Connections.h"
#include "engine/RunLog.h"
#include "source/BackgroundTask.h"
#include "source/MainThreadMessageBox.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace gui {

class DropDownComboBox;
class RunProgressView;

// The main window: the source and target connection fields, Start and 预检 (a
// rehearsal of the run), the log with the progress under it, and Exit. The controls are members
// under their own names so the handlers read as the operator sees them. Construction loads the skip
// list (and throws when it is missing) and the settings.
//
// The Start checks, the database lists and the source dialogs' actions run off
// the window's thread (wait cursor, connection fields and Start inert); their
// message boxes still show on it. A close meanwhile says under the bar that the
// window waits for the server and closes once it has answered. A run asks first
// whether the target may be replaced. During a run the database lists, restore,
// import and backup are inert; the close box and Exit ask whether to stop it (a
// question still open when the run ends is closed unanswered), and the window
// closes once the run has ended. 预检 runs like a run (same busy state, stop and
// log) but asks nothing before it starts: it replaces nothing. The report of a run
// or the result of a rehearsal shows when it ends and the last one can be opened
// again with 查看报告; after a rehearsal its forecast stands under the bar. The
// window can be resized; the log takes the room. Main thread only.
class TCopyDataForm : public QWidget {
    Q_OBJECT
public:
    static const char* const kApplicationTitle;

    explicit TCopyDataForm(FormServices services, QWidget* parent = nullptr);
    ~TCopyDataForm() override;

    bool runActive() const { return controller_->isActive(); }
    // Start checks or a database list are running off the window's thread.
    bool backgroundBusy() const { return task_.isRunning(); }
    // The last run's outcome and report (after runFinished).
    const RunResult& lastRun() const { return lastRun_; }
    // The last rehearsal's result (after checkFinished); null before the first.
    const app::CheckResult* lastCheck() const { return lastCheck_ ? &*lastCheck_ : nullptr; }
    // The report of the last run, while its window is open.
    RunReportDialog* reportDialog() const { return reportDialog_; }
    // Opens the report of the last run or rehearsal again (also after it was
    // closed); without either in this window, the newest report saved beside the log for the pair
    // in the database fields.
    void showReport();
    app::Connections& connections() { return connections_; }
    std::vector<std::string> runLogLines() const { return log_.lines(); }

    // Handlers, named after the control and the event.
    void edtServerSourceChange();
    void edtServerTargetChange();
    void edtDataSourceDropDown();
    void edtDataTargetDropDown();
    void btnRefSourceDBListClick();
    void btnRefTargetDBListClick();
    void btnReStoreSourceClick();
    void btnImportSourceClick();
    void btnBackUpTargetClick();
    void btOKClick();
    void btnCheckClick();
    void Button1Click();
    void UpdateLocalSourceButtons();

    // The source group (GroupBox1) and the target group (GroupBox2).
    QGroupBox *GroupBox1, *GroupBox2;
    QLabel *lbServerSource, *lbPortSource, *lbUserSource, *lbPWSource, *lbDataSource;
    QLabel *lbServerTarget, *lbPortTarget, *lbUserTarget, *lbPWTarget, *lbDataTarget;
    QLineEdit *edtServerSource, *edtPortSource, *edtUserSource, *edtPWSource;
    QLineEdit *edtServerTarget, *edtPortTarget, *edtUserTarget, *edtPWTarget;
    DropDownComboBox *edtDataSource, *edtDataTarget;
    QPushButton *btnRefSourceDBList, *btnReStoreSource, *btnImportSource;
    QPushButton *btnRefTargetDBList, *btnBackUpTarget;
    QPushButton* btOK;
    QPushButton* btnCheck;  // 预检
    QPlainTextEdit* Memo;
    RunProgressView* runProgress;
    QPushButton* Button1;
    QPushButton* btnShowReport;  // 查看报告: shown once there is a report to open

    std::string ToolVersionMajor;
    std::string ToolVersionMinor;
    std::string LocalHostIP;
    std::vector<std::string> LoadTableList;

signals:
    // A run has ended and its final message was answered; its report is shown
    // (unless the window is closing).
    void runFinished(bool completed);
    // A rehearsal has ended and its final message was answered; its result is
    // shown (unless the window is closing). `completed`: it ran to its end.
    void checkFinished(bool completed);
    // Start checks or a database list have ended and their result is applied.
    void backgroundFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void connectHandlers();
    void loadSettings();
    void FormDestroy();
    // Copies the field texts into the connections before every operation.
    void syncFields();
    void setRunActive(bool active);
    void runEnded(bool completed);
    void afterRun(bool completed);
    void confirmAndStartRun();
    // False, after a warning that names `problem` and the system's words, when
    // the run logs cannot be written.
    bool logDirectoryWritable(const char* problem);
    // A context for a run or a rehearsal on this window's connections and log.
    std::unique_ptr<engine::RunContext> newRunContext();
    // Start, 预检 and the fields a job reads go inert; the bar starts over.
    void startJob(std::unique_ptr<RunJob> job, const char* stopQuestion);
    // Runs `work` off the window's thread with the connection fields and Start
    // inert, then `then` on it; when the work raised, `onError` and the error box.
    void inBackground(std::function<void()> work, std::function<void()> then,
                      std::function<void()> onError = {});
    void setBackgroundActive(bool active);
    enum class Side { Source, Target };
    void listDatabases(Side side, bool showWhenFilled);
    void addNewSourceDatabase(const std::string& name);
    // Adds the names the list does not hold yet, in their order.
    static void addEntries(QComboBox* box, const std::vector<std::string>& names);
    // 查看报告 shows when this window's run or the pair's files have a report.
    void updateReportButton();
    // The outcome of the run that has just ended, as bar and report say it.
    QString outcomeText() const;
    void checkEnded(const app::CheckResult& result);
    void afterCheck(bool completed);
    template <typename SourceDialog>
    void runSourceDialog();
    // Runs a handler; an error that escapes it goes to the standard error box.
    void guarded(void (TCopyDataForm::*handler)());

    FormServices services_;
    ConnectionGroup sourceGroup_;
    ConnectionGroup targetGroup_;
    source::MainThreadMessageBox boxes_;
    engine::RunLog log_;
    app::Connections connections_;
    std::unique_ptr<LogView> logView_;
    std::unique_ptr<DesktopRunHost> host_;
    std::unique_ptr<RunController> controller_;
    source::BackgroundTask task_;
    // Typed views of the job the controller runs or ran last (owned there).
    MigrationJob* runJob_ = nullptr;
    CheckJob* checkJob_ = nullptr;
    RunResult lastRun_;
    std::optional<app::CheckResult> lastCheck_;
    enum class LastReport { None, Run, Check } lastReport_ = LastReport::None;
    const char* stopQuestion_ = nullptr;  // the question the close box asks during the job
    QPointer<RunReportDialog> reportDialog_;
    QString reportSavedAs_;
    QString reportOutcome_;
    bool closeAfterRun_ = false;
    bool closeAfterTask_ = false;
    bool stopQuestionOpen_ = false;
    // A source dialog was closed while its connect was still under way.
    bool abandonedWork_ = false;
};

}  // namespace gui
