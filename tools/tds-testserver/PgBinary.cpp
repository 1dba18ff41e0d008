/*
 * Decodes PostgreSQL's binary wire values for integers, numerics, dates and timestamps, and
 * renders the values that need text the way the server prints them. readable decides which column
 * types may be fetched in binary at all. integer, scaledNumeric and numericText read raw value
 * bytes. dateText and timestampText turn day or microsecond counts into calendar text through
 * civilFromDays. Every byte read goes through bigEndian, so a short or oddly sized value ends in
 * SqlError 50000 from malformed.
 */
#include "tds-testserver/PgBinary.h"

#include <cstdio>
#include <limits>

#include "tds-testserver/TdsError.h"

namespace tdsserver::pgbinary {
namespace {

// Every short or wrongly sized input ends here, so a bad value fails the statement with error
// 50000 instead of producing a wrong cell.
[[noreturn]] void malformed() { throw SqlError(50000, "unexpected binary value from PostgreSQL"); }

// Reads n bytes at offset at as an unsigned number, most significant byte first; bytes 01 02 give
// 258. A read past the end throws.
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t n) {
    if (at + n > bytes.size()) malformed();
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The header of a binary numeric: digit count, weight (of the first base-10000
// digit), sign and display scale.
struct NumericHeader {
    int digits, weight, sign, dscale;
};
constexpr int NumericNegative = 0x4000, NumericNaN = 0xC000, NumericPlusInf = 0xD000,
              NumericMinusInf = 0xF000;

// weight is sign-extended from 16 bits because it is negative for values below 1. The total length
// must be exactly the 8-byte header plus two bytes per digit.
NumericHeader numericHeader(std::string_view bytes) {
    NumericHeader h{
        static_cast<int>(bigEndian(bytes, 0, 2)), static_cast<std::int16_t>(bigEndian(bytes, 2, 2)),
        static_cast<int>(bigEndian(bytes, 4, 2)), static_cast<int>(bigEndian(bytes, 6, 2))};
    if (bytes.size() != 8 + 2 * static_cast<std::size_t>(h.digits)) malformed();
    return h;
}

// Digits past the stored count read as 0, which lets the scaling and text code walk past trailing
// zero groups that are not stored.
int numericDigit(std::string_view bytes, const NumericHeader& h, int i) {
    return i < h.digits ? static_cast<int>(bigEndian(bytes, 8 + 2 * i, 2)) : 0;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Proleptic Gregorian date of a day count since 2000-01-01 (year 0 is 1 BC).
Civil civilFromDays(std::int64_t days) {
    // Worked case: days 0 gives z 730425 and era 4, so doe is 146037, yoe 399 and doy 306. Then mp
    // is 10, d is 1 and m is 1, and the year is 399 + 1600 + 1 = 2000, which is 2000-01-01.
    const std::int64_t z = days + 10957 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Years at or below 0 print as 1 - year, so year 0 prints 0001 and year -1 prints 0002. The
// callers add the BC suffix.
std::string civilText(const Civil& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u",
                  static_cast<long long>(c.year > 0 ? c.year : 1 - c.year), c.month, c.day);
    return text;
}

// Rounds toward minus infinity: floorDiv(-1, Day) is -1, so the time left over stays in [0, Day).
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0)); }

}  // namespace

// Types outside this list must be fetched as text, because no reader here handles their binary
// form.
bool readable(unsigned typeOid) noexcept {
    switch (typeOid) {
        case oid::Bool:
        case oid::Bytea:
        case oid::Name:
        case oid::Int8:
        case oid::Int2:
        case oid::Int4:
        case oid::Text:
        case oid::Oid:
        case oid::Float8:
        case oid::BpChar:
        case oid::VarChar:
        case oid::Date:
        case oid::Timestamp:
        case oid::Numeric:
        case oid::Uuid:
            return true;
        default:
            return false;
    }
}

std::int64_t integer(std::string_view bytes, bool isUnsigned) {
    const std::size_t n = bytes.size();
    if (n != 2 && n != 4 && n != 8) malformed();
    const std::uint64_t raw = bigEndian(bytes, 0, n);
    // 8-byte values and unsigned values need no sign handling. For 2 or 4 bytes, the XOR and
    // subtract on the top bit sign-extends: 0xFFFF gives 0x7FFF - 0x8000 = -1.
    if (isUnsigned || n == 8) return static_cast<std::int64_t>(raw);
    const std::uint64_t sign = std::uint64_t(1) << (8 * n - 1);
    return static_cast<std::int64_t>((raw ^ sign) - sign);
}

