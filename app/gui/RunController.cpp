/*
 * Runs one RunJob at a time on a new QThread through a RunWorker and reports when that thread has
 * finished. The shared stop flag and the host's question gate are reset at each start; destruction
 * sets the flag, releases a blocked question and waits for the thread.
 */
#include "RunController.h"

#include "DesktopRunHost.h"
#include "RunWorker.h"

namespace gui {

RunController::RunController(DesktopRunHost& host, QObject* parent)
    : QObject(parent), host_(host) {}

// cancelQuestions frees a worker blocked in askYesNo, so wait() can return.
RunController::~RunController() {
    if (thread_) {
        stop_ = true;
        host_.cancelQuestions();
        thread_->quit();
        thread_->wait();
    }
}

void RunController::start(std::unique_ptr<RunJob> job) {
    job_ = std::move(job);
    // Reset before the thread starts, so a stop asked of the previous job does not end this one.
    stop_ = false;
    host_.allowQuestions();
    auto* thread = new QThread;
    auto* worker = new RunWorker(*job_, stop_);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &RunWorker::run);
    // Chain of ends: the worker's done quits the thread, and the thread's finished deletes both
    // objects later and reports to this controller.
    connect(worker, &RunWorker::done, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &RunController::threadFinished);
    thread_ = thread;
    thread->start();
}

void RunController::threadFinished() {
    // Cleared before the signal, so a slot of finished already sees isActive() false and may start
    // the next job.
    thread_ = nullptr;
    emit finished(job_->completed());
}

}  // namespace gui
