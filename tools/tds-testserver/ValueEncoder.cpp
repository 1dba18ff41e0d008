/*
 * Turns PostgreSQL result values into the bytes a TDS row carries for each column. On the text
 * path, append calls appendValue, which parses the PostgreSQL text form for the column's TDS type
 * and writes a length-prefixed fixed form; character and binary data go through appendShort or
 * appendLong, which convert with the member text_ and patch the length in afterwards. On the
 * binary path, binaryReadable decides whether a whole result can be read in binary. appendBinary
 * then tries appendBinaryFast, and when that declines it prints the bytes as text through pgbinary
 * and takes the text path, so a refusal carries the same message either way. Both entry points cut
 * the row back to its starting size when a value fails, so no partial value stays behind.
 */
#include "tds-testserver/ValueEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tds-testserver/PgBinary.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {
namespace {

using u128 = unsigned __int128;

// Marked noreturn so that callers, such as the lambda in parseTimestamp, need no value after the
// call.
[[noreturn]] void refuse(int number, const std::string& message) {
    throw SqlError(number, message);
}

// The low `bytes` bytes of v, little-endian; in the common host order, copied as they are.
void putLe(std::string& out, std::uint64_t v, int bytes) {
    // Copying all eight bytes and appending only the first `bytes` of them keeps the low-order
    // bytes, because on a little-endian host those come first. The other branch lays the bytes out
    // the same way by shifting. `bytes` must be at most 8.
    char b[8];
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    }
    out.append(b, static_cast<std::size_t>(bytes));
}

// Writes v little-endian over out[at..at+bytes), a length reserved earlier.
void patchLe(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
    // Used once the data after a reserved length has been written, because only then is the length
    // known.
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

// The whole text must be one integer in int64 range. Trailing characters, an empty text or
// overflow all refuse with 245.
std::int64_t parseInteger(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        refuse(245, "conversion failed for integer value '" + std::string(text) + "'");
    return v;
}

// A decimal text as sign and magnitude scaled to `scale` fractional digits.
// Digits beyond the scale must be zero: the value must stay exact.
bool parseScaled(std::string_view text, int scale, u128& magnitude) {
    // Returns whether the value is negative and sets magnitude to the value times 10^scale. For
    // example, "-1.2" at scale 3 reads 12 with one fraction digit, is padded twice to 1200, and
    // returns true. A lone sign, a lone point, a second point or any other character refuses with
    // 245.
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    magnitude = 0;
    int fraction = -1;
    bool any = false;
    // Keeping magnitude under 2^126 / 10 before each step means magnitude * 10 + 9 cannot wrap the
    // 128-bit value; a longer number refuses with 8115.
    const u128 limit = u128(1) << 126;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9')
            refuse(245, "conversion failed for numeric value '" + std::string(text) + "'");
        any = true;
        // Digits beyond the scale are read but must be zeros: "1.250" fits scale 2, while "1.251"
        // refuses with 8115.
        if (fraction >= 0 && fraction >= scale) {
            if (c != '0')
                refuse(8115, "numeric value " + std::string(text) + " has more than " +
                                 std::to_string(scale) + " decimal places");
            continue;
        }
        if (magnitude >= limit / 10)
            refuse(8115, "arithmetic overflow converting " + std::string(text) + " to decimal");
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        if (fraction >= 0) ++fraction;
    }
    if (!any) refuse(245, "conversion failed for numeric value '" + std::string(text) + "'");
    for (int f = std::max(fraction, 0); f < scale; ++f) magnitude *= 10;
    // A negative zero such as "-0.00" is reported as not negative.
    return negative && magnitude != 0;
}

// 10^n for n up to 38, worked out once: every decimal value is checked against one.
u128 power10(int n) {
    // Indexed by a column's precision, so the precision must lie in 0..38.
    static const auto table = [] {
        std::array<u128, 39> powers{};
        powers[0] = 1;
        for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
        return powers;
    }();
    return table[static_cast<std::size_t>(n)];
}

// Days since 1900-01-01 of a proleptic Gregorian date.
std::int64_t daysSince1900(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year. Trace for 1900-01-01: y
    // becomes 1899, era 4, yoe 299, doy 306 and doe 109513; then 4 * 146097 + 109513 - 719468 is
    // -25567, and subtracting -25567 gives 0.
    y -= m <= 2;
    // Rounds the era down, not toward zero, for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 - (-25567);
}

struct Timestamp {
    std::int64_t days = 0;
    std::int64_t microseconds = 0;  // since midnight
};

