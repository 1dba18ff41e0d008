#include "LoadTableList.h"

#include <stdexcept>
#include <string_view>

#include "core/Cp936.h"
#include "core/Iconv.h"
#include "core/RegularFile.h"
#include "core/TextError.h"
#include "core/TextRules.h"

namespace app {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot read file \"" + path + "\". " + reason);
}

// Windows editors save "Unicode" as UTF-16 with a byte-order mark.
std::string fromUtf16(const std::string& path, std::string_view bytes, const char* encoding) {
    core::Iconv convert("UTF-8", encoding);
    std::string text;
    size_t consumed = 0;
    if (convert.convert(bytes, text, consumed) != core::Iconv::Outcome::Done)
        refuse(path, std::string("It is not valid ") + encoding + " text.");
    return text;
}

std::string decode(const std::string& path, const std::string& raw) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    std::string_view bytes = raw;
    // Left in, a byte-order mark would glue itself to the first name, and that
    // table would be copied after all.
    if (bytes.starts_with(kUtf8Mark)) return std::string(bytes.substr(kUtf8Mark.size()));
    if (bytes.starts_with("\xFF\xFE")) return fromUtf16(path, bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF")) return fromUtf16(path, bytes.substr(2), "UTF-16BE");
    try {
        return core::fromCp936(bytes);
    } catch (const core::TextError&) {
        refuse(path, "It is not text in code page 936 or UTF-8 with a byte-order mark.");
    }
}

}  // namespace

std::vector<std::string> loadTableList(const std::string& path) {
    std::string raw;
    std::string reason;
    if (!core::readRegularFile(path, raw, reason)) {
        throw std::runtime_error("Cannot open file \"" + path + "\". " + reason);
    }
    const std::string text = decode(path, raw);
    // Table names hold no control characters: a file that does is no list of names.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F)
            refuse(path, "It holds control characters: it is no list of table names.");
    }

    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        // Blanks around a name are no part of it: kept, the name would skip nothing.
        lines.push_back(core::trimBlanks(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    return lines;
}

}  // namespace app
