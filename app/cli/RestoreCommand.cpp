// lir2orbit-cli restore: a source account set from a backup archive, as the
// restore dialog makes it.
#include <filesystem>
#include <iostream>
#include <memory>

#include "CommandRegistry.h"
#include "SourceCommand.h"
#include "app/CliMessageBox.h"
#include "app/Connections.h"
#include "source/RestoreFlow.h"

namespace {

// Adds to the shared options the positional archive, the required --data-dir and --yes.
struct RestoreOptions : cli::SourceCommandOptions {
    std::string archive;
    std::string dataDirectory;
    bool yes = false;
};

int restore(const RestoreOptions& options) {
    // The server opens these paths itself, from its own working directory.
    const std::string archive = std::filesystem::absolute(options.archive).string();
    const std::string dataDirectory =
        std::filesystem::absolute(options.dataDirectory).lexically_normal().string();

    // --yes becomes a preset "yes" answer. Without it the answer stays empty, so a terminal is
    // asked, or the hint below is shown when there is none.
    app::CliMessageBox messages(std::cerr, std::cin, cli::stdinIsTerminal(),
                                options.yes ? std::optional<bool>(true) : std::nullopt);
    messages.setNoTerminalHint("no terminal to ask: pass --yes to answer yes");
    return cli::runSourceCommand(options, messages, [&](app::Connections& connections) {
        source::RestoreFlow flow(connections.conSource, connections.qrySourceTmp, messages,
                                 source::sleepingWait);
        // Reading the archive's header comes first. If it cannot be read, the flow fails before
        // any check or restore.
        auto header = flow.select(archive);
        if (!header) return source::SourceFlowResult::failed();
        source::RestoreRequest request{archive, dataDirectory,
                                       options.code.value_or(header->AccountCode)};
        // A refusal from the checks ends the command with that result, and the restore runs only
        // when there was none.
        if (auto refusal = flow.check(request)) return *refusal;
        return flow.restore(request);
    });
}

std::function<int()> declare(CLI::App& app) {
    auto options = std::make_shared<RestoreOptions>();
    // Both the archive and --data-dir are required, so leaving either out is a parse error with
    // exit 2.
    app.add_option("ARCHIVE", options->archive,
                   "the backup archive, or the first volume of a split one")
        ->required();
    app.add_option("--data-dir", options->dataDirectory, "where the database's files go")
        ->type_name("DIR")
        ->required();
    cli::addCodeOption(app, *options, "the account code (default: the archive's)");
    app.add_flag("--yes", options->yes, "create a missing DIR without asking");
    cli::addSourceOptions(app, *options);
    return [options] { return restore(*options); };
}

const cli::CommandRegistration registration{cli::Command{
    "restore",
    "Restores a backup archive of the legacy product (or the first volume of a split one)\n"
    "on the source server as QXLirToOrbit_CODE, its files in DIR, and prints that\n"
    "name. CODE defaults to the archive's own; DIR is created (one level) after\n"
    "--yes or a question on the terminal.",
    declare}};

}  // namespace