// "YYYY-MM-DD[ HH:MM:SS[.ffffff]][+zz]" as PostgreSQL prints date and timestamp.
Timestamp parseTimestamp(std::string_view text) {
    // Throws with 241; its Timestamp return type is there only so that `return bad();` compiles.
    auto bad = [&]() -> Timestamp {
        refuse(241, "conversion failed for date/time value '" + std::string(text) + "'");
    };
    // The text needs at least YYYY-MM-DD with the dashes in place. Any BC date is refused, and a
    // year of five or more digits fails the dash check.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        text.find("BC") != std::string_view::npos)
        return bad();
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = at; k < at + n; ++k) {
            // Each digit is checked, and a position past the end counts as bad, so a short field
            // refuses instead of reading out of bounds.
            if (k >= text.size() || text[k] < '0' || text[k] > '9') bad();
            v = v * 10 + (text[k] - '0');
        }
        return v;
    };
    Timestamp ts;
    ts.days = daysSince1900(number(0, 4), number(5, 2), number(8, 2));
    // The time part is read only when there is a space at position 10 and at least 19 characters.
    // Anything after the seconds and fraction, such as a "+zz" offset, is ignored.
    if (text.size() >= 19 && text[10] == ' ') {
        ts.microseconds = ((number(11, 2) * 60LL + number(14, 2)) * 60 + number(17, 2)) * 1000000LL;
        if (text.size() > 20 && text[19] == '.') {
            std::int64_t scale = 100000;
            // Up to six fraction digits are taken as microseconds: ".5" adds 500000, and a seventh
            // digit ends the loop because scale has reached 0.
            for (std::size_t k = 20;
                 k < text.size() && text[k] >= '0' && text[k] <= '9' && scale > 0; ++k) {
                ts.microseconds += (text[k] - '0') * scale;
                scale /= 10;
            }
        }
    }
    return ts;
}

// Returns -1 for a character that is not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendBytea(std::string& out, std::string_view text) {
    // Accepts only the "\x" hex form with an even length; for example, "\x0aff" becomes the bytes
    // 0A FF. out grows by (size - 2) / 2 bytes up front, and each pair is written in place.
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0)
        refuse(50000, "unexpected bytea text form");
    std::size_t at = out.size();
    out.resize(at + text.size() / 2 - 1);
    for (std::size_t i = 2; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) refuse(50000, "unexpected bytea text form");
        out[at++] = static_cast<char>(hi << 4 | lo);
    }
}

// The fixed-size forms. Those that return bool write nothing and return
// false for a value the column cannot hold.
bool putInteger(std::string& out, const ColumnPlan& column, std::int64_t v) {
    // Size 1 takes 0..255. Sizes 2 and 4 take the signed range of their bits, for example
    // -32768..32767 for size 2. Size 8 takes every int64. A value out of range writes nothing;
    // otherwise a length byte is written, then the low size bytes.
    const int bits = column.size * 8;
    if (column.size == 1 ? (v < 0 || v > 255)
                         : bits < 64 && (v < -(std::int64_t(1) << (bits - 1)) ||
                                         v >= (std::int64_t(1) << (bits - 1))))
        return false;
    out.push_back(static_cast<char>(column.size));
    putLe(out, static_cast<std::uint64_t>(v), column.size);
    return true;
}

void putFloat(std::string& out, const ColumnPlan& column, double v) {
    out.push_back(static_cast<char>(column.size));
    if (column.size == 4) {
        // A 4-byte column narrows the double to float first.
        const float f = static_cast<float>(v);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putLe(out, bits, 4);
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        putLe(out, bits, 8);
    }
}

bool putDecimal(std::string& out, const ColumnPlan& column, bool negative, u128 magnitude) {
    // The magnitude must have no more digits than the precision: precision 5 takes up to 99999
    // scaled units. The column size counts the sign byte, which is 1 for positive and 0 for
    // negative.
    if (magnitude >= power10(column.precision)) return false;
    out.push_back(static_cast<char>(column.size));
    out.push_back(negative ? 0 : 1);
    const auto low = static_cast<std::uint64_t>(magnitude);
    // Sizes up to 9 hold the magnitude in its low 64 bits, written in size - 1 bytes. Larger sizes
    // add the high bits in the remaining size - 9 bytes.
    if (column.size <= 9) {
        putLe(out, low, column.size - 1);
    } else {
        putLe(out, low, 8);
        putLe(out, static_cast<std::uint64_t>(magnitude >> 64), column.size - 9);
    }
    return true;
}

