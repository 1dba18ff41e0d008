#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "CommandRegistry.h"

namespace cli {

// The arguments of one command, parsed by what the command declared: typed and
// checked values, the last of a repeated option winning, `--name value` and
// `--name=value` alike.
class CommandArguments {
public:
    explicit CommandArguments(const Command& command);

    // "restore ARCHIVE --data-dir DIR [OPTIONS]": positionals, required options.
    std::string usage() const;
    // The usage line, the summary, every positional and option with its help
    // text, and the exit statuses.
    std::string help() const;

    // Parses `args` (those after the command's name) into the declared variables
    // and returns what runs the command. Throws UsageError naming the option or
    // argument at fault.
    std::function<int()> parse(const std::vector<std::string>& args);

private:
    const Command& command_;
    CLI::App app_;
    std::function<int()> run_;
};

// What every command's help ends with.
extern const char* const kExitStatuses;

}  // namespace cli
