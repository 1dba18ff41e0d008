#pragma once

#include <functional>
#include <string>

#include "RunError.h"
#include "db/TargetConnection.h"

namespace engine {

// The template copy cannot be made because other sessions use the target
// (a running program, a run, an administrator's tool); what() names them.
class ScratchRefused : public RunError {
public:
    using RunError::RunError;
};

// A throwaway copy of a target account set for a rehearsal: made with
// "create database … template <target>" on the server's maintenance database,
// named lir2orbit_check_<random hex> and commented with whose it is, and
// dropped (with force) when the object goes, whatever ended the rehearsal. The
// maintenance session stays open meanwhile, named after the copy, so a later
// check can tell a copy still in use from one a killed check left behind.
// Nobody may be connected to the target while the copy is made: the caller
// closes its own sessions on it first. Used on one thread.
class ScratchTarget {
public:
    // Opens the maintenance connection (`maintenanceConnectionString`, on
    // "postgres"), drops copies of earlier checks that nobody uses any more, and
    // makes the copy of `target`. Lines for the run log go to `log`. Throws
    // ScratchRefused when others are connected to the target, db::DbError with
    // the server's text for any other failure.
    ScratchTarget(const std::string& maintenanceConnectionString, const std::string& target,
                  std::function<void(const std::string&)> log);
    ~ScratchTarget() noexcept;
    ScratchTarget(const ScratchTarget&) = delete;
    ScratchTarget& operator=(const ScratchTarget&) = delete;

    const std::string& name() const { return name_; }

    // Drops the copy now (with force: a session the rehearsal left is ended).
    // Throws db::DbError with the server's text; the destructor tries again.
    void drop();

private:
    void dropAbandoned();
    void create(const std::string& target);

    db::TargetConnection maintenance_;
    std::function<void(const std::string&)> log_;
    std::string name_;
    bool exists_ = false;
};

// The prefix of every copy's name; nothing else should use it.
inline constexpr const char* kScratchPrefix = "lir2orbit_check_";

}  // namespace engine