bool putMoney(std::string& out, const ColumnPlan& column, bool negative, u128 magnitude) {
    // The magnitude is in ten-thousandths. The negative side may reach exactly 2^31 or 2^63 units
    // and the positive side one less, as two's complement allows.
    const u128 limit = column.size == 4 ? (u128(1) << 31) : (u128(1) << 63);
    if (magnitude > limit || (magnitude == limit && !negative)) return false;
    // Negating magnitude - 1 and then subtracting 1 reaches the lowest int64 without overflowing
    // along the way.
    const std::int64_t v = negative ? -static_cast<std::int64_t>(magnitude - 1) - 1
                                    : static_cast<std::int64_t>(magnitude);
    out.push_back(static_cast<char>(column.size));
    if (column.size == 4) {
        putLe(out, static_cast<std::uint32_t>(v), 4);
    } else {
        // money goes out as its high dword first, then its low dword.
        putLe(out, static_cast<std::uint64_t>(v) >> 32, 4);
        putLe(out, static_cast<std::uint64_t>(v) & 0xFFFFFFFFu, 4);
    }
    return true;
}

bool putDateTime(std::string& out, const ColumnPlan& column, Timestamp ts) {
    if (column.size == 8) {
        // The time of day becomes ticks of 1/300 second, rounded to the nearest tick: 5000
        // microseconds gives (15000 + 5000) / 10000 = 2 ticks. Rounding past the last tick of a
        // day carries into the next day.
        std::int64_t ticks = (ts.microseconds * 3 + 5000) / 10000;
        if (ticks >= 300LL * 86400) {
            ticks = 0;
            ++ts.days;
        }
        // The day range is checked after the carry, so a value rounded into a day beyond the range
        // is refused.
        if (ts.days < -53690 || ts.days > 2958463) return false;
        out.push_back(8);
        putLe(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(ts.days)), 4);
        putLe(out, static_cast<std::uint64_t>(ticks), 4);
    } else {
        // Rounds to the nearest minute: 23:59:30 gives 1440, which carries to minute 0 of the next
        // day.
        std::int64_t minutes = (ts.microseconds + 30000000) / 60000000;
        if (minutes >= 1440) {
            minutes = 0;
            ++ts.days;
        }
        // Days and minutes each go in two unsigned bytes, so days must lie in 0..65535.
        if (ts.days < 0 || ts.days > 65535) return false;
        out.push_back(4);
        putLe(out, static_cast<std::uint64_t>(ts.days), 2);
        putLe(out, static_cast<std::uint64_t>(minutes), 2);
    }
    return true;
}

void putGuid(std::string& out, const unsigned char (&b)[16]) {
    // The first three groups go out little-endian.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // The first of the 17 bytes is the length 16; the rest are b permuted by order.
    char bytes[17] = {16};
    for (int i = 0; i < 16; ++i) bytes[1 + i] = static_cast<char>(b[order[i]]);
    out.append(bytes, 17);
}

void refuseTruncation(const ColumnPlan& column) {
    refuse(8152, "String or binary data would be truncated: column " + column.name +
                     " holds at most " + std::to_string(column.maxLength) + " bytes.");
}

}  // namespace

// A value of at most maxLength bytes after a two-byte length, converted in place.
void ValueEncoder::appendShort(std::string& out, const ColumnPlan& column, std::string_view text,
                               bool raw) {
    // The length is reserved before conversion and checked after it, so maxLength counts encoded
    // bytes: five non-ASCII characters take ten bytes as UTF-16. A refusal leaves the partial
    // bytes in place; the public entry points cut them off.
    const std::size_t at = out.size();
    out.append(2, '\0');
    appendData(out, column.type, text, raw);
    const std::size_t length = out.size() - at - 2;
    if (length > column.maxLength) refuseTruncation(column);
    patchLe(out, at, length, 2);
}

// Text, ntext and image values: a dummy text pointer and timestamp, then the data.
void ValueEncoder::appendLong(std::string& out, TdsType type, std::string_view text, bool raw) {
    // A text pointer of length 16, filled with 0x01 bytes, and eight zero bytes of timestamp come
    // before the 4-byte data length, which is patched once the data is written.
    out.push_back(16);
    out.append(16, '\x01');
    out.append(8, '\x00');
    const std::size_t at = out.size();
    out.append(4, '\0');
    appendData(out, type, text, raw);
    patchLe(out, at, out.size() - at - 4, 4);
}

