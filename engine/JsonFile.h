#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace engine {

// Members keep the order they were put in, as a reader of the file expects them.
using Json = nlohmann::ordered_json;

// The value on one line, ", " between items and ": " after keys: a file of one
// such line per record reads and diffs well. Bytes that are not UTF-8 become
// U+FFFD rather than failing the write.
std::string oneLineJson(const Json& value);

// The JSON in `path`. Throws RunError naming the path with the system's reason,
// or with where and why the text is not JSON.
Json readJsonFile(const std::string& path);

// A JSON library error's text without its "[json.exception...]" tag.
std::string jsonErrorText(const Json::exception& error);

}  // namespace engine
