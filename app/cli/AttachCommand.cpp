// lir2orbit-cli attach: a source account set from a loose data file, as the
// import dialog makes it.
#include <filesystem>
#include <iostream>
#include <memory>

#include "CommandRegistry.h"
#include "SourceCommand.h"
#include "app/CliMessageBox.h"
#include "app/Connections.h"
#include "source/AttachFlow.h"
#include "source/DataFileNames.h"

namespace {

// The options every source command shares, plus the path of the data file given as DATAFILE.
struct AttachOptions : cli::SourceCommandOptions {
    std::string dataFile;
};

// The attach goes ahead only when the check refuses nothing. The refusal's status, or attach's
// result, is what runSourceCommand gets back as the command's outcome.
int attach(const AttachOptions& options) {
    // The server opens the file itself, from its own working directory.
    const std::string dataFile = std::filesystem::absolute(options.dataFile).string();

    app::CliMessageBox messages(std::cerr, std::cin, cli::stdinIsTerminal());
    return cli::runSourceCommand(options, messages, [&](app::Connections& connections) {
        source::AttachFlow flow(connections.conSource, connections.qrySourceTmp, messages,
                                source::sleepingWait);
        // Without --code, the code is the one proposed from the absolute path. The same absolute
        // path is what the server is asked to open.
        source::AttachRequest request{dataFile,
                                      options.code.value_or(source::ProposedAccountCode(dataFile))};
        // check returns a value only to refuse; attach then never runs.
        if (auto refusal = flow.check(request)) return *refusal;
        return flow.attach(request);
    });
}

// The options live behind a shared_ptr, so the variables CLI11 writes into outlive declare and are
// read by the returned runner.
std::function<int()> declare(CLI::App& app) {
    auto options = std::make_shared<AttachOptions>();
    app.add_option("DATAFILE", options->dataFile, "the SQL Server data file (.MDF)")->required();
    cli::addCodeOption(app, *options,
                       "the account code (default: the one the file's name proposes)");
    cli::addSourceOptions(app, *options);
    return [options] { return attach(*options); };
}

const cli::CommandRegistration registration{cli::Command{
    "attach",
    "Attaches a SQL Server data file on the source server as QXLirToOrbit_CODE (the old\n"
    "log files beside it are deleted; the server builds a new one) and prints that name.\n"
    "CODE defaults to the one the file's name proposes.",
    declare}};

}  // namespace
