#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "source/SourceFlowResult.h"

namespace app {
class Connections;
}
namespace core {
class MessageBox;
}

namespace cli {

// What restore and attach share as commands: an account code, --home and the
// source's connection options; the source opened on master as config.ini and
// the options say; a flow run on it and its end printed.
struct SourceCommandOptions {
    std::optional<std::string> code;
    std::optional<std::string> home;
    ConnectionOptions source;
};

// Declares --code CODE with its help.
void addCodeOption(CLI::App& app, SourceCommandOptions& options, const std::string& help);
// Declares --home and the source's connection options.
void addSourceOptions(CLI::App& app, SourceCommandOptions& options);

// Opens the source on master (refusal: kExitRefused), runs `flow` on the
// connections and prints its end; the exit status. Every message goes through
// `messages`.
int runSourceCommand(const SourceCommandOptions& options, core::MessageBox& messages,
                     const std::function<source::SourceFlowResult(app::Connections&)>& flow);

}  // namespace cli
