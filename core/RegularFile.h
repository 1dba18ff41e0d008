#pragma once

#include <string>

namespace core {

// Opens `path` read-only when it is a regular file (a symbolic link to one
// counts). A FIFO, a device, a socket or a directory is refused without a byte
// read: a FIFO without a writer, or a device that never ends, would hold the
// program forever. Returns the descriptor, which the caller closes, or -1 with
// `reason` set to the system's reason or to what the path is instead
// ("it is a FIFO, not a regular file").
int openRegularFile(const std::string& path, std::string& reason);

// Reads the whole regular file at `path` into `bytes`; false with `reason` set
// as openRegularFile does, or to the system's reason for a failed read.
bool readRegularFile(const std::string& path, std::string& bytes, std::string& reason);

// Empty when `path` does not exist or is a regular file, otherwise what it is
// ("it is a directory, not a regular file").
std::string notRegularFileReason(const std::string& path);

}  // namespace core
