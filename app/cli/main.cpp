/*
 * Dispatches lir2orbit-cli: the first argument picks a registered command by name, and the rest
 * belong to that command. With no arguments, help goes to stderr with exit 2. "--help", "-h" or
 * "help" prints it to stdout with exit 0. runCommand answers --help before parsing, then maps
 * parse errors and the command's exceptions to exit statuses.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CommandArguments.h"
#include "CommandLine.h"
#include "CommandRegistry.h"
#include "core/TextError.h"
#include "core/ToolVersion.h"

namespace {

// Prefixes six spaces to the text and to each line after a newline, so "a\nb" becomes "      a\n
// b".
std::string indented(const std::string& text) {
    std::string out = "      ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "      ";
    }
    return out;
}

void printHelp(std::ostream& out) {
    out << "lir2orbit-cli " << core::kToolVersion
        << ": upgrades an account set from SQL Server into PostgreSQL, without a window.\n\n"
           "usage: lir2orbit-cli COMMAND [ARGS...]\n"
           "       lir2orbit-cli --help | --version\n\ncommands:\n";
    for (const auto& command : cli::registeredCommands()) {
        out << "  " << cli::CommandArguments(command).usage() << "\n"
            << indented(command.summary) << "\n";
    }
    out << "\n'lir2orbit-cli COMMAND --help' shows one command.\n" << cli::kExitStatuses;
}

int runCommand(const cli::Command& command, const std::vector<std::string>& args) {
    const std::string& name = command.name;
    cli::CommandArguments arguments(command);
    for (const std::string& arg : args) {
        // --help or -h anywhere among the command's arguments shows its help and exits 0, even
        // when other arguments would not parse.
        if (arg == "--help" || arg == "-h") {
            std::cout << arguments.help();
            return cli::kExitDone;
        }
    }
    const auto usageError = [&](const std::string& what) {
        std::cerr << "lir2orbit-cli " << name << ": " << what << " (see 'lir2orbit-cli " << name
                  << " --help')\n";
        return cli::kExitUsage;
    };
    std::function<int()> run;
    try {
        run = arguments.parse(args);
    } catch (const cli::UsageError& e) {
        // The lambda's return value is dropped here because the usage line still has to follow;
        // this path returns 2 itself.
        usageError(e.what());
        std::cerr << "usage: lir2orbit-cli " << arguments.usage() << "\n";
        return cli::kExitUsage;
    }
    try {
        // SettingsReadError is caught before std::exception, so it gets 3. A UsageError thrown
        // while running gets 2 without the usage line, and any other exception gets 1.
        return run();
    } catch (const core::SettingsReadError& e) {
        // config.ini cannot be used: refused before anything changed.
        std::cerr << "lir2orbit-cli " << name << ": " << e.what() << "\n";
        return cli::kExitRefused;
    } catch (const cli::UsageError& e) {
        return usageError(e.what());
    } catch (const std::exception& e) {
        std::cerr << "lir2orbit-cli " << name << ": " << e.what() << "\n";
        return cli::kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return cli::kExitUsage;
    }
    const std::string& name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(std::cout);
        return cli::kExitDone;
    }
    if (name == "--version") {
        std::cout << "lir2orbit-cli " << core::kToolVersion << "\n";
        return cli::kExitDone;
    }
    for (const auto& command : cli::registeredCommands()) {
        // The first registered command with a matching name runs, and it gets only the arguments
        // after the name.
        if (command.name == name) return runCommand(command, {args.begin() + 1, args.end()});
    }
    std::cerr << "lir2orbit-cli: unknown command '" << name << "' (see --help)\n";
    return cli::kExitUsage;
}
