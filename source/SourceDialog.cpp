/*
 * Runs a dialog's action on the worker in two phases: the window's openMaster, then the flow. A
 * shared atomic state moves from Connecting to Flowing on the worker, or from Connecting to
 * Cancelled on the dialog's thread. Whichever compare-exchange wins decides whether the flow runs
 * and whether its result is applied. The done callback, back on the dialog's thread, re-enables
 * the controls it disabled, ends the busy action, and accepts the dialog when the flow made its
 * database.
 */
#include "SourceDialog.h"

#include <QThread>
#include <QWidget>
#include <stdexcept>

#include "UncaughtError.h"
#include "core/MessageBox.h"

namespace source {

SourceDialog::SourceDialog(SourceAccess access, core::MessageBox& messages, FileChooser& chooser,
                           QWidget* parent)
    : QDialog(parent),
      access_(std::move(access)),
      messages_(messages),
      chooser_(chooser),
      boxes_(messages) {
    // A dialog that owns its worker destroys it after the destructor body, which waits for running
    // work. That is why the boxes are cancelled first.
    if (!access_.worker) {
        ownWorker_ = std::make_unique<BackgroundTask>();
        access_.worker = ownWorker_.get();
    }
}

SourceDialog::~SourceDialog() {
    // A flow waiting for a box of this dialog must not wait for ever.
    boxes_.cancel();
    // A done callback that still arrives then sees Cancelled and drops the result.
    if (state_) state_->store(Cancelled);
}

Wait SourceDialog::flowWait() {
    return [this](int milliseconds) {
        // On the dialog's own thread the wait runs directly. A blocking queued call from that
        // thread would wait on itself.
        if (QThread::currentThread() == thread()) {
            wait_(milliseconds);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, milliseconds] { wait_(milliseconds); }, Qt::BlockingQueuedConnection);
    };
}

bool SourceDialog::confirm(const char* question) {
    return messages_.show(core::kHintCaption, question, core::MessageIcon::Information,
                          core::MessageButtons::YesNo) == core::MessageAnswer::Yes;
}

void SourceDialog::act(std::vector<QWidget*> controls, QMetaObject::Connection& handler,
                       BusyAction::Attach attach, std::function<SourceFlowResult()> flow) {
    // One action at a time: a press is ignored while this dialog is busy or while a shared worker
    // still runs an earlier action.
    if (busy_ || access_.worker->isRunning()) return;
    action_.emplace(handler, std::move(attach), busy_);
    disabled_.clear();
    for (QWidget* control : controls) {
        // Only controls enabled now are disabled and later re-enabled, so a field that was already
        // disabled stays disabled.
        if (!control->isEnabled()) continue;
        control->setEnabled(false);
        disabled_.emplace_back(control);
    }
    // Each action gets its own state, so callbacks of an earlier, cancelled action never act on a
    // new one.
    auto state = std::make_shared<std::atomic<int>>(Connecting);
    state_ = state;
    auto result = std::make_shared<SourceFlowResult>();
    // The worker gets a copy of openMaster, so it never reads access_ of a dialog that may already
    // be gone.
    std::function<bool()> openMaster = access_.openMaster;
    QPointer<SourceDialog> self(this);
    access_.worker->start(
        [state, result, openMaster, flow = std::move(flow)] {
            bool opened = openMaster();
            int expected = Connecting;
            // A cancel before this point wins: the server is not touched again.
            if (!state->compare_exchange_strong(expected, Flowing)) return;
            // When opening fails, the window has already shown its message and the result is left
            // as constructed.
            if (opened) *result = flow();
        },
        [self, state, result](const std::string& error) {
            // The callback is dropped when the dialog has been destroyed or the action was
            // cancelled while connecting.
            if (!self || state->load() == Cancelled) return;
            state->store(Idle);
            self->endBusy();
            if (!error.empty()) {
                // The worker hands over only the exception's text, so it is wrapped again to reach
                // the standard error box.
                showUncaughtError(self->messages_, std::runtime_error(error));
            } else if (result->status == SourceFlowStatus::Done) {
                self->NewDatabaseName = result->databaseName;
                self->accept();
            }
            // The error box or accept() has run by now, so the dialog is checked again before
            // emitting.
            if (self) emit self->actionFinished();
        });
}

void SourceDialog::endBusy() {
    for (const QPointer<QWidget>& control : disabled_) {
        if (control) control->setEnabled(true);
    }
    disabled_.clear();
    action_.reset();
}

void SourceDialog::reject() {
    if (busy_) {
        int expected = Connecting;
        // Closing while the flow runs would report nothing of its outcome.
        if (!state_ || !state_->compare_exchange_strong(expected, Cancelled)) return;
        endBusy();
    }
    QDialog::reject();
}

}  // namespace source
