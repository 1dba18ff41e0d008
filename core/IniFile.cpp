#include "IniFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "Cp936.h"
#include "RegularFile.h"
#include "TextError.h"
#include "TextRules.h"

namespace core {

namespace {

// The window and the worker both write config.ini; a read-modify-write must not
// interleave with another one.
std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

// One line of the file: [begin, end) without its line end; `next` is where the
// following line begins. A line ends at CR LF, at LF or at a lone CR, so files
// written on any system read alike.
struct Line {
    size_t begin;
    size_t end;
    size_t next;
};

std::string load(const std::string& path) {
    // A FIFO would hold every reader until someone writes to it, a device might
    // never end. A directory reads as no file, and refuses the first write.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        if (const std::string reason = notRegularFileReason(path); !reason.empty())
            throw SettingsReadError(path + ": " + reason);
    }
    std::string data;
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return data;
    struct stat st {};
    if (::fstat(raw, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(raw, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(raw);
    return data;
}

// Calls `each(line)` for every line; stops early when it returns false. The
// line ends are found with memchr (a file of megabytes is read on every write);
// the next LF is searched once and reused while lines ending in a lone CR come
// before it.
template <typename Each>
void forEachLine(const std::string& data, Each&& each) {
    const char* const text = data.data();
    const size_t size = data.size();
    size_t newline = 0;  // the next LF at or after `start`, or size
    bool newlineKnown = false;
    size_t start = 0;
    while (start < size) {
        if (!newlineKnown || newline < start) {
            const void* found = std::memchr(text + start, '\n', size - start);
            newline = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : size;
            newlineKnown = true;
        }
        size_t end = newline;
        size_t next = newline < size ? newline + 1 : size;
        if (const void* cr = std::memchr(text + start, '\r', newline - start)) {
            end = static_cast<size_t>(static_cast<const char*>(cr) - text);
            next = end + 1 < size && text[end + 1] == '\n' ? end + 2 : end + 1;
        }
        if (!each(Line{start, end, next})) return;
        start = next;
    }
}

// The file's own line end (that of its first line), LF for a new file.
std::string lineEndOf(const std::string& data) {
    size_t end = data.find_first_of("\r\n");
    if (end == std::string::npos) return "\n";
    if (data[end] == '\n') return "\n";
    return end + 1 < data.size() && data[end + 1] == '\n' ? "\r\n" : "\r";
}

std::string_view trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

// "[name]" with blanks around allowed; returns false for any other line. The
// name ends at the line's last "]": a database name may hold "]" itself.
bool sectionName(std::string_view line, std::string_view& name) {
    std::string_view t = trimmed(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return false;
    name = trimmed(t.substr(1, close - 1));
    return true;
}

bool keyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = trimmed(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trimmed(line.substr(0, eq));
    value = line.substr(eq + 1);
    return true;
}

// Where a key stands. A section that occurs more than once reads as one: the
// key's last occurrence in any of them wins, and a new key joins the last one.
struct Location {
    bool section = false;
    Line key{};  // the key's last line, when keyFound
    bool keyFound = false;
    size_t afterContent = 0;  // just after the last non-blank line of the last occurrence
};

Location find(const std::string& data, std::string_view section, std::string_view key) {
    Location loc;
    bool inside = false;
    forEachLine(data, [&](const Line& l) {
        std::string_view line(data.data() + l.begin, l.end - l.begin);
        std::string_view name;
        if (sectionName(line, name)) {
            inside = equalsIgnoreCaseAscii(name, section);
            if (inside) {
                loc.section = true;
                loc.afterContent = l.next;
            }
            return true;
        }
        if (!inside) return true;
        if (!trimmed(line).empty()) loc.afterContent = l.next;
        std::string_view k, v;
        if (keyOf(line, k, v) && equalsIgnoreCaseAscii(k, key)) {
            loc.key = l;
            loc.keyFound = true;
        }
        return true;
    });
    return loc;
}

[[noreturn]] void fail(const std::string& path, int error) {
    throw SettingsWriteError(path + ": " + std::strerror(error));
}

// Termination signals wait while a temporary copy exists: a copy left behind would
// hold the settings (passwords in dev mode) under a name nobody cleans up.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string directoryOf(const std::string& path) {
    return path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
}

// Writes all of `data` to `fd`; false with errno set on failure.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file in one step (a reader sees the old or the new file, never a
// torn one), keeping its permissions; a new file is readable by its owner only.
void writeAtomically(const std::string& path, const std::string& data) {
    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) fail(path, EISDIR);
        // Renaming over a file the owner made read-only would ignore that choice.
        if (::access(path.c_str(), W_OK) != 0) fail(path, errno);
        mode = existing.st_mode & 07777;
    }
    const std::string dir = directoryOf(path);
    TerminationSignalsHeld held;
    // An unnamed file first: it gets a name only for the instant before the rename.
    int raw = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = raw >= 0;
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    if (!unnamed) raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (raw < 0) fail(path, errno);
    Descriptor fd(raw);
    auto abandon = [&](int error) {
        if (!unnamed) ::unlink(tmp.c_str());
        fail(path, error);
    };
    if (!writeAll(fd.get(), data) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
        abandon(errno);
    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        ::unlink(tmp.c_str());  // a stale copy of an earlier process with our pid
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            fail(path, errno);
    }
    if (::close(fd.release()) != 0) abandon(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) abandon(errno);
    Descriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

// Processes sharing one program directory take turns on its config.ini: a
// flock on the directory (the file itself is replaced by each write, so a lock
// on it would guard a name nobody uses a moment later). Readers share, a writer
// is alone from its read to its rename. Where the system offers no lock the
// thread lock still holds within the process.
class DirectoryLock {
public:
    DirectoryLock(const std::string& path, bool exclusive)
        : fd_(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.get() < 0) return;
        while (::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }

private:
    Descriptor fd_;  // closing it releases the lock
};

bool lastLineBlank(const std::string& data) {
    bool blank = true;
    forEachLine(data, [&](const Line& l) {
        blank = trimmed(std::string_view(data.data() + l.begin, l.end - l.begin)).empty();
        return true;
    });
    return blank;
}

std::string keyLine(const std::string& key, const std::string& value) {
    return toCp936(key) + "=" + toCp936(value);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    std::lock_guard lock(fileMutex());
    DirectoryLock shared(path_, false);
    const std::string data = load(path_);
    Location loc = find(data, toCp936(section), toCp936(key));
    if (!loc.keyFound) return defaultValue;
    std::string_view line(data.data() + loc.key.begin, loc.key.end - loc.key.begin);
    std::string_view k, v;
    keyOf(line, k, v);
    return fromCp936Lossy(std::string(v));
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
    if (values.empty()) return;
    std::lock_guard lock(fileMutex());
    DirectoryLock exclusive(path_, true);
    // Read again under the lock: another process may have written since our last read.
    std::string data;
    try {
        data = load(path_);
    } catch (const SettingsReadError& e) {
        throw SettingsWriteError(e.what());
    }
    const std::string eol = lineEndOf(data);
    const std::string sectionBytes = toCp936(section);
    for (const auto& [key, value] : values) {
        const std::string line = keyLine(key, value);
        Location loc = find(data, sectionBytes, toCp936(key));
        if (loc.keyFound) {
            data.replace(loc.key.begin, loc.key.end - loc.key.begin, line);
        } else if (loc.section) {
            std::string insert = line + eol;
            const size_t at = loc.afterContent;
            // The section's last line may be the file's last, without a line end.
            if (at > 0 && data[at - 1] != '\n' && data[at - 1] != '\r') insert = eol + insert;
            data.insert(at, insert);
        } else {
            std::string tail;
            if (!data.empty() && data.back() != '\n' && data.back() != '\r') tail += eol;
            // A blank line between sections, unless the file already ends with one.
            if (!lastLineBlank(data)) tail += eol;
            tail += "[" + sectionBytes + "]" + eol + line + eol;
            data += tail;
        }
    }
    writeAtomically(path_, data);
}

std::vector<std::string> IniFile::repeatedSections() const {
    std::lock_guard lock(fileMutex());
    DirectoryLock shared(path_, false);
    const std::string data = load(path_);
    std::vector<std::string> names;  // code page 936, as first written
    std::vector<int> seen;
    std::vector<std::string> repeated;
    forEachLine(data, [&](const Line& l) {
        std::string_view name;
        if (!sectionName(std::string_view(data.data() + l.begin, l.end - l.begin), name))
            return true;
        for (size_t i = 0; i < names.size(); ++i) {
            if (equalsIgnoreCaseAscii(names[i], name)) {
                if (++seen[i] == 2) repeated.push_back(fromCp936Lossy(names[i]));
                return true;
            }
        }
        names.emplace_back(name);
        seen.push_back(1);
        return true;
    });
    return repeated;
}

}  // namespace core
