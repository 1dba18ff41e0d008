/*
 * Passes message boxes on to the wrapped box. A call on this object's thread goes straight
 * through. A call from any other thread is queued to this object's thread, and the caller then
 * sleeps on the condition variable until the answer or a cancel arrives. One mutex guards the
 * cancel flag and every pending answer.
 */
#include "MainThreadMessageBox.h"

#include <QThread>
#include <memory>

namespace source {

namespace {
// The answer meaning "do not go on" for each button set. Ok alone has no other choice, so it
// answers Ok.
core::MessageAnswer negative(core::MessageButtons buttons) {
    switch (buttons) {
        case core::MessageButtons::Ok:
            return core::MessageAnswer::Ok;
        case core::MessageButtons::YesNo:
            return core::MessageAnswer::No;
        case core::MessageButtons::OkCancel:
            break;
    }
    return core::MessageAnswer::Cancel;
}
}  // namespace

core::MessageAnswer MainThreadMessageBox::show(const std::string& caption, const std::string& text,
                                               core::MessageIcon icon,
                                               core::MessageButtons buttons) {
    if (QThread::currentThread() == thread()) return boxes_.show(caption, text, icon, buttons);

    struct Answer {
        bool given = false;
        core::MessageAnswer value = core::MessageAnswer::Ok;
    };
    // The answer is shared, so it outlives a caller that returned on cancel before the queued box
    // was answered.
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(mutex_);
        // Once cancelled, nothing more is queued.
        if (cancelled_) return negative(buttons);
    }
    QMetaObject::invokeMethod(
        this,
        [this, answer, caption, text, icon, buttons] {
            core::MessageAnswer value = boxes_.show(caption, text, icon, buttons);
            std::lock_guard lock(mutex_);
            answer->given = true;
            answer->value = value;
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // The predicate rechecks after each wake, and cancel() wakes the caller too.
    answered_.wait(lock, [&] { return answer->given || cancelled_; });
    return answer->given ? answer->value : negative(buttons);
}

void MainThreadMessageBox::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    answered_.notify_all();
}

}  // namespace source
