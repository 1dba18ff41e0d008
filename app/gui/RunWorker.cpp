/*
 * Runs the job with the shared stop flag, then signals done().
 */
#include "RunWorker.h"

#include "RunJob.h"

namespace gui {

void RunWorker::run() {
    job_.run(stopRequested_);
    emit done();
}

}  // namespace gui
