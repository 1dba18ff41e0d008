#pragma once

#include <string>

namespace engine {

// The bytes of a whole file, unchanged. Throws RunError naming the path and the
// system's reason when it cannot be opened or read, or what it is when it is no
// regular file (a FIFO is refused, never waited on).
std::string readWholeFile(const std::string& path);

// Creates or truncates `path` and writes `bytes` through to the disk; throws
// RunError naming the path and the system's reason (also for a failure that only
// shows when flushing or closing).
void writeWholeFile(const std::string& path, const std::string& bytes);

// Writes `bytes` to `path` through a temporary file beside it renamed over it:
// the file is whole or unchanged. Throws RunError naming `path` and the reason.
void replaceWholeFile(const std::string& path, const std::string& bytes);

// Whether a file can be made in `directory` now: creates, writes, syncs and
// removes a small file there. Throws RunError naming `shownPath` and the system's
// reason (read-only file system, full disk, permission, not a directory).
void probeWritableDirectory(const std::string& directory, const std::string& shownPath);

// The text of a script file of the installation as UTF-8: a file that is valid
// UTF-8 (with or without a byte-order mark, which is dropped) is taken as it is,
// anything else is code page 936, the legacy product's encoding. Throws
// core::TextError for bytes that are neither.
std::string scriptText(std::string bytes);

}  // namespace engine
