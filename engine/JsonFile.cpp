/*
 * Writes JSON as a single spaced line and reads JSON files. Parse failures become RunError,
 * carrying the path and the library's message with its tag removed.
 */
#include "JsonFile.h"

#include "RunError.h"
#include "TextFile.h"

namespace engine {

namespace {

void appendOneLine(std::string& out, const Json& value) {
    // replace makes dump put U+FFFD in place of invalid UTF-8 instead of throwing.
    constexpr auto kReplace = Json::error_handler_t::replace;
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            // The key is dumped as a Json string so its quotes and escapes match those of string
            // values.
            out += Json(key).dump(-1, ' ', false, kReplace);
            out += ": ";
            appendOneLine(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ", ";
            appendOneLine(out, value[i]);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, kReplace);
    }
}

}  // namespace

std::string oneLineJson(const Json& value) {
    std::string out;
    appendOneLine(out, value);
    return out;
}

Json readJsonFile(const std::string& path) {
    const std::string text = readWholeFile(path);
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw RunError(path + ": not valid JSON: " + jsonErrorText(e));
    }
}

// The tag names the library's error class, which tells the operator nothing.
std::string jsonErrorText(const Json::exception& error) {
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (size_t end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

}  // namespace engine
