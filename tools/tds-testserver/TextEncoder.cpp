#include "tds-testserver/TextEncoder.h"

#include <cstdint>
#include <cstring>
#include <exception>

namespace tdsserver {
namespace {

// Eight bytes at a time: values are mostly short, but many.
bool isAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

constexpr std::uint16_t kNoCp936 = 0xFFFF;

}  // namespace

TextEncoder::TextEncoder()
    : cp936_("CP936", "UTF-8"), gb18030_("GB18030", "UTF-8"), utf16_("UTF-16LE", "UTF-8") {
    // glibc versions differ in which table holds the user-defined characters
    // A7 6E (U+E734) and AA BA (U+E019): what CP936 refuses is taken from
    // GB18030 when it comes out as a two-byte code; anything else becomes "?"
    // as on a server whose code page lacks the character.
    userDefined_ = [this](std::string_view character) {
        try {
            std::string bytes = gb18030_.convert(character);
            if (bytes.size() == 2) return bytes;
        } catch (const std::exception&) {
        }
        return std::string("?");
    };
}

bool TextEncoder::cp936Of(std::uint32_t codePoint, std::string_view utf8, std::uint16_t& code) {
    if (cp936Codes_.empty()) cp936Codes_.assign(0x10000, 0);
    code = cp936Codes_[codePoint];
    if (code == 0) {
        code = kNoCp936;
        try {
            cp936_.convertInto(utf8, oneCharacter_);
            const auto* b = reinterpret_cast<const unsigned char*>(oneCharacter_.data());
            if (oneCharacter_.size() == 1 && b[0] >= 0x80) code = b[0];
            if (oneCharacter_.size() == 2 && b[0] >= 0x81) code = (b[0] << 8) | b[1];
        } catch (const std::exception&) {
            // Refused: the whole value takes the long way, with its fallback.
        }
        cp936Codes_[codePoint] = code;
    }
    return code != kNoCp936;
}

// Plain ASCII is the same in code page 936 and widens by a zero byte in UTF-16:
// many values are, and they skip iconv. Other characters of two or three UTF-8
// bytes are looked up in a table filled from iconv's own answers; anything else
// (four bytes, bad input, a character the code page lacks) converts the whole
// value through iconv.
void TextEncoder::appendCp936(std::string& out, std::string_view utf8) {
    if (isAscii(utf8)) {
        out.append(utf8);
        return;
    }
    const std::size_t start = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::uint32_t codePoint = 0;
        std::size_t length = 0;
        if ((c & 0xE0) == 0xC0 && c >= 0xC2 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            codePoint = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
            length = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
                   (p[i + 2] & 0xC0) == 0x80) {
            codePoint = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            // Overlong forms and surrogates are not characters.
            if (codePoint >= 0x800 && (codePoint < 0xD800 || codePoint > 0xDFFF)) length = 3;
        }
        std::uint16_t code = 0;
        if (length == 0 || !cp936Of(codePoint, utf8.substr(i, length), code)) {
            out.resize(start);
            cp936_.appendTo(utf8, out, &userDefined_);
            return;
        }
        if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
        i += length;
    }
}

void TextEncoder::appendUtf16(std::string& out, std::string_view utf8) {
    if (isAscii(utf8)) {
        std::size_t at = out.size();
        out.resize(at + utf8.size() * 2, '\0');
        for (char c : utf8) {
            out[at] = c;
            at += 2;
        }
        return;
    }
    utf16_.appendTo(utf8, out);
}

}  // namespace tdsserver
