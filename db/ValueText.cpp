/*
 * Text helpers for values: trimming, parsing integers and floats, and appending numbers,
 * zero-padded numbers and hex to a string. The parsers return an empty optional instead of
 * throwing. They accept input only when it is consumed entirely once blanks are trimmed. The
 * append functions add to the end of `out` and keep what it already holds.
 */
#include "ValueText.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace db {

namespace {

// Removes space, tab, newline, carriage return, form feed and vertical tab from both ends; any
// other byte, a multi-byte space included, stays.
std::string_view trimBlanks(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

void appendFloatText(double v, std::string& out) {
    // NaN and the infinities get fixed words because to_chars would spell them as "nan" and "inf".
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back to the same double, so 0.1
    // gives "0.1"; 32 bytes hold any such text.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

std::optional<int64_t> parseIntegerText(std::string_view text) {
    std::string_view s = trimBlanks(text);
    // from_chars rejects a leading '+', so one is dropped here; a second one, as in "++5", is
    // refused.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    int64_t v = 0;
    auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    // Out-of-range values such as "99999999999999999999" and trailing characters as in "12x" give
    // nothing.
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parseFloatText(std::string_view text) {
    std::string_view s = trimBlanks(text);
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // Compares the whole remaining body case-insensitively, so "INF" and "-Infinity" match but
    // "infinite" does not.
    auto is = [&](const char* word) {
        return body.size() == strlen(word) && strncasecmp(body.data(), word, body.size()) == 0;
    };
    // A sign before nan is accepted and ignored.
    if (is("nan")) return std::nan("");
    if (is("infinity") || is("inf")) return negative ? -HUGE_VAL : HUGE_VAL;
    // The sign was only inspected in body, not removed from s: a '+' must still be dropped for
    // from_chars, while a '-' is left for it to parse.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

void appendDigits(int64_t value, std::string& out) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendPadded(int value, int width, std::string& out) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // Zeros go in front until the digits reach `width`, so appendPadded(7, 3) gives "007"; wider
    // values are kept whole.
    for (int n = static_cast<int>(end - digits); n < width; ++n) out += '0';
    out.append(digits, end);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is not a hex digit.
    return -1;
}

void appendHex(std::string_view bytes, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    size_t at = out.size();
    // The string grows once and is then filled in place. Each byte gives its high nibble first, in
    // lower case, so 0xAB gives "ab".
    out.resize(at + bytes.size() * 2);
    for (unsigned char c : bytes) {
        out[at++] = digits[c >> 4];
        out[at++] = digits[c & 15];
    }
}

}  // namespace db
