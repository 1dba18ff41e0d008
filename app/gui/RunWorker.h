#pragma once

#include <QObject>
#include <atomic>

namespace gui {

class RunJob;

// Runs one job on the thread it was moved to and says when it is done.
class RunWorker : public QObject {
    Q_OBJECT
public:
    RunWorker(RunJob& job, const std::atomic<bool>& stopRequested)
        : job_(job), stopRequested_(stopRequested) {}

public slots:
    void run();

signals:
    void done();

private:
    RunJob& job_;
    const std::atomic<bool>& stopRequested_;
};

}  // namespace gui
