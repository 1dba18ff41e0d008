/*
 * Estimates the time left by scaling the time worked by the ratio of the remaining share to the
 * share done.
 */
#include "RemainingTime.h"

namespace gui {

namespace {
constexpr double kLeastFraction = 0.01;
constexpr qint64 kLeastWorkingMs = 3000;
}  // namespace

std::optional<qint64> SpeedSoFar::millisecondsLeft(double fractionDone, qint64 workingMs) const {
    if (fractionDone < kLeastFraction || workingMs < kLeastWorkingMs) return std::nullopt;
    if (fractionDone >= 1.0) return 0;
    // Example: 25% done after 60000 ms gives 60000 × 0.75 / 0.25 = 180000 ms left.
    return static_cast<qint64>(static_cast<double>(workingMs) * (1.0 - fractionDone) /
                               fractionDone);
}

}  // namespace gui
