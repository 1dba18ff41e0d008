#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/CliRunHost.h"

namespace app {
class Connections;
}
namespace source {
struct SourceFlowResult;
}

namespace cli {

// Exit statuses of every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;     // failed while working
inline constexpr int kExitUsage = 2;      // unknown option, missing or wrong value, missing file
inline constexpr int kExitRefused = 3;    // refused by the checks or the account-code rules
inline constexpr int kExitWarnings = 4;   // check: the run would complete, with warnings
inline constexpr int kExitWouldFail = 5;  // check: the run would fail
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM (128 + 2)

// A mistake in how the command was called; main() prints it with a pointer to
// the command's --help and exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connection options of one side as given; a field not given keeps what
// config.ini holds.
struct ConnectionOptions {
    std::optional<std::string> server;
    std::optional<int> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> database;
    // Source only: the seconds a statement may wait without a byte from its server.
    std::optional<int> timeout;
};

// Declares --SIDE-server, --SIDE-port, --SIDE-user, --SIDE-password and, when
// `withDatabase`, --SIDE-db ("source" or "target" for SIDE); for the source also
// --source-timeout.
void addConnectionOptions(CLI::App& app, const std::string& side, ConnectionOptions& options,
                          bool withDatabase);

// Puts the given connection options into the fields (after loadFields), then the
// side's password when none was given: from LIR2ORBIT_SOURCE_PASSWORD or
// LIR2ORBIT_TARGET_PASSWORD (wiped from the process's environment once read, so
// it shows nowhere), else, with a terminal on standard input and no password
// from config.ini, from a prompt without echo.
void applyConnectionOptions(app::Connections& connections, const ConnectionOptions& options,
                            const std::string& side);

// Declares --home DIR.
void addHomeOption(CLI::App& app, std::optional<std::string>& home);

// Declares --progress-every SECONDS (the pace of a run's progress lines on a pipe).
void addProgressEveryOption(CLI::App& app, std::optional<double>& seconds);

// Declares --jobs N (tables copied at once, in place of config.ini's [QX] Jobs).
void addJobsOption(CLI::App& app, std::optional<int>& jobs);

// The progress pace with --progress-every's value, when given.
app::ProgressPace progressPace(const std::optional<double>& progressEvery);

// The skip list loadtable.txt of the working directory; a file that cannot be
// read is a usage error naming it.
std::vector<std::string> skipList();

// Prints each reason the connections give on its own line of stderr, right
// under the fixed message it explains.
void printReasons(app::Connections& connections);

// The program directory: --home, else the executable's directory. A --home that
// is empty or no existing directory is a UsageError naming it.
std::string programDirectory(const std::optional<std::string>& home);

// The end of a restore or attach: the reason (if any) under the message already
// shown, the new database's name on stdout when done; the exit status.
int finishFlow(const source::SourceFlowResult& result);

bool stdinIsTerminal();
bool stdoutIsTerminal();

}  // namespace cli