bool scaledNumeric(std::string_view bytes, int scale, unsigned __int128& magnitude,
                   bool& negative) {
    const NumericHeader h = numericHeader(bytes);
    if ((h.sign != 0 && h.sign != NumericNegative) || h.dscale > scale) return false;
    if (4 * (h.weight + 1) + scale > 32) return false;
    magnitude = 0;
    // For 12.5 at scale 2 (weight 0, digits 12 and 5000, dscale 1), magnitude becomes 125000. The
    // exponent is 4*(0-2+1)+2 = -2, so two divisions leave 1250, which is 12.50.
    for (int i = 0; i < h.digits; ++i) magnitude = magnitude * 10000 + numericDigit(bytes, h, i);
    // The last digit counts 10000^(weight - digits + 1); as a power of ten
    // against the scale, that is never finer than dscale allows.
    int exponent = 4 * (h.weight - h.digits + 1) + scale;
    for (; exponent > 0; --exponent) magnitude *= 10;
    for (; exponent < 0; ++exponent) magnitude /= 10;
    // A zero magnitude is never marked negative, so a negative zero comes out unsigned.
    negative = h.sign == NumericNegative && magnitude != 0;
    return true;
}

std::string numericText(std::string_view bytes) {
    const NumericHeader h = numericHeader(bytes);
    if (h.sign == NumericNaN) return "NaN";
    if (h.sign == NumericPlusInf) return "Infinity";
    if (h.sign == NumericMinusInf) return "-Infinity";
    std::string text = h.sign == NumericNegative ? "-" : "";
    // With no digit group at or above the units position, the integer part is a single 0.
    if (h.weight < 0) {
        text += '0';
    } else {
        for (int i = 0; i <= h.weight; ++i) {
            const std::string group = std::to_string(numericDigit(bytes, h, i));
            // Only the leading group prints unpadded; each later group gets four digits, so groups
            // 1 and 23 at weight 1 give 10023.
            text += i == 0 ? group : std::string(4 - group.size(), '0') + group;
        }
    }
    if (h.dscale > 0) {
        text += '.';
        // Exactly dscale fractional digits are written, taken from the groups after the weight and
        // cut inside the last group. Group 5000 with dscale 1 gives .5.
        for (int i = h.weight + 1, written = 0; written < h.dscale; ++i) {
            const std::string group = std::to_string(numericDigit(bytes, h, i));
            const std::string padded = std::string(4 - group.size(), '0') + group;
            for (char c : padded)
                if (written++ < h.dscale) text += c;
        }
    }
    return text;
}

std::string timestampText(std::int64_t microseconds) {
    if (microseconds == std::numeric_limits<std::int64_t>::max()) return "infinity";
    if (microseconds == std::numeric_limits<std::int64_t>::min()) return "-infinity";
    constexpr std::int64_t Day = 86400000000LL;
    // Splitting with floor division keeps time non-negative: -1 microsecond becomes day -1 at
    // 23:59:59.999999.
    const std::int64_t days = floorDiv(microseconds, Day);
    const std::int64_t time = microseconds - days * Day;
    const Civil c = civilFromDays(days);
    char clock[32];
    std::snprintf(
        clock, sizeof clock, " %02lld:%02lld:%02lld", static_cast<long long>(time / 3600000000LL),
        static_cast<long long>(time / 60000000 % 60), static_cast<long long>(time / 1000000 % 60));
    std::string text = civilText(c) + clock;
    if (const std::int64_t fraction = time % 1000000; fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction));
        std::string f = digits;
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    // Years at or below 0 are the BC years that civilText already printed as positive numbers.
    return c.year > 0 ? text : text + " BC";
}

std::string dateText(std::int32_t days) {
    if (days == std::numeric_limits<std::int32_t>::max()) return "infinity";
    if (days == std::numeric_limits<std::int32_t>::min()) return "-infinity";
    const Civil c = civilFromDays(days);
    return c.year > 0 ? civilText(c) : civilText(c) + " BC";
}

}  // namespace tdsserver::pgbinary
