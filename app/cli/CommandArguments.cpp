/*
 * Builds a CLI11 parser for one registered command and turns its failures into UsageError
 * messages. The constructor sets the help flag, a formatter whose help opens with a usage line
 * built from the declared positionals and required options, and the exit-status footer. It then
 * lets the command declare its options and keeps the runner the command returns. parse feeds the
 * arguments to CLI11 and checks the outcome in a fixed order: unknown options first, then CLI11's
 * own error, then stray positionals. Only when none of these is found does it return that runner.
 */
#include "CommandArguments.h"

#include <algorithm>

#include "CommandLine.h"

namespace cli {

const char* const kExitStatuses =
    "exit status: 0 done; 1 failed while working (also: a server silent for the time-out,\n"
    "a complete run whose log or report could not be saved); 2 usage error (unknown option,\n"
    "missing or wrong value, a --home that is no directory, missing loadtable.txt);\n"
    "3 refused before anything changed (a connection field not set, a connection or\n"
    "config.ini that cannot be used, a log directory or report path that cannot be\n"
    "written, the Start checks, the account-code rules, a name already taken, a resume\n"
    "record of another run, a used target without its own rows kept, a run lock still\n"
    "held after the wait); 4 (check) the run would complete, with warnings; 5 (check) the\n"
    "run would fail; 130 stopped by SIGINT or SIGTERM.\n";

namespace {

bool isHelp(const CLI::Option* option) { return option->check_name("--help"); }

// Positionals come first, then each required option with its type name; any other option except
// help adds a single [OPTIONS]. Example: unzip declares ARCHIVE, OUTFILE, --product-version and
// --yes, which gives "unzip ARCHIVE OUTFILE [OPTIONS]".
std::string usageOf(const std::string& name, const CLI::App& app) {
    std::string usage = name;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional()) usage += " " + option->get_name();
    }
    bool optional = false;
    for (const CLI::Option* option : app.get_options()) {
        // Help is skipped so that, on its own, it never adds [OPTIONS].
        if (option->get_positional() || isHelp(option)) continue;
        if (option->get_required()) {
            usage += " " + option->get_name() + " " + option->get_type_name();
        } else {
            optional = true;
        }
    }
    return optional ? usage + " [OPTIONS]" : usage;
}

// The usage line first, as the help of the commands has always begun.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::string command) : command_(std::move(command)) {}

    std::string make_usage(const CLI::App* app, std::string) const override {
        return "usage: lir2orbit-cli " + usageOf(command_, *app) + "\n";
    }

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
               make_groups(app, mode) + "\n" + make_footer(app);
    }

private:
    std::string command_;
};

// CLI11 says a missing value as "--name: 1 required TYPE missing".
bool isMissingValue(const CLI::ParseError& error, std::string& option) {
    const std::string what = error.what();
    // Example: "--port: 1 required PORT missing" yields option "--port" and the message "--port
    // needs a value". Other errors, and ArgumentMismatch errors without " missing" after the
    // colon, keep CLI11's text.
    const size_t colon = what.find(": ");
    if (error.get_name() != "ArgumentMismatch" || colon == std::string::npos ||
        what.find(" missing", colon) == std::string::npos)
        return false;
    option = what.substr(0, colon);
    return true;
}

}  // namespace

CommandArguments::CommandArguments(const Command& command)
    : command_(command), app_(command.summary, command.name) {
    app_.set_help_flag("-h,--help", "shows this help");
    app_.formatter(std::make_shared<HelpFormatter>(command.name));
    app_.footer(kExitStatuses);
    // Unknown arguments are told apart below, with the usage they break.
    app_.allow_extras();
    // A script's own value after a default one given earlier wins.
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Width of the column of option names in the help.
    app_.get_formatter()->column_width(34);
    // run_ is what parse returns; the variables the command declared stay bound to app_ for the
    // parse.
    run_ = command.declare(app_);
}

std::string CommandArguments::usage() const { return usageOf(command_.name, app_); }

std::string CommandArguments::help() const { return app_.help(); }

std::function<int()> CommandArguments::parse(const std::vector<std::string>& args) {
    // CLI11's vector overload of parse reads its arguments from the back, so they are handed over
    // reversed.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    std::optional<std::string> failure;
    try {
        app_.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::string option;
        failure = isMissingValue(e, option) ? option + " needs a value" : std::string(e.what());
    }
    // What was not understood comes first: a later complaint may only follow from it.
    for (const std::string& extra : app_.remaining()) {
        // A lone "-" is not an option; it falls through to the unexpected-argument check below.
        if (extra.size() > 1 && extra.front() == '-')
            throw UsageError("unknown option '" + extra + "'");
    }
    if (failure) throw UsageError(*failure);
    // With allow_extras, a positional beyond those declared lands in remaining() and not in an
    // error, so it is caught here.
    if (!app_.remaining().empty())
        throw UsageError("unexpected argument '" + app_.remaining().front() + "'");
    return run_;
}

}  // namespace cli
