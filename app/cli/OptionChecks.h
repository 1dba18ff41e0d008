#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Value checks for options, each saying what it wants; a value that fails is a
// usage error naming the option. Typed options of the commands use these, so a
// value is checked once and the same way wherever it is taken.
CLI::Validator wholeNumber(int64_t low, int64_t high, const std::string& what);
CLI::Validator oneOf(const std::vector<std::string>& names);

inline CLI::Validator portNumber() { return wholeNumber(1, 65535, "a port number"); }
inline CLI::Validator jobCount() { return wholeNumber(1, 16, "a number of jobs"); }
// A finite number of seconds, 0 or more (fractions allowed).
CLI::Validator seconds();

// An option whose value, when given, is put into `target` (left empty when not:
// the caller's own default or config.ini then decides).
template <typename T>
CLI::Option* addOptional(CLI::App& app, const std::string& name, std::optional<T>& target,
                         const std::string& help) {
    return app.add_option_function<T>(
        name, [&target](const T& value) { target = value; }, help);
}

}  // namespace cli
