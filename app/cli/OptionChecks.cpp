/*
 * Builds CLI11 validators that check an option's raw text before conversion: a whole number in a
 * range, one of a fixed set of names, or a finite number of seconds, 0 or more. Each check returns
 * an empty string to accept, or a message quoting the text to reject. The second Validator
 * argument is the description shown in help.
 */
#include "OptionChecks.h"

#include <charconv>
#include <cmath>

namespace cli {

namespace {

// The whole text as a number of type T, nothing before or after it.
template <typename T>
std::optional<T> parsed(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    // std::from_chars must consume the whole text. "12x" stops at 'x' and is rejected; " 12" and
    // "+12" fail to parse at all.
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

}  // namespace

CLI::Validator wholeNumber(int64_t low, int64_t high, const std::string& what) {
    // An upper bound of INT64_MAX is shown as open: wholeNumber(1, INT64_MAX, ...) gives "1 or
    // more", while portNumber gives "1 to 65535".
    const std::string range = high == INT64_MAX
                                  ? std::to_string(low) + " or more"
                                  : std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const std::optional<int64_t> value = parsed<int64_t>(text);
            if (value && *value >= low && *value <= high) return {};
            return "'" + text + "' is not " + what + " (" + range + ")";
        },
        range);
}

CLI::Validator oneOf(const std::vector<std::string>& names) {
    std::string list;
    // Names are joined with '|', so {"csv", "json"} gives "csv|json", both in help and in the
    // rejection message.
    for (const std::string& name : names) list += (list.empty() ? "" : "|") + name;
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            for (const std::string& name : names) {
                if (text == name) return {};
            }
            return "'" + text + "' is not one of " + list;
        },
        list);
}

CLI::Validator seconds() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::optional<double> value = parsed<double>(text);
            // std::isfinite rejects "inf" and "nan", which std::from_chars accepts for doubles.
            if (value && std::isfinite(*value) && *value >= 0) return {};
            return "'" + text + "' is not a number of seconds (0 or more)";
        },
        "0 or more");
}

}  // namespace cli
