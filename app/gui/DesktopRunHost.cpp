/*
 * Carries a run's calls from its worker thread to the window. Log edits land in the RunLog at
 * once, and a queued, timer-throttled sync then copies the log's lines into the LogView. Busy
 * state, progress, phases and finished tables become signals emitted on the main thread. Each
 * queued message box first flushes the log, and a count of open boxes lets whenMessagesClosed hold
 * work back until the last one closes. askYesNo blocks its caller on a condition variable until
 * the queued box answers or cancelQuestions sets the shared cancelled flag.
 */
#include "DesktopRunHost.h"

#include <memory>

#include "LogView.h"
#include "core/MessageBox.h"

namespace gui {

DesktopRunHost::DesktopRunHost(engine::RunLog& log, LogView& view, core::MessageBox& messages,
                               QObject* parent)
    : QObject(parent), log_(log), view_(view), messages_(messages) {
    // Single shot: each flush sets the next wait from sinceSync_, so a repeating timer would
    // repaint on a fixed beat even with nothing new.
    syncTimer_.setSingleShot(true);
    connect(&syncTimer_, &QTimer::timeout, this, &DesktopRunHost::flushLog);
    // Counting from construction means a first change more than kRepaintIntervalMs later is shown
    // without waiting.
    sinceSync_.start();
}

void DesktopRunHost::appendLog(const std::string& text) {
    log_.append(text);
    logChanged();
}

void DesktopRunHost::replaceLastLog(const std::string& text) {
    log_.replaceLast(text);
    logChanged();
}

void DesktopRunHost::clearLog() {
    log_.clear();
    logChanged();
}

std::string DesktopRunHost::logText() const { return log_.text(); }

void DesktopRunHost::logChanged() {
    // One queued request at a time; the flag is cleared before the view reads the
    // log, so a change after that read always posts another request.
    if (syncPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncPosted_ = false;
            requestSync();
        },
        Qt::QueuedConnection);
}

// A running timer already covers this change. Example: 15 ms after the last flush the timer is set
// for 40 − 15 = 25 ms; 50 ms after it, the view syncs at once.
void DesktopRunHost::requestSync() {
    if (syncTimer_.isActive()) return;
    qint64 elapsed = sinceSync_.elapsed();
    if (elapsed >= kRepaintIntervalMs) {
        flushLog();
    } else {
        syncTimer_.start(static_cast<int>(kRepaintIntervalMs - elapsed));
    }
}

// Stopping the timer lets a direct call, such as the one before a message box, take the place of a
// pending timed flush; restarting the clock keeps the next flush at least kRepaintIntervalMs away.
void DesktopRunHost::flushLog() {
    syncTimer_.stop();
    sinceSync_.restart();
    view_.sync(log_.lines());
}

void DesktopRunHost::setBusy(bool busy) {
    QMetaObject::invokeMethod(
        this, [this, busy] { emit busyChanged(busy); }, Qt::QueuedConnection);
}

void DesktopRunHost::showMessage(const std::string& caption, const std::string& text,
                                 core::MessageIcon icon) {
    // Queued so the worker goes on at once; the log is flushed first so the box appears over the
    // lines written before it, and the open count covers the box while it shows.
    QMetaObject::invokeMethod(
        this,
        [this, caption, text, icon] {
            flushLog();
            ++openMessages_;
            messages_.show(caption, text, icon, core::MessageButtons::Ok);
            messageClosed();
        },
        Qt::QueuedConnection);
}

bool DesktopRunHost::askYesNo(const std::string& caption, const std::string& text) {
    struct Answer {
        bool given = false;
        bool yes = false;
    };
    // Shared with the queued lambda, so the answer stays valid when cancellation returns from this
    // call before the box is answered.
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(questionMutex_);
        // Once cancelled, the question is answered No without queueing a box.
        if (cancelled_) return false;
    }
    QMetaObject::invokeMethod(
        this,
        [this, answer, caption, text] {
            flushLog();
            ++openMessages_;
            bool yes = messages_.show(caption, text, core::MessageIcon::Information,
                                      core::MessageButtons::YesNo) == core::MessageAnswer::Yes;
            messageClosed();
            std::lock_guard lock(questionMutex_);
            answer->given = true;
            answer->yes = yes;
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(questionMutex_);
    // Waking on cancelled_ as well lets cancelQuestions release this thread while its box is still
    // open; that box's later answer goes into the shared Answer, which nobody reads any more.
    answered_.wait(lock, [&] { return answer->given || cancelled_; });
    return answer->given && answer->yes;
}

void DesktopRunHost::progress(const engine::RunProgress& progress) {
    {
        std::lock_guard lock(progressMutex_);
        progress_ = progress;
    }
    // One queued emit at a time; the flag is cleared before progress_ is read, so a state stored
    // after that read posts another emit and the newest state is always emitted.
    if (progressPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            progressPosted_ = false;
            engine::RunProgress latest;
            {
                std::lock_guard lock(progressMutex_);
                latest = progress_;
            }
            emit progressChanged(latest);
        },
        Qt::QueuedConnection);
}

void DesktopRunHost::tableFinished(const engine::TableResult& result) {
    QMetaObject::invokeMethod(
        this, [this, result] { emit tableReported(result); }, Qt::QueuedConnection);
}

void DesktopRunHost::phase(engine::RunPhase phase, const std::string& detail) {
    QMetaObject::invokeMethod(
        this, [this, phase, detail] { emit phaseChanged(phase, detail); }, Qt::QueuedConnection);
}

void DesktopRunHost::whenMessagesClosed(std::function<void()> then) {
    if (openMessages_ == 0) {
        then();
    } else {
        afterMessages_.push_back(std::move(then));
    }
}

void DesktopRunHost::messageClosed() {
    // The callbacks are moved out and the member emptied before any runs, so a callback that
    // registers another or opens a box works on a fresh list.
    if (--openMessages_ > 0) return;
    auto pending = std::move(afterMessages_);
    afterMessages_.clear();
    for (auto& then : pending) then();
}

void DesktopRunHost::cancelQuestions() {
    std::lock_guard lock(questionMutex_);
    // Set under the mutex that askYesNo waits with, so a waiter cannot miss this wake-up between
    // its check and its wait.
    cancelled_ = true;
    answered_.notify_all();
}

void DesktopRunHost::allowQuestions() {
    std::lock_guard lock(questionMutex_);
    // Called by the controller before a new job starts.
    cancelled_ = false;
}

}  // namespace gui
