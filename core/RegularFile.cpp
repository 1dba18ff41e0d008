/*
 * Checks that a path names a regular file before any of its bytes are read, so a FIFO, device or
 * socket cannot block the program. openRegularFile opens without blocking, judges the kind by
 * fstat on the open descriptor, then restores blocking mode. readRegularFile reads through that
 * descriptor to the end. notRegularFileReason only stats the path, sharing kindReason's wording.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core {

namespace {

std::string kindReason(mode_t mode) {
    // The mode comes from stat or fstat, which follow symbolic links, so a link is described by
    // its target's kind.
    const char* kind = S_ISDIR(mode)                    ? "a directory"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "something else";
    return std::string("it is ") + kind + ", not a regular file";
}

}  // namespace

int openRegularFile(const std::string& path, std::string& reason) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // Checking the opened descriptor rather than the path means the file judged is the one read,
    // even if the path is swapped in between.
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = kindReason(info.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool readRegularFile(const std::string& path, std::string& bytes, std::string& reason) {
    const int fd = openRegularFile(path, reason);
    if (fd < 0) return false;
    // Cleared only after the open succeeds: on an open failure the caller's bytes stay untouched,
    // while a failed read leaves what was read so far.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string notRegularFileReason(const std::string& path) {
    struct stat info {};
    // Any stat failure, not only a missing path, gives an empty reason.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
    return kindReason(info.st_mode);
}

}  // namespace core
