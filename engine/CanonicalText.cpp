/*
 * Rewrites value text into one spelling per type, so that the copy check finds equal text whenever
 * the values are equal. Decimal and money text lose padding, signs of zero and redundant zeros,
 * date-times lose a zone offset, surplus fraction digits and a bare midnight, and bytea hex text
 * becomes its bytes. A function taking `out` writes there and returns a view of it, so the view
 * lasts only until `out` changes.
 */
#include "CanonicalText.h"

#include <algorithm>

#include "db/ValueText.h"

namespace engine {

namespace {

// A character that is no digit counts as 0.
int hexDigit(char c) { return std::max(0, db::hexDigitValue(c)); }

}  // namespace

std::string_view canonicalDecimal(std::string_view text, std::string& out) {
    // Only blanks are trimmed and no character is checked to be a digit. Example "-000.500": the
    // sign is taken off, whole "000" becomes empty and fraction "500" becomes "5", giving "-0.5".
    out.clear();
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // A negative zero such as "-0.00" has both parts empty here, so it prints as "0" with no sign.
    if (negative && !(whole.empty() && fraction.empty())) out += '-';
    if (whole.empty()) out += '0';
    out.append(whole);
    if (!fraction.empty()) {
        out += '.';
        out.append(fraction);
    }
    return out;
}

// Any '-' or '(' anywhere marks the amount negative, and every character other than a digit or '.'
// is dropped. Example "($1,234.50)" gives "-1234.50", which canonicalDecimal turns into "-1234.5".
std::string_view canonicalMoney(std::string_view text, std::string& out) {
    std::string digits;
    if (text.find('-') != std::string_view::npos || text.find('(') != std::string_view::npos)
        digits += '-';
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.') digits += c;
    }
    return canonicalDecimal(digits, out);
}

std::string_view canonicalDateTime(std::string_view text, bool zoned, std::string& out) {
    if (zoned) {
        size_t sign = text.find_last_of("+-");
        // Requiring position 8 or later keeps the date's own hyphens, at positions 4 and 7, from
        // being taken for an offset sign.
        if (sign != std::string_view::npos && sign >= 8) text = text.substr(0, sign);
    }
    out.clear();
    size_t point = text.find('.');
    if (point == std::string_view::npos) {
        out.assign(text);
    } else {
        size_t end = point + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // The server keeps microseconds.
        size_t last = end - point - 1 > 6 ? point + 7 : end;
        while (last > point + 1 && text[last - 1] == '0') --last;
        // A fraction of zeros alone drops the point too: "12:00:00.000" becomes "12:00:00".
        if (last == point + 1) last = point;
        out.append(text.substr(0, last));
        out.append(text.substr(end));
    }
    // Only text of exactly 19 characters ending in " 00:00:00" is cut back to its date.
    if (out.size() == 19 && out.compare(10, 9, " 00:00:00") == 0) out.resize(10);
    return out;
}

std::string_view rightTrimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Only ASCII letters are lowered, and bytes from 0x80 up are left alone, so UTF-8 text keeps its
// other characters.
std::string_view canonicalLowered(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view byteaBytes(std::string_view text, std::string& out) {
    // Text without the prefix is returned as it is, and `out` is not touched.
    if (!text.starts_with("\\x")) return text;
    out.clear();
    // Digits are taken in pairs after "\x". A lone last character is ignored, and a non-hex
    // character counts as 0.
    for (size_t i = 2; i + 1 < text.size(); i += 2)
        out += static_cast<char>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
    return out;
}

}  // namespace engine
