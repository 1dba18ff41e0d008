#pragma once

#include <set>
#include <string>

namespace engine {

struct RunContext;

// Which tables of the import step this run has finished. The record lives in
// the target (lir2orbit.done_tables, beside the done steps), keyed by the run's
// id, and its line for a table commits with the table's last statements: a
// resumed import passes over exactly the tables whose rows are in, whatever
// order several jobs finished them in and however the run was interrupted.
class DoneTables {
public:
    // Creates the record's table when missing and drops what other runs left in
    // it. `resuming`: the run resumes its own import step, whose record is read.
    // A context without a run id (an import outside a run) keeps no record.
    DoneTables(RunContext& ctx, bool resuming);

    bool contains(const std::string& table) const { return done_.count(table) != 0; }

    // The statement that records `table` as done, to be sent with the table's
    // last statements; empty when no record is kept.
    std::string recordText(const std::string& table) const;

private:
    std::string runId_;
    std::set<std::string> done_;
};

}  // namespace engine
