#pragma once

#include <atomic>

namespace gui {

// What the window runs on its worker thread: a migration or a rehearsal of one.
// The controller owns the job until the next one starts, so what it left behind
// can be read on the main thread once the thread has finished.
class RunJob {
public:
    virtual ~RunJob() = default;
    // On the worker thread; stops at its next safe point once `stopRequested` is set.
    // Never throws.
    virtual void run(const std::atomic<bool>& stopRequested) = 0;
    // Main thread, after run(): whether the job did all it set out to do.
    virtual bool completed() const = 0;
};

}  // namespace gui