// raw marks binary bytes that are already decoded; otherwise binary columns arrive as bytea text.
// Every type not named here is converted to code page 936.
void ValueEncoder::appendData(std::string& out, TdsType type, std::string_view text, bool raw) {
    switch (type) {
        case TdsType::NVarChar:
        case TdsType::NChar:
        case TdsType::NText:
            text_.appendUtf16(out, text);
            break;
        case TdsType::BigVarBinary:
        case TdsType::Image:
            if (raw)
                out.append(text);
            else
                appendBytea(out, text);
            break;
        default:
            text_.appendCp936(out, text);
    }
}

// The types with a two-byte length mark null with 0xFFFF. Every other type, text, ntext and image
// among them, writes a single zero byte.
void ValueEncoder::appendNull(std::string& out, const ColumnPlan& column) const {
    switch (column.type) {
        case TdsType::BigVarChar:
        case TdsType::BigChar:
        case TdsType::NVarChar:
        case TdsType::NChar:
        case TdsType::BigVarBinary:
            out.append("\xFF\xFF", 2);
            break;
        default:
            out.push_back(0);
    }
}

// On any exception the row is cut back to where this value began, so a refused value leaves no
// partial bytes, and the exception still reaches the caller.
void ValueEncoder::append(std::string& row, const ColumnPlan& column, std::string_view text) {
    const std::size_t start = row.size();
    try {
        appendValue(row, column, text);
    } catch (...) {
        row.resize(start);
        throw;
    }
}

void ValueEncoder::appendValue(std::string& out, const ColumnPlan& column, std::string_view text) {
    switch (column.type) {
        case TdsType::IntN:
            if (!putInteger(out, column, parseInteger(text)))
                refuse(8115, "arithmetic overflow for value " + std::string(text));
            break;
        case TdsType::BitN:
            out.push_back(1);
            // PostgreSQL prints true as "t"; any other text counts as false.
            out.push_back(text == "t" ? 1 : 0);
            break;
        case TdsType::FltN:
            // strtod stops at the first character it cannot read and does not refuse the value.
            putFloat(out, column, std::strtod(std::string(text).c_str(), nullptr));
            break;
        case TdsType::DecimalN: {
            u128 magnitude;
            const bool negative = parseScaled(text, column.scale, magnitude);
            if (!putDecimal(out, column, negative, magnitude))
                refuse(8115, "value " + std::string(text) + " does not fit decimal(" +
                                 std::to_string(column.precision) + "," +
                                 std::to_string(column.scale) + ")");
            break;
        }
        case TdsType::MoneyN: {
            u128 magnitude;
            // Money always uses four decimal places, whatever the column's scale.
            const bool negative = parseScaled(text, 4, magnitude);
            if (!putMoney(out, column, negative, magnitude))
                refuse(8115, "value " + std::string(text) + " does not fit money");
            break;
        }
        case TdsType::DateTimeN:
            if (!putDateTime(out, column, parseTimestamp(text)))
                refuse(242, "date/time value " + std::string(text) +
                                (column.size == 8 ? " is out of range"
                                                  : " is out of range for smalldatetime"));
            break;
        case TdsType::Guid: {
            // Dashes are dropped wherever they stand, and what remains must be 32 characters.
            std::string hex;
            for (char c : text)
                if (c != '-') hex.push_back(c);
            if (hex.size() != 32)
                refuse(8169, "conversion failed for uniqueidentifier '" + std::string(text) + "'");
            unsigned char b[16];
            for (int i = 0; i < 16; ++i)
                b[i] = static_cast<unsigned char>(hexDigit(hex[2 * i]) << 4 |
                                                  hexDigit(hex[2 * i + 1]));
            putGuid(out, b);
            break;
        }
        case TdsType::BigVarChar:
        case TdsType::BigChar:
        case TdsType::NVarChar:
        case TdsType::NChar:
        case TdsType::BigVarBinary:
            appendShort(out, column, text, false);
            break;
        case TdsType::Text:
        case TdsType::NText:
        case TdsType::Image:
            appendLong(out, column.type, text, false);
            break;
    }
}

// True only for a non-empty column list in which pgbinary can read every column's type; a single
// unreadable column keeps the whole result as text.
bool ValueEncoder::binaryReadable(const std::vector<ColumnPlan>& columns) noexcept {
    // float4 stays text: its text form is read through a double, which a
    // binary read could not be trusted to repeat to the last bit.
    return !columns.empty() && std::all_of(columns.begin(), columns.end(), [](const ColumnPlan& c) {
        return pgbinary::readable(c.pgType);
    });
}

