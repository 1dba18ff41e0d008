#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tds-testserver/Iconv.h"

namespace tdsserver {

// UTF-8 text in the two forms character data travels in to the client: code
// page 936 (char, varchar, text) and UTF-16LE (nchar, nvarchar, ntext). A
// character code page 936 lacks becomes "?", as on a server with that code page.
// One per session: it owns converters and a table of what iconv answered.
class TextEncoder {
public:
    TextEncoder();
    // The fallback for characters code page 936 refuses points at this object.
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    void appendCp936(std::string& out, std::string_view utf8);
    void appendUtf16(std::string& out, std::string_view utf8);

private:
    // The code page 936 bytes of one character of the Basic Multilingual Plane,
    // asked of iconv once: false for one it refuses.
    bool cp936Of(std::uint32_t codePoint, std::string_view utf8, std::uint16_t& code);

    Iconv cp936_;
    Iconv gb18030_;
    Iconv::Fallback userDefined_;
    Iconv utf16_;
    // By code point: 0 not asked yet, kNoCp936 refused, below 0x100 one byte,
    // else two bytes (lead byte high).
    std::vector<std::uint16_t> cp936Codes_;
    std::string oneCharacter_;
};

}  // namespace tdsserver
