/*
 * Shared command-line plumbing for the commands. It declares each side's connection options and
 * applies them over what Connections loaded. Passwords come from the environment or from a prompt
 * without echo. It also provides the --home, --jobs and --progress-every options, loads the skip
 * list, and turns a source flow's result into an exit status. applyConnectionOptions overwrites
 * only the fields that were given, so it belongs after loadFields. Bad user input (--home,
 * loadtable.txt) surfaces as UsageError.
 */
#include "CommandLine.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "OptionChecks.h"
#include "app/Connections.h"
#include "app/LoadTableList.h"
#include "core/ProgramDir.h"
#include "source/SourceFlowResult.h"

namespace cli {

namespace {

// The terminal's settings while a password is typed without echo, put back by a
// signal that ends the program at the prompt.
termios savedTerminal;

// Runs as the signal handler during the password prompt. It restores the saved terminal settings,
// resets the signal to its default action and raises it again, so the program still ends by that
// signal, with echo back on.
void restoreTerminalAndDie(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// savedTerminal is read before the handlers are installed, so a signal arriving at the prompt
// restores the settings the terminal had. The previous handlers are put back afterwards, so any
// stop handling set up elsewhere is unaffected.
std::string promptPassword(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &savedTerminal);
    termios quiet = savedTerminal;
    // Only ECHO is cleared; line input stays on, so getline returns when Enter is pressed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    auto previousInt = std::signal(SIGINT, restoreTerminalAndDie);
    auto previousTerm = std::signal(SIGTERM, restoreTerminalAndDie);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string password;
    std::getline(std::cin, password);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    // The user's Enter was not echoed, so the line is ended here.
    std::cerr << "\n";
    return password;
}

// Reads the variable and overwrites its text in place: the environment block is
// what /proc/PID/environ (and `ps e`) shows for as long as the process lives.
std::optional<std::string> takeEnvironment(const char* name) {
    char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string copy = value;
    // The bytes are zeroed before unsetenv, because unsetenv drops the variable from the list
    // without clearing the memory that held its text.
    std::memset(value, 0, copy.size());
    ::unsetenv(name);
    return copy;
}

}  // namespace

void addConnectionOptions(CLI::App& app, const std::string& side, ConnectionOptions& options,
                          bool withDatabase) {
    const std::string group = side + " connection (unset: from config.ini)";
    const std::string prefix = "--" + side + "-";
    addOptional(app, prefix + "server", options.server, "the " + side + " server's host name")
        ->type_name("HOST")
        ->group(group);
    addOptional(app, prefix + "port", options.port, "its port")
        ->type_name("PORT")
        ->check(portNumber())
        ->group(group);
    addOptional(app, prefix + "user", options.user, "the login")->type_name("USER")->group(group);
    // The help names the environment variable of this side: LIR2ORBIT_SOURCE_PASSWORD or
    // LIR2ORBIT_TARGET_PASSWORD.
    addOptional(app, prefix + "password", options.password,
                "the password (better: LIR2ORBIT_" +
                    std::string(side == "source" ? "SOURCE" : "TARGET") +
                    "_PASSWORD or the prompt on a terminal)")
        ->type_name("PASSWORD")
        ->group(group);
    if (withDatabase) {
        addOptional(app, prefix + "db", options.database, "the " + side + " account set's database")
            ->type_name("DB")
            ->group(group);
    }
    // The time-out option exists only on the source side, yet it is applied to the connections as
    // a whole through setServerTimeout.
    if (side == "source") {
        addOptional(app, "--source-timeout", options.timeout,
                    "fail, resumably, when a statement gets no byte from its server for "
                    "SECONDS (default: config.ini [QX] SourceTimeout, else 600; 0: no bound)")
            ->type_name("SECONDS")
            ->check(seconds())
            ->group(group);
    }
}

void applyConnectionOptions(app::Connections& connections, const ConnectionOptions& options,
                            const std::string& side) {
    // Any side other than "source" is taken as the target.
    app::SideFields& fields = side == "source" ? connections.source() : connections.target();
    if (options.server) fields.server = *options.server;
    if (options.port) fields.port = std::to_string(*options.port);
    if (options.user) fields.user = *options.user;
    if (options.password) fields.password = *options.password;
    if (options.database) fields.database = *options.database;
    if (options.timeout) connections.setServerTimeout(std::to_string(*options.timeout));
    // Precedence of the password: the option first; then the environment variable, which replaces
    // even config.ini's password; then a prompt, only while the field is still empty and stdin is
    // a terminal. When the option is given, the variable is not read and stays in the environment.
    if (options.password) return;
    const char* variable =
        side == "source" ? "LIR2ORBIT_SOURCE_PASSWORD" : "LIR2ORBIT_TARGET_PASSWORD";
    if (auto fromEnvironment = takeEnvironment(variable)) {
        fields.password = *fromEnvironment;
    } else if (fields.password.empty() && stdinIsTerminal()) {
        // Example: user sa, server db1 and port 1433 give the prompt "source password for
        // sa@db1,1433: ".
        fields.password = promptPassword(side + " password for " + fields.user + "@" +
                                         fields.server + "," + fields.port + ": ");
    }
}

void printReasons(app::Connections& connections) {
    // Empty reasons are dropped; each printed reason is flushed at once, so it appears even while
    // other output is buffered.
    connections.reportReason = [](const std::string& reason) {
        if (!reason.empty()) std::cerr << reason << "\n" << std::flush;
    };
}

void addHomeOption(CLI::App& app, std::optional<std::string>& home) {
    addOptional(app, "--home", home,
                "the program directory with config.ini, sql/ and log/ (default: the executable's)")
        ->type_name("DIR");
}

void addProgressEveryOption(CLI::App& app, std::optional<double>& seconds) {
    addOptional(app, "--progress-every", seconds,
                "on a pipe, a progress line for the table being copied every SECONDS (default 5)")
        ->type_name("SECONDS")
        ->check(cli::seconds());
}

void addJobsOption(CLI::App& app, std::optional<int>& jobs) {
    addOptional(app, "--jobs", jobs,
                "copy N tables at once, each with its own connections to both servers; tables "
                "whose order matters still go one at a time (default: config.ini [QX] Jobs, "
                "else 4; at most 16)")
        ->type_name("N")
        ->check(jobCount());
}

// Example: --progress-every 2.5 becomes a 2500 ms pipeLine interval. When the option is unset,
// ProgressPace keeps its own default.
app::ProgressPace progressPace(const std::optional<double>& progressEvery) {
    app::ProgressPace pace;
    if (progressEvery) {
        pace.pipeLine = std::chrono::duration_cast<app::ProgressPace::Clock::duration>(
            std::chrono::duration<double>(*progressEvery));
    }
    return pace;
}

std::vector<std::string> skipList() {
    try {
        // The relative name resolves against the current working directory. Any load failure
        // becomes a usage error.
        return app::loadTableList("loadtable.txt");
    } catch (const std::exception& e) {
        throw UsageError(e.what());
    }
}

std::string programDirectory(const std::optional<std::string>& home) {
    if (!home) return core::executableDir();
    // A non-empty text from programDirProblem is the reason --home cannot be used.
    if (const std::string problem = core::programDirProblem(*home); !problem.empty())
        throw UsageError("--home \"" + *home + "\": " + problem);
    return *home;
}

int finishFlow(const source::SourceFlowResult& result) {
    // The reason goes to stderr whatever the status. Only Done prints the database name, on
    // stdout, for scripts to read.
    if (!result.reason.empty()) std::cerr << result.reason << "\n";
    switch (result.status) {
        case source::SourceFlowStatus::Done:
            std::cout << result.databaseName << "\n";
            return kExitDone;
        case source::SourceFlowStatus::Refused:
            return kExitRefused;
        case source::SourceFlowStatus::Failed:
            break;
    }
    // Failed, and any status not listed, ends as kExitFailed.
    return kExitFailed;
}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }
bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

}  // namespace cli
