/*
 * Declares the options that restore and attach share and runs either command's flow. Fields are
 * loaded from config.ini, the source options are laid over them and any reasons are printed. The
 * source is then opened on master, and only then is the flow run, its result turned into the exit
 * status by finishFlow.
 */
#include "SourceCommand.h"

#include "OptionChecks.h"
#include "app/Connections.h"

namespace cli {

void addCodeOption(CLI::App& app, SourceCommandOptions& options, const std::string& help) {
    addOptional(app, "--code", options.code, help)->type_name("CODE");
}

void addSourceOptions(CLI::App& app, SourceCommandOptions& options) {
    addHomeOption(app, options.home);
    addConnectionOptions(app, "source", options.source, false);
}

int runSourceCommand(const SourceCommandOptions& options, core::MessageBox& messages,
                     const std::function<source::SourceFlowResult(app::Connections&)>& flow) {
    app::Connections connections(programDirectory(options.home), messages);
    connections.loadFields();
    applyConnectionOptions(connections, options.source, "source");
    printReasons(connections);
    // A source that cannot be opened ends the command with exit 3 before the flow runs.
    if (!connections.openSourceMaster()) return kExitRefused;
    return finishFlow(flow(connections));
}

}  // namespace cli
