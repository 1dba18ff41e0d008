/*
 * Wires the main window together. The constructor creates the controls, a log view over the memo,
 * the desktop host that feeds log and progress, and the run controller built on that host, then
 * connects their signals to the progress view and the form. Every control handler goes through
 * guarded(), so an escaping std::exception is shown in the standard error box. Off-thread work
 * goes through inBackground(), which disables the connection groups, Start and 预检 while task_ runs
 * and re-enables them in its completion callback. closeEvent() defers a close while background
 * work or a run is active, marking it with closeAfterTask_ or closeAfterRun_.
 */
#include "TCopyDataForm.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <exception>
#include <stdexcept>

#include "DropDownComboBox.h"
#include "FormText.h"
#include "RunProgressView.h"
#include "RunReportDialog.h"
#include "app/LoadTableList.h"
#include "app/LocalHost.h"
#include "core/ToolVersion.h"
#include "source/UncaughtError.h"

namespace gui {

const char* const TCopyDataForm::kApplicationTitle = "QuoxelMSSQL版ERP直升PGSQL版Orbit系列产品工具";

TCopyDataForm::TCopyDataForm(FormServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      boxes_(services_.messages),
      connections_(services_.programDir, boxes_) {
    // The order of these four lines is fixed. The controls must exist before the log view wraps
    // Memo and before the connects below use runProgress and the buttons. The host needs the log
    // view, and the controller needs the host.
    createControls();
    logView_ = std::make_unique<LogView>(*Memo);
    host_ = std::make_unique<DesktopRunHost>(log_, *logView_, services_.messages);
    controller_ = std::make_unique<RunController>(*host_);
    // The server's or system's own words behind a failed connection; may come
    // from the background thread, which the host's log accepts.
    connections_.reportReason = [this](const std::string& reason) { host_->appendLog(reason); };
    // Progress, finished tables and phases from the host go to the progress view; a finished
    // table's result is only counted, not read.
    connect(host_.get(), &DesktopRunHost::progressChanged, runProgress,
            &RunProgressView::setProgress);
    connect(host_.get(), &DesktopRunHost::tableReported, runProgress,
            [this](const engine::TableResult&) { runProgress->tableFinished(); });
    connect(host_.get(), &DesktopRunHost::phaseChanged, runProgress, &RunProgressView::setPhase);
    // Leftover work from an abandoned source dialog re-enables the fields here, and a close
    // deferred by closeEvent is retried. Both wait until no task is running, so a task started
    // meanwhile keeps them pending.
    connect(&task_, &source::BackgroundTask::finished, this, [this] {
        if (abandonedWork_ && !task_.isRunning()) {
            abandonedWork_ = false;
            setBackgroundActive(false);
        }
        if (closeAfterTask_ && !task_.isRunning()) {
            closeAfterTask_ = false;
            close();
        }
        emit backgroundFinished();
    });
    // This shares the window cursor with setBackgroundActive, so whichever call comes last decides
    // the cursor.
    connect(host_.get(), &DesktopRunHost::busyChanged, this, [this](bool busy) {
        if (busy) {
            setCursor(Qt::BusyCursor);
        } else {
            unsetCursor();
        }
    });
    connect(controller_.get(), &RunController::finished, this, &TCopyDataForm::runEnded);
    connectHandlers();

    LocalHostIP.clear();
    ToolVersionMajor = core::kToolVersionMajor;
    ToolVersionMinor = core::kToolVersionMinor;
    setWindowTitle(q("QuoxelMSSQL版财务直升PGSQL版Orbit系列产品数据导入工具V" + ToolVersionMajor +
                     "." + ToolVersionMinor));
    // The class contract says this throws when the skip list is missing, in which case
    // construction fails before any settings are read.
    LoadTableList = app::loadTableList(services_.loadTablePath);
    // A localHostIP function supplied through the services takes precedence over the real lookup.
    LocalHostIP = services_.localHostIP ? services_.localHostIP() : app::GetLocalHostIP();
    UpdateLocalSourceButtons();
    loadSettings();
}

TCopyDataForm::~TCopyDataForm() {
    // The run and background work (if any) end before the connections they use
    // are closed; neither may wait for a box that will not be shown any more.
    boxes_.cancel();
    controller_.reset();
    task_.wait();
    // This closes every connection, which is why it comes after the controller and the task have
    // ended.
    FormDestroy();
}

// Only exceptions derived from std::exception are caught; anything else propagates.
void TCopyDataForm::guarded(void (TCopyDataForm::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        source::showUncaughtError(services_.messages, e);
    }
}

void TCopyDataForm::connectHandlers() {
    // on() turns a handler pointer into a lambda that calls it through guarded(), so each connect
    // below gets the same error handling.
    auto on = [this](void (TCopyDataForm::*handler)()) {
        return [this, handler] { guarded(handler); };
    };
    connect(edtServerSource, &QLineEdit::textChanged, this,
            on(&TCopyDataForm::edtServerSourceChange));
    connect(edtServerTarget, &QLineEdit::textChanged, this,
            on(&TCopyDataForm::edtServerTargetChange));
    connect(edtDataSource, &DropDownComboBox::dropDown, this,
            on(&TCopyDataForm::edtDataSourceDropDown));
    connect(edtDataTarget, &DropDownComboBox::dropDown, this,
            on(&TCopyDataForm::edtDataTargetDropDown));
    connect(btnRefSourceDBList, &QPushButton::clicked, this,
            on(&TCopyDataForm::btnRefSourceDBListClick));
    connect(btnRefTargetDBList, &QPushButton::clicked, this,
            on(&TCopyDataForm::btnRefTargetDBListClick));
    connect(btnReStoreSource, &QPushButton::clicked, this,
            on(&TCopyDataForm::btnReStoreSourceClick));
    connect(btnImportSource, &QPushButton::clicked, this, on(&TCopyDataForm::btnImportSourceClick));
    connect(btnBackUpTarget, &QPushButton::clicked, this, on(&TCopyDataForm::btnBackUpTargetClick));
    connect(btOK, &QPushButton::clicked, this, on(&TCopyDataForm::btOKClick));
    connect(btnCheck, &QPushButton::clicked, this, on(&TCopyDataForm::btnCheckClick));
    connect(Button1, &QPushButton::clicked, this, on(&TCopyDataForm::Button1Click));
    // Same error handling as guarded(), written inline.
    connect(btnShowReport, &QPushButton::clicked, this, [this] {
        try {
            showReport();
        } catch (const std::exception& e) {
            source::showUncaughtError(services_.messages, e);
        }
    });
    // The report button follows the chosen database names, since with no report in this window it
    // looks for the saved reports of that pair.
    connect(edtDataSource, &QComboBox::currentTextChanged, this,
            &TCopyDataForm::updateReportButton);
    connect(edtDataTarget, &QComboBox::currentTextChanged, this,
            &TCopyDataForm::updateReportButton);
}

void TCopyDataForm::loadSettings() {
    // Setting a server field runs its change handler, as typing would.
    connections_.loadFields();
    // The groups are shown after the fields are loaded, so they reflect the loaded connections and
    // the dev mode.
    sourceGroup_.show(connections_.source(), connections_.devMode());
    targetGroup_.show(connections_.target(), connections_.devMode());
}

void TCopyDataForm::FormDestroy() { connections_.closeAll(); }

void TCopyDataForm::syncFields() {
    sourceGroup_.read(connections_.source());
    targetGroup_.read(connections_.target());
}

// The fields are disabled before the task starts, so the work reads them unchanged.
void TCopyDataForm::inBackground(std::function<void()> work, std::function<void()> then,
                                 std::function<void()> onError) {
    setBackgroundActive(true);
    task_.start(std::move(work), [this, then = std::move(then),
                                  onError = std::move(onError)](const std::string& error) {
        // The fields are re-enabled before then() or the error path runs. An empty error string
        // means success; otherwise onError runs first, then the text is shown as a runtime_error
        // in the error box.
        setBackgroundActive(false);
        if (error.empty()) {
            then();
        } else {
            if (onError) onError();
            source::showUncaughtError(services_.messages, std::runtime_error(error));
        }
    });
}

void TCopyDataForm::setBackgroundActive(bool active) {
    // Fields that feed the connections stay as the work read them.
    GroupBox1->setEnabled(!active);
    GroupBox2->setEnabled(!active);
    // Start and 預检 go inert with the fields, and the cursor is the wait cursor only while work is
    // active.
    btOK->setEnabled(!active);
    btnCheck->setEnabled(!active);
    if (active) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

// Exit goes through close(), so closeEvent's checks apply just as they do for the close box.
void TCopyDataForm::Button1Click() { close(); }

void TCopyDataForm::closeEvent(QCloseEvent* event) {
    if (backgroundBusy()) {
        // A login is bounded; the window goes once it has answered, and says so.
        closeAfterTask_ = true;
        runProgress->setStatus(QString::fromUtf8("正在等待服务器应答，应答后关闭窗口…"));
        event->ignore();
        return;
    }
    // The run uses this window's connections until it ends.
    if (runActive()) {
        event->ignore();
        // ignore() comes first, so every early return keeps the window open. A stop already
        // requested, or the question already showing, leaves nothing more to ask.
        if (controller_->stopRequested() || stopQuestionOpen_) return;
        stopQuestionOpen_ = true;
        bool yes =
            services_.messages.show(core::kHintCaption, stopQuestion_, core::MessageIcon::Question,
                                    core::MessageButtons::YesNo) == core::MessageAnswer::Yes;
        stopQuestionOpen_ = false;
        // A run that ended while the question was open makes the answer moot: the
        // window stays with its report.
        if (!yes || !runActive()) return;
        // The stop is requested and shown at once; closeAfterRun_ marks the window to close once
        // the run has ended.
        controller_->requestStop();
        runProgress->stopping();
        closeAfterRun_ = true;
        return;
    }
    // With nothing running, any open report dialog closes with the window; the QPointer is null
    // once that dialog has been destroyed.
    if (reportDialog_) reportDialog_->close();
    event->accept();
}

}  // namespace gui
