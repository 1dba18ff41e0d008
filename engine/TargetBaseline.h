#pragma once

#include <string>
#include <utility>

namespace db {
class TargetConnection;
}

namespace engine {

// The target's rows as the new edition made them. A run merges into some tables
// rather than replacing them (am_sysparam, am_kind, as_tablekeys, l_employ and
// the privilege tables keep the target's own rows), and repairs and scripts
// change tables the source does not fill. So that a fresh run onto a target an
// earlier run filled ends as one onto an untouched target, the first run to
// touch a target keeps a copy of every non-empty public table and the state of
// every public sequence in the tool's schema lir2orbit (baseline_tables,
// baseline_sequences), and a fresh run puts them back before it starts.
// Borrows the connection; the run's lock must be held.
class TargetBaseline {
public:
    TargetBaseline(db::TargetConnection& target, std::string targetDatabase)
        : target_(target), targetDatabase_(std::move(targetDatabase)) {}

    // Before the run changes anything. Keeps the baseline of a target no run has
    // touched yet; for a fresh run (`fresh`) onto a target with a baseline, puts
    // it back. A fresh run onto a target an earlier run wrote without keeping a
    // baseline is refused (RunRefused, naming what that run left), the target
    // unchanged. A resumed run goes on either way.
    void prepare(bool fresh);

private:
    bool kept();
    // What earlier runs left in the target, empty when nothing shows one.
    std::string earlierRuns();
    void keep();
    void restore();

    db::TargetConnection& target_;
    std::string targetDatabase_;
};

}  // namespace engine
