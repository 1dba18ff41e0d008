#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

#include "RunJob.h"

namespace gui {

class DesktopRunHost;

// Starts a job (a run or a rehearsal) on its own QThread with a RunWorker moved
// to it, and tells when it is over. The job is owned here and kept until the next
// one starts, so its results can be read after finished(). Main thread only.
// requestStop() asks the job to stop at its next safe point. Destroying the
// controller during a job asks it to stop, cancels a pending question and waits
// for the job to end.
class RunController : public QObject {
    Q_OBJECT
public:
    explicit RunController(DesktopRunHost& host, QObject* parent = nullptr);
    ~RunController() override;

    void start(std::unique_ptr<RunJob> job);
    bool isActive() const { return !thread_.isNull(); }
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

signals:
    // The job's thread has finished; `completed` as the job says.
    void finished(bool completed);

private:
    void threadFinished();

    DesktopRunHost& host_;
    std::unique_ptr<RunJob> job_;
    QPointer<QThread> thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace gui
