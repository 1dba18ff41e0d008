#pragma once

#include <QObject>
#include <string>

#include "engine/TCopyDataThread.h"

namespace engine {
struct RunContext;
}

namespace gui {

// What a run left behind, for the window once the run's thread has finished.
struct RunResult {
    engine::RunOutcome outcome = engine::RunOutcome::Failed;
    engine::RunReport report;
    std::string reportPath;   // the report's text file beside the run log
    std::string reportError;  // why it could not be saved
};

// Runs one migration on the thread it was moved to, saves its report beside the
// run log and hands what the run left behind to done(), a copy for the receiver's
// thread.
class RunWorker : public QObject {
    Q_OBJECT
public:
    explicit RunWorker(engine::RunContext& ctx) : ctx_(ctx) {}

public slots:
    void run();

signals:
    void done(const gui::RunResult& result);

private:
    // Tables the earlier part of a resumed run copied show what that part counted.
    void takeEarlierPartCounts(engine::RunReport& report);

    engine::RunContext& ctx_;
};

}  // namespace gui
