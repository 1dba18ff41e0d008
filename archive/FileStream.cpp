/*
 * Wraps a POSIX file descriptor as a Stream that no second FileStream can lock while this one
 * holds it. The constructor opens without truncating, refuses anything but a regular file, takes a
 * non-blocking exclusive flock and only then truncates for Create, so a file in use elsewhere is
 * never emptied. Read and Write loop over system calls and retry on EINTR; failures become
 * StreamError through fail, carrying the system's reason.
 */
#include "archive/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/ArchiveError.h"

namespace archive {

namespace {

// This never returns; EWOULDBLOCK is what flock with LOCK_NB reports when another descriptor holds
// the lock.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    // flock's "Resource temporarily unavailable" tells an operator nothing.
    const std::string reason =
        error == EWOULDBLOCK ? "it is in use by another process" : std::strerror(error);
    throw StreamError(what + " \"" + path + "\": " + reason);
}

}  // namespace

FileStream::FileStream(const std::string& path, FileMode mode) : path_(path) {
    // Create does not truncate on open: a file locked by someone else must be
    // refused before its content is touched.
    // O_NONBLOCK: a FIFO must be refused below, not waited on for a writer.
    const int flags = mode == FileMode::OpenRead ? O_RDONLY : O_RDWR | O_CREAT;
    const char* what = mode == FileMode::OpenRead ? "Cannot open file" : "Cannot create file";
    // O_CLOEXEC keeps the descriptor out of programs this process starts; for a new file, the mode
    // 0666 is reduced by the umask.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) fail(what, path, errno);
    // A device, a FIFO or a directory is no archive and no file to pack: /dev/zero
    // would be read without end.
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        // errno is saved before close(), which may overwrite it.
        const int error = errno;
        close();
        fail(what, path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        close();
        const char* kind = S_ISDIR(info.st_mode)                            ? "a directory"
                           : S_ISFIFO(info.st_mode)                         ? "a FIFO"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                            : "something else";
        throw StreamError(std::string(what) + " \"" + path + "\": it is " + kind +
                          ", not a regular file");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // On failure lock() closes and throws, so a Create on a locked file leaves its content as it
    // was.
    lock();
    if (mode == FileMode::Create && ::ftruncate(fd_, 0) != 0) {
        const int error = errno;
        close();
        fail("Cannot create file", path, error);
    }
}

FileStream::FileStream(int fd, const std::string& path) : path_(path), fd_(fd) { lock(); }

void FileStream::lock() {
    // LOCK_NB makes a held lock fail at once instead of waiting for its holder.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close();
        fail("Cannot open file", path_, error);
    }
}

void FileStream::Sync() {
    if (::fsync(fd_) != 0) fail("Cannot write file", path_, errno);
}

FileStream::FileStream(FileStream&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

// Closing first releases this stream's own file and lock; the source is left with -1, so its
// destructor closes nothing.
FileStream& FileStream::operator=(FileStream&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileStream::~FileStream() { close(); }

void FileStream::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);  // closing also drops the lock
        fd_ = -1;
    }
}

// Loops until count bytes arrive or read returns 0 at the end of the file: asking for 100 bytes
// with 60 left returns 60.
std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path_, errno);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t FileStream::Write(const void* buffer, std::int64_t count) {
    const auto* in = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk or a size limit stops the loop instead of throwing; the errno is kept
            // for WriteBuffer, and the bytes written so far are returned.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
                shortWriteError_ = errno;
                break;
            }
            fail("Cannot write file", path_, errno);
        }
        done += n;
    }
    return done;
}

void FileStream::ReadBuffer(void* buffer, std::int64_t count) {
    // The start position lets the message give the true end: at position 1000, asking for 100
    // bytes with 40 left reports 1040 bytes, 60 short.
    const std::int64_t start = Position();
    const std::int64_t n = Read(buffer, count);
    if (n != count)
        throw StreamError("Cannot read file \"" + path_ + "\": it ends after " +
                          std::to_string(start + n) + " bytes, " + std::to_string(count - n) +
                          " bytes short of what was expected (was it changed meanwhile?)");
}

void FileStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (Write(buffer, count) != count) fail("Cannot write file", path_, shortWriteError_);
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t position = ::lseek(fd_, offset, whence);
    if (position < 0) fail("Cannot position in file", path_, errno);
    return position;
}

std::int64_t FileStream::Size() {
    // fstat leaves the position untouched, unlike seeking to the end.
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("Cannot query file", path_, errno);
    return info.st_size;
}

}  // namespace archive
