#pragma once

#include <QtGlobal>
#include <optional>

namespace gui {

// How long a run still needs, for the line under the progress bar. The window
// asks its estimate as the run goes on; the speed so far is what it has when no
// forecast of the run was made beforehand. Main thread only.
class RemainingTime {
public:
    virtual ~RemainingTime() = default;
    // Milliseconds left, or nullopt while it cannot be told yet. `fractionDone`:
    // the share of the bar reached (0..1); `workingMs`: time since the run began
    // working.
    virtual std::optional<qint64> millisecondsLeft(double fractionDone, qint64 workingMs) const = 0;
};

// The rest at the pace of what is done: too early to tell before a percent of
// the bar and a few seconds of work.
class SpeedSoFar final : public RemainingTime {
public:
    std::optional<qint64> millisecondsLeft(double fractionDone, qint64 workingMs) const override;
};

}  // namespace gui
