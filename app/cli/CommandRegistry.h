#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// One subcommand of lir2orbit-cli.
struct Command {
    std::string name;
    // What the command does; `COMMAND --help` shows it under the usage line.
    std::string summary;
    // Declares the command's positionals and options on `app`, each once with its
    // type, check and help text, bound to variables the returned function owns;
    // that function runs the command once they are parsed and returns the exit
    // status.
    std::function<std::function<int()>(CLI::App& app)> declare;
};

// Commands register themselves from their own source file, compiled into the
// executable, so main() needs no list of them.
void registerCommand(Command command);
const std::vector<Command>& registeredCommands();

struct CommandRegistration {
    explicit CommandRegistration(Command command) { registerCommand(std::move(command)); }
};

}  // namespace cli