void ValueEncoder::appendBinary(std::string& row, const ColumnPlan& column,
                                std::string_view bytes) {
    const std::size_t start = row.size();
    try {
        // The fast way writes nothing and returns false for a value it will not take. The text
        // built from the bytes then goes through appendValue, so any refusal matches what the text
        // way says.
        if (appendBinaryFast(row, column, bytes)) return;
        // Values out of the common range: their text form, which the text
        // way refuses with the same words as ever.
        switch (column.pgType) {
            case pgbinary::oid::Numeric:
                appendValue(row, column, pgbinary::numericText(bytes));
                break;
            case pgbinary::oid::Timestamp:
                appendValue(row, column, pgbinary::timestampText(pgbinary::integer(bytes, false)));
                break;
            case pgbinary::oid::Date:
                appendValue(
                    row, column,
                    pgbinary::dateText(static_cast<std::int32_t>(pgbinary::integer(bytes, false))));
                break;
            default:
                // Other types, the integer ones among them, are read as an integer and printed in
                // decimal, with the flag set only for Oid.
                appendValue(
                    row, column,
                    std::to_string(pgbinary::integer(bytes, column.pgType == pgbinary::oid::Oid)));
        }
    } catch (...) {
        row.resize(start);
        throw;
    }
}

bool ValueEncoder::appendBinaryFast(std::string& out, const ColumnPlan& column,
                                    std::string_view bytes) {
    namespace oid = pgbinary::oid;
    // Day is one day in microseconds. Days1900To2000 moves the day count from PostgreSQL's binary
    // epoch, 2000-01-01, to 1900-01-01.
    constexpr std::int64_t Day = 86400000000LL, Days1900To2000 = 36524;
    switch (column.pgType) {
        case oid::Int2:
        case oid::Int4:
        case oid::Int8:
        case oid::Oid:
            // Integers bound for a column that is not an integer column take the text way.
            if (column.type != TdsType::IntN) return false;
            return putInteger(out, column, pgbinary::integer(bytes, column.pgType == oid::Oid));
        case oid::Bool:
            out.push_back(1);
            // Only the single byte 0x01 counts as true.
            out.push_back(bytes == std::string_view("\x01", 1) ? 1 : 0);
            return true;
        case oid::Float8: {
            std::uint64_t bits = static_cast<std::uint64_t>(pgbinary::integer(bytes, true));
            double v;
            std::memcpy(&v, &bits, 8);
            // Every NaN prints as "NaN", which reads back as the one quiet NaN.
            putFloat(out, column, std::isnan(v) ? std::strtod("NaN", nullptr) : v);
            return true;
        }
        case oid::Numeric: {
            u128 magnitude;
            bool negative;
            // A money column is read at four places, as the text way reads money.
            const int scale = column.type == TdsType::MoneyN ? 4 : column.scale;
            // When the numeric does not fit at this scale, the text way refuses it.
            if (!pgbinary::scaledNumeric(bytes, scale, magnitude, negative)) return false;
            return column.type == TdsType::MoneyN ? putMoney(out, column, negative, magnitude)
                                                  : putDecimal(out, column, negative, magnitude);
        }
        case oid::Timestamp:
        case oid::Date: {
            const std::int64_t v = pgbinary::integer(bytes, false);
            // Dates far enough out to overflow as microseconds are out of range anyway.
            if (column.pgType == oid::Date && (v < -4000000 || v > 4000000)) return false;
            const std::int64_t micros = column.pgType == oid::Date ? v * Day : v;
            Timestamp ts;
            // This is floor division. One microsecond before 2000-01-01 gives -1 / Day = 0, less 1
            // for the negative remainder, so the result is day 36523 with microseconds Day - 1.
            ts.days = micros / Day - (micros % Day < 0) + Days1900To2000;
            ts.microseconds = micros - (ts.days - Days1900To2000) * Day;
            // The range the column holds even after rounding up a day; the
            // rest (infinities and BC among them) goes the text way.
            const bool common = column.size == 8 ? ts.days >= -53690 && ts.days < 2958463
                                                 : ts.days >= 0 && ts.days < 65535;
            return common && putDateTime(out, column, ts);
        }
        case oid::Uuid: {
            // The binary uuid is its 16 bytes in textual order, so putGuid reorders them exactly
            // as it does parsed hex.
            if (bytes.size() != 16) return false;
            unsigned char b[16];
            std::memcpy(b, bytes.data(), 16);
            putGuid(out, b);
            return true;
        }
        case oid::Bytea:
            // The bytes go out unchanged, with no bytea decoding.
            if (column.type == TdsType::Image)
                appendLong(out, column.type, bytes, true);
            else
                appendShort(out, column, bytes, true);
            return true;
        default:
            // Text types: the binary form is the text itself.
            appendValue(out, column, bytes);
            return true;
    }
}

}  // namespace tdsserver
