/*
 * Names, checks and writes the run log file: the name is built from the database names and the
 * local time and made safe character by character, log/ is created on demand, and the text is
 * converted to code page 936 with unconvertible characters replaced rather than failing the save.
 */
#include "RunLogFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "RunError.h"
#include "TextFile.h"
#include "core/Cp936.h"
#include "core/ProgramDir.h"
#include "core/TextError.h"

namespace engine {

namespace {
bool safeInFileName(unsigned char c) {
    // Bytes of multi-byte characters pass untouched, so non-ASCII database names stay readable;
    // blanks, ':' and separators are not listed and become '_'.
    if (c >= 0x80) return true;  // part of a multi-byte character
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return c != '\0' && std::strchr("-_.()[]+", c) != nullptr;
}

size_t utf8Length(unsigned char lead) {
    if ((lead >> 5) == 6) return 2;
    if ((lead >> 4) == 14) return 3;
    if ((lead >> 3) == 30) return 4;
    return 1;
}

// The log must be saved even when an error text holds a character that code page
// 936 lacks; only that character is lost.
std::string toCp936Replacing(const std::string& utf8) {
    try {
        return core::toCp936(utf8);
    } catch (const core::TextError&) {
    }
    std::string out;
    // The fallback converts one UTF-8 sequence at a time: a continuation byte, or any byte that
    // leads no sequence, is taken alone, and min keeps a sequence cut short at the end inside the
    // text.
    for (size_t i = 0; i < utf8.size();) {
        size_t n = std::min(utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        try {
            out += core::toCp936(std::string_view(utf8).substr(i, n));
        } catch (const core::TextError&) {
            out += '?';
        }
        i += n;
    }
    return out;
}
}  // namespace

std::string localDateTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string logDateTimeText(const std::tm& t) {
    char buffer[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; only minutes and seconds
    // are padded.
    std::snprintf(buffer, sizeof buffer, "%d-%d-%d %d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

std::string safeFileName(std::string name) {
    for (char& c : name) {
        if (!safeInFileName(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::string runLogFileName(const std::string& sourceDatabase, const std::string& targetDatabase,
                           const std::tm& local) {
    // For example, "S", "T" and 2024-1-5 9:05:03 give SToT_2024-1-5_9_05_03.log.
    return safeFileName(sourceDatabase + "To" + targetDatabase + "_" + logDateTimeText(local)) +
           ".log";
}

namespace {
std::string makeLogDirectory(const std::string& programDir) {
    std::string dir = core::joinPath(programDir, "log");
    // An existing log/ is not an error, so this can run again before every save.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        throw RunError(dir + ": " + std::strerror(errno));
    }
    return dir;
}
}  // namespace

void checkRunLogWritable(const std::string& programDir) {
    const std::string dir = makeLogDirectory(programDir);
    probeWritableDirectory(dir, dir);
}

std::string saveRunLog(const std::string& programDir, const std::string& fileName,
                       const std::string& logText) {
    std::string dir = makeLogDirectory(programDir);
    std::string path = core::joinPath(dir, fileName);
    // Non-empty text gets a closing line break; empty text is written as it is.
    std::string text = logText.empty() ? logText : logText + "\r\n";
    writeWholeFile(path, toCp936Replacing(text));
    return path;
}

}  // namespace engine
