#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundTask.h"
#include "BusyAction.h"
#include "MainThreadMessageBox.h"
#include "PaintedWait.h"
#include "SourceAccess.h"
#include "SourceFlowResult.h"

namespace core {
class MessageBox;
}

namespace source {

class FileChooser;

// What the restore and import dialogs share: their action runs off the window's
// thread, so a server that does not answer freezes nothing. The action first
// opens the source connection on master, then runs its flow; meanwhile the
// action's handler is detached, the dialog's own controls are disabled and the
// wait cursor shows. The flow's messages and questions, and its pauses, are
// handed to the dialog's thread and wait for it. While the connection is being
// opened, closing the dialog cancels: it closes at once, the worker's result is
// dropped and the flow never runs. Once the flow runs the dialog refuses to
// close, so its outcome is always reported. A flow that made its database
// closes the dialog with Accepted and the name in databaseName(); any other
// outcome leaves every field as it was. Main thread only.
class SourceDialog : public QDialog {
    Q_OBJECT
public:
    // Borrows the message box and the chooser for its lifetime.
    SourceDialog(SourceAccess access, core::MessageBox& messages, FileChooser& chooser,
                 QWidget* parent);
    ~SourceDialog() override;

    // Cancels while connecting; refused while the flow runs.
    void reject() override;

    // An action is under way (from the press to its end or its cancel).
    bool acting() const { return busy_; }

    // The flow's pauses, run on the dialog's thread (painted by default).
    void setWait(Wait wait) { wait_ = std::move(wait); }

    std::string databaseName() const { return NewDatabaseName; }

signals:
    // An action has ended and its outcome is applied (not after a cancel).
    void actionFinished();

protected:
    static QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

    // Message boxes for the flows: shown on the dialog's thread whoever calls.
    core::MessageBox& boxes() { return boxes_; }
    // The dialog's wait, for a flow on the worker.
    Wait flowWait();

    // The operator's Yes to go on, asked with caption "提示".
    bool confirm(const char* question);

    // Starts an action: `controls` are disabled and `handler` detached (`attach`
    // connects it again) until the flow's result is back on this thread. An
    // error that escaped the flow is shown in the standard error box.
    void act(std::vector<QWidget*> controls, QMetaObject::Connection& handler,
             BusyAction::Attach attach, std::function<SourceFlowResult()> flow);

    SourceAccess access_;
    core::MessageBox& messages_;
    FileChooser& chooser_;

private:
    enum State { Idle, Connecting, Flowing, Cancelled };
    void endBusy();

    MainThreadMessageBox boxes_;
    Wait wait_ = paintedWait;
    std::unique_ptr<BackgroundTask> ownWorker_;
    std::shared_ptr<std::atomic<int>> state_;
    std::optional<BusyAction> action_;
    std::vector<QPointer<QWidget>> disabled_;
    bool busy_ = false;
    std::string NewDatabaseName;
};

}  // namespace source
