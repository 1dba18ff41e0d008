#pragma once

#include <string>
#include <vector>

namespace app {

// The lines of the skip list, each trimmed of blanks: code page 936, or UTF-8 or
// UTF-16 with a byte-order mark; LF or CRLF line ends; a last line without an
// end counts. Throws std::runtime_error naming the file with the system's reason
// when it cannot be opened or read, and with what it is when it is no regular
// file (a directory, a FIFO: never waited on) or no text: without it a window or
// a run does not start.
std::vector<std::string> loadTableList(const std::string& path);

}  // namespace app
