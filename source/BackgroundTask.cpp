/*
 * Runs one piece of work on its own thread and hands the outcome back on the object's Qt thread.
 * There, the thread is joined, done() gets the error text (empty when the work returned normally),
 * and finished() is emitted. A start while work is running is dropped, and its done is never
 * called. wait(), also run by the destructor, blocks until the work returns; the queued report
 * then finds no thread to join, so it calls nothing.
 */
#include "BackgroundTask.h"

#include <exception>

namespace source {

BackgroundTask::~BackgroundTask() { wait(); }

void BackgroundTask::wait() {
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

void BackgroundTask::start(std::function<void()> work,
                           std::function<void(const std::string& error)> done) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this, work = std::move(work), done = std::move(done)] {
        std::string error;
        try {
            work();
        } catch (const std::exception& e) {
            // The message of any exception becomes the error text, and a non-standard exception
            // gets a fixed text.
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        // Posted to this object: dropped unanswered if it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, done, error] {
                if (!thread_.joinable()) return;  // wait() has given the work up
                thread_.join();
                running_ = false;
                done(error);
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace source
