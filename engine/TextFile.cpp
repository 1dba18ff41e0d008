/*
 * File helpers for the run. They read a whole regular file, write one with its data forced to
 * disk, and replace one through a temporary so that a failure leaves the old file. They also check
 * that a directory takes a file, and turn a script's bytes into text, decoding them as CP936 when
 * they are not UTF-8. Failures are raised as RunError with the path and the system's reason.
 */
#include "TextFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "RunError.h"
#include "core/Cp936.h"
#include "core/RegularFile.h"

namespace engine {

namespace {
[[noreturn]] void fail(const std::string& path, int error) {
    throw RunError(path + ": " + std::strerror(error));
}
}  // namespace

std::string readWholeFile(const std::string& path) {
    std::string bytes;
    std::string reason;
    if (!core::readRegularFile(path, bytes, reason)) throw RunError(path + ": " + reason);
    return bytes;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (!raw) fail(path, errno);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
    // errno is saved right after fwrite, because fflush, fsync and fclose may change it.
    int error = errno;
    // A full disk may only show when the data reaches it: a file reported as
    // saved must be on the disk.
    if (written && (std::fflush(raw) != 0 || ::fsync(::fileno(raw)) != 0)) {
        written = false;
        error = errno;
    }
    // A close error counts only when everything before it succeeded, so the first error is the one
    // reported.
    if (std::fclose(raw) != 0 && written) {
        written = false;
        error = errno;
    }
    // A short write that set no errno is reported as EIO.
    if (!written) fail(path, error ? error : EIO);
}

void probeWritableDirectory(const std::string& directory, const std::string& shownPath) {
    // An empty directory means the current one. mkstemp replaces the six X's with a unique name
    // and creates the file; errors carry shownPath, the name the user knows.
    std::string name =
        (directory.empty() ? std::string(".") : directory) + "/.lir2orbit-probe-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) fail(shownPath, errno);
    // A block, not a byte: a full disk may still take a byte into a partly used block.
    const std::string block(4096, '\n');
    int error = 0;
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
        ::fsync(fd) != 0) {
        // A short write may leave errno at 0, and it is then reported as ENOSPC.
        error = errno ? errno : ENOSPC;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    ::unlink(name.c_str());
    if (error != 0) fail(shownPath, error);
}

namespace {

// Walks one sequence at a time. The lead byte gives the length (2 to 4) and its payload bits, and
// each continuation byte must be 10xxxxxx and adds six bits. For example, C3 A9 decodes to 0xE9,
// which is valid, while C0 80 decodes to 0 and is refused as overlong.
bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string scriptText(std::string bytes) {
    std::string_view text = bytes;
    // The BOM is dropped only when the rest is UTF-8. Otherwise the whole bytes, BOM included,
    // cannot be UTF-8 either and are decoded as CP936.
    if (text.starts_with("\xEF\xBB\xBF") && isUtf8(text.substr(3))) return bytes.substr(3);
    if (isUtf8(text)) return bytes;
    return core::fromCp936(bytes);
}

}  // namespace engine

namespace engine {

// Writes to path + ".part" and renames it over `path`, so the file is either the old one or the
// complete new one. The temporary is removed on every failure.
void replaceWholeFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    try {
        writeWholeFile(temporary, bytes);
    } catch (const RunError& e) {
        std::remove(temporary.c_str());
        // The reason as the system gave it, under the name the caller knows.
        std::string reason = e.what();
        // Strips the temporary's name from the message: "a.ini.part: reason" is raised again as
        // "a.ini: reason".
        if (reason.rfind(temporary + ": ", 0) == 0) reason.erase(0, temporary.size() + 2);
        throw RunError(path + ": " + reason);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        std::remove(temporary.c_str());
        throw RunError(path + ": " + std::strerror(error));
    }
}

}  // namespace engine
