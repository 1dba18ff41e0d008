/*
 * Reads and writes PostgreSQL binary COPY data: appendBinaryField encodes cast values as fields,
 * binaryFieldText and binaryNumericDecimal turn fetched fields into text, and BinaryCopyReader
 * splits incoming COPY TO messages into rows. Writers append big-endian integers to a CopyBuffer
 * that grows by doubling, and readers use getBig on bytes of any alignment. Dates go through
 * Julian-day arithmetic with 2000-01-01 as day 0, and timestamps count microseconds from it. An
 * encoder either writes a whole field or returns false so the caller can send text, and a writer
 * emits the header, then appendBinaryTupleStart and the fields of each row, then the trailer.
 */
#include "CopyBinary.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DbError.h"
#include "PgType.h"
#include "ValueText.h"

namespace db {

namespace {

// sizeof includes the terminating zero, so the signature compared and written is 11 bytes; with
// the 4-byte flags and 4-byte extension length the fixed header is 19 bytes.
constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and its terminating zero byte
constexpr size_t kHeaderSize = 11 + 4 + 4;

// Days from the Julian day 0 to 2000-01-01, the server's epoch.
constexpr int kEpochJulianDay = 2451545;
// Being int64, it keeps days * kMicrosPerDay from overflowing int.
constexpr int64_t kMicrosPerDay = INT64_C(86400000000);

constexpr uint16_t kNumericPositive = 0x0000;
constexpr uint16_t kNumericNegative = 0x4000;
constexpr uint16_t kNumericNaN = 0xC000;
constexpr uint16_t kNumericPlusInfinity = 0xD000;
constexpr uint16_t kNumericMinusInfinity = 0xF000;
// Digits of a numeric beyond which its text is sent instead (the server's own
// limit is 131072 before the point).
constexpr size_t kMaxNumericDigits = 4000;

template <typename T>
void putBig(T value, char* p) {
    using U = std::make_unsigned_t<T>;
    // Casting to the unsigned type first makes the shifts and byte swaps well defined for negative
    // values such as the -1 NULL length.
    U bits = static_cast<U>(value);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(T) == 8) {
            bits = __builtin_bswap64(bits);
        } else if constexpr (sizeof(T) == 4) {
            bits = __builtin_bswap32(bits);
        } else if constexpr (sizeof(T) == 2) {
            bits = __builtin_bswap16(bits);
        }
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (size_t i = 0; i < sizeof(T); ++i)
            p[i] = static_cast<char>(bits >> (8 * (sizeof(T) - 1 - i)));
    }
}

template <typename T>
void putBig(T value, CopyBuffer& out) {
    // Writes into the bytes extend adds at the end of out.
    putBig(value, out.extend(sizeof(T)));
}

// A field of a fixed size: its length, then the value.
template <typename T>
void putField(T value, CopyBuffer& out) {
    // One extend covers both parts: the length word, then the value at p + 4, so an int16 field is
    // 00 00 00 02 followed by its two bytes.
    char* p = out.extend(4 + sizeof(T));
    putBig(static_cast<int32_t>(sizeof(T)), p);
    putBig(value, p + 4);
}

template <typename T>
T getBig(const char* p) {
    using U = std::make_unsigned_t<T>;
    // Bytes are shifted in most significant first through unsigned char, so the sign of char never
    // leaks in and the host's byte order does not matter.
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<U>((bits << 8) | static_cast<unsigned char>(p[i]));
    return static_cast<T>(bits);
}

// The server's date2j and j2date (proleptic Gregorian calendar, Julian days).
int dateToJulian(int year, int month, int day) {
    // For 2000-01-01, month 1 takes the second branch and becomes 14 with year 6799; the sums then
    // give 2451545, which is kEpochJulianDay, so parsePlainDateTime turns that date into day 0.
    if (month > 2) {
        month += 1;
        year += 4800;
    } else {
        month += 13;
        year += 4799;
    }
    const int century = year / 100;
    int julian = year * 365 - 32167;
    julian += year / 4 - century + century / 4;
    julian += 7834 * month / 256 + day;
    return julian;
}

void julianToDate(int julianDay, int& year, int& month, int& day) {
    // The arithmetic runs in unsigned int and the year comes out as y - 4800, so day 2451545 maps
    // back to 2000-01-01.
    unsigned int julian = static_cast<unsigned int>(julianDay) + 32044;
    unsigned int quad = julian / 146097;
    const unsigned int extra = (julian - quad * 146097) * 4 + 3;
    julian += 60 + quad * 3 + extra / 146097;
    quad = julian / 1461;
    julian -= quad * 1461;
    int y = static_cast<int>(julian * 4 / 1461);
    julian = ((y != 0) ? ((julian + 305) % 365) : ((julian + 306) % 366)) + 123;
    y += static_cast<int>(quad * 4);
    year = y - 4800;
    quad = julian * 2141 / 65536;
    day = static_cast<int>(julian - 7834 * quad / 256);
    month = static_cast<int>((quad + 10) % 12 + 1);
}

// 1900 is not a leap year and 2000 is.
bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, which parsePlainDateTime checks before calling.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Exactly `width` decimal digits at the front of `text`.
bool takeDigits(std::string_view& text, size_t width, int& value) {
    // On failure value may hold part of the digits, but text is consumed only after all width
    // digits match.
    if (text.size() < width) return false;
    value = 0;
    for (size_t i = 0; i < width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    text.remove_prefix(width);
    return true;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Fraction digits read here; longer fractions are left to the server.
constexpr size_t kMaxFractionDigits = 9;

// "YYYY-MM-DD[ HH:MM:SS[.f{1,9}]]" as days since the epoch and microseconds of
// the day (a rounded fraction may reach the next second or day, as on the
// server). Other spellings (and 24:00:00, leap seconds) are left to the server.
bool parsePlainDateTime(std::string_view text, int& days, int64_t& micros) {
    int year, month, day;
    if (!takeDigits(text, 4, year) || !take(text, '-') || !takeDigits(text, 2, month) ||
        !take(text, '-') || !takeDigits(text, 2, day))
        return false;
    // Year 0 and before, and impossible dates such as February 29 of a year that is not leap, are
    // refused here and left to the server's text input.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    days = dateToJulian(year, month, day) - kEpochJulianDay;
    micros = 0;
    // A date alone gives micros 0, so a timestamp column receives midnight.
    if (text.empty()) return true;
    int hour, minute, second;
    if (!take(text, ' ') || !takeDigits(text, 2, hour) || !take(text, ':') ||
        !takeDigits(text, 2, minute) || !take(text, ':') || !takeDigits(text, 2, second))
        return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    int64_t fraction = 0;
    if (!text.empty() && text.front() == '.') {
        size_t digits = 1;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        // digits counts the point too, so it is 2 to 10 for one to nine fraction digits; a bare
        // point or a tenth digit refuses the value.
        if (digits == 1 || digits > kMaxFractionDigits + 1) return false;
        // Up to six digits are exact: ".5" gives 500000 microseconds.
        if (digits <= 7) {
            for (size_t i = 1; i < digits; ++i) fraction = fraction * 10 + (text[i] - '0');
            for (size_t i = digits; i < 7; ++i) fraction *= 10;
        } else {
            // Finer than a microsecond (datetime2 keeps 100 ns): rounded as the
            // server's input rounds it, strtod of the fraction times a million.
            char buffer[kMaxFractionDigits + 2];
            std::memcpy(buffer, text.data(), digits);
            buffer[digits] = '\0';
            // ".1234567" gives 123456.7, rounded to 123457; ".9999996" rounds to 1000000, which
            // carries into the next second.
            fraction = static_cast<int64_t>(std::rint(std::strtod(buffer, nullptr) * 1000000.0));
        }
        text.remove_prefix(digits);
    }
    if (!text.empty()) return false;
    // The fraction is added last without a carry check, so 23:59:59.9999996 on day 0 gives exactly
    // 86400000000 micros, the next midnight, once appendBinaryField adds the days.
    micros = ((hour * INT64_C(60) + minute) * 60 + second) * INT64_C(1000000) + fraction;
    return true;
}

// "[-+]digits[.digits]" as the server's numeric: base-10000 digits, the weight
// of the first, sign and display scale (the digits written after the point).
bool appendNumeric(std::string_view text, CopyBuffer& out) {
    uint16_t sign = kNumericPositive;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-') sign = kNumericNegative;
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A lone sign or point is refused, while "5." and ".5" are taken; scale counts the digits
    // after the point, trailing zeros included, so "1.50" keeps scale 2.
    if (whole.empty() && fraction.empty()) return false;
    for (std::string_view part : {whole, fraction}) {
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
    }
    const size_t scale = fraction.size();
    // With at most 4000 digits on the two sides, the groups, at most one partial group per side,
    // fit in the 1003 slots below.
    if (whole.size() + scale > kMaxNumericDigits) return false;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);

    // Groups of four digits on either side of the point.
    uint16_t groups[kMaxNumericDigits / 4 + 3];
    size_t count = 0;
    // Whole digits are grouped from the right: for "12345" lead is 1, so groups close after the
    // 1st and 5th digits, giving 1 and 2345; with lead 0 each fourth digit closes one.
    const size_t lead = whole.size() % 4;
    int value = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        value = value * 10 + (whole[i] - '0');
        if ((i + 1) % 4 == lead % 4) {
            groups[count++] = static_cast<uint16_t>(value);
            value = 0;
        }
    }
    int weight = static_cast<int>(count) - 1;
    // Fraction groups are padded on the right, so ".678" gives 6780, and "-12345.678" becomes 1,
    // 2345, 6780 with weight 1 and scale 3.
    for (size_t i = 0; i < fraction.size(); i += 4) {
        value = 0;
        for (size_t j = i; j < i + 4; ++j)
            value = value * 10 + (j < fraction.size() ? fraction[j] - '0' : 0);
        groups[count++] = static_cast<uint16_t>(value);
    }
    size_t first = 0;
    // Leading zero groups lower the weight: "0.00001234" has groups 0 and 1234 and is sent as 1234
    // with weight -2; trailing zero groups are simply dropped.
    while (first < count && groups[first] == 0) {
        ++first;
        --weight;
    }
    while (count > first && groups[count - 1] == 0) --count;
    const size_t digits = count - first;
    // Zero, "-0.00" included, goes out positive with no digits and weight 0 but keeps its scale.
    if (digits == 0) {
        weight = 0;
        sign = kNumericPositive;
    }
    // The length word counts the eight header bytes and two per digit, not itself.
    char* p = out.extend(4 + 8 + 2 * digits);
    putBig(static_cast<int32_t>(8 + 2 * digits), p);
    putBig(static_cast<int16_t>(digits), p + 4);
    putBig(static_cast<int16_t>(weight), p + 6);
    putBig(sign, p + 8);
    putBig(static_cast<uint16_t>(scale), p + 10);
    p += 12;
    for (size_t i = first; i < count; ++i, p += 2) putBig(groups[i], p);
    return true;
}

void appendBytes(std::string_view bytes, CopyBuffer& out) {
    char* p = out.extend(4 + bytes.size());
    putBig(static_cast<int32_t>(bytes.size()), p);
    // An empty value is a zero length and no bytes, unlike NULL's -1.
    if (!bytes.empty()) std::memcpy(p + 4, bytes.data(), bytes.size());
}

void appendDigits(int64_t value, std::string& out) {
    // 24 characters hold any int64, whose longest form, with its minus sign, is 20.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendPadded(int value, int width, std::string& out) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // Zeros go before the digits until width is reached: appendPadded(7, 4, out) writes 0007, and
    // wider values are written whole.
    for (int n = static_cast<int>(end - digits); n < width; ++n) out += '0';
    out.append(digits, end);
}

// "YYYY-MM-DD", years before 1 as the server shows them (with " BC" after).
void appendDate(int julianDay, std::string& out, bool& beforeChrist) {
    int year, month, day;
    julianToDate(julianDay, year, month, day);
    // Year 0 and before are shown as 1 - year with BC, so year 0 prints 0001 BC.
    beforeChrist = year <= 0;
    appendPadded(beforeChrist ? 1 - year : year, 4, out);
    out += '-';
    appendPadded(month, 2, out);
    out += '-';
    appendPadded(day, 2, out);
}

void timestampText(int64_t micros, std::string& out) {
    if (micros == INT64_MIN || micros == INT64_MAX) {
        out += micros == INT64_MIN ? "-infinity" : "infinity";
        return;
    }
    // Division truncates toward zero, so a negative remainder moves to the day before: micros -1
    // gives days -1 and time 86399999999, printed 1999-12-31 23:59:59.999999.
    int64_t days = micros / kMicrosPerDay;
    int64_t time = micros - days * kMicrosPerDay;
    if (time < 0) {
        time += kMicrosPerDay;
        days -= 1;
    }
    bool beforeChrist = false;
    appendDate(static_cast<int>(days + kEpochJulianDay), out, beforeChrist);
    const int64_t seconds = time / 1000000;
    const int fraction = static_cast<int>(time % 1000000);
    out += ' ';
    appendPadded(static_cast<int>(seconds / 3600), 2, out);
    out += ':';
    appendPadded(static_cast<int>(seconds / 60 % 60), 2, out);
    out += ':';
    appendPadded(static_cast<int>(seconds % 60), 2, out);
    // Six padded digits lose their trailing zeros, so 500000 prints .5 and a whole second shows no
    // point.
    if (fraction != 0) {
        out += '.';
        appendPadded(fraction, 6, out);
        while (out.back() == '0') out.pop_back();
    }
    if (beforeChrist) out += " BC";
}

template <typename T>
bool integerText(std::string_view field, std::string& out) {
    if (field.size() != sizeof(T)) return false;
    appendDigits(getBig<T>(field.data()), out);
    return true;
}

bool numericText(std::string_view field, std::string& out) {
    if (field.size() < 8) return false;
    const int digits = getBig<int16_t>(field.data());
    const int weight = getBig<int16_t>(field.data() + 2);
    const uint16_t sign = getBig<uint16_t>(field.data() + 4);
    const int scale = getBig<uint16_t>(field.data() + 6);
    // The field must be exactly the eight header bytes plus two per digit; a negative count fails
    // too.
    if (digits < 0 || field.size() != 8 + 2 * static_cast<size_t>(digits)) return false;
    switch (sign) {
        case kNumericNaN:
            out += "NaN";
            return true;
        case kNumericPlusInfinity:
            out += "Infinity";
            return true;
        case kNumericMinusInfinity:
            out += "-Infinity";
            return true;
        case kNumericPositive:
        case kNumericNegative:
            break;
        default:
            return false;
    }
    auto digit = [&](int i) -> int {
        return i >= 0 && i < digits ? getBig<uint16_t>(field.data() + 8 + 2 * i) : 0;
    };
    if (sign == kNumericNegative) out += '-';
    // Groups beyond the stored digits read as zero, so weight 2 with the single group 12 prints
    // 1200000000.
    if (weight < 0) {
        out += '0';
    } else {
        appendDigits(digit(0), out);
        for (int i = 1; i <= weight; ++i) appendPadded(digit(i), 4, out);
    }
    if (scale > 0) {
        out += '.';
        // The fraction begins at the group after the weight and is cut to scale digits: weight -2,
        // group 1234 and scale 8 print 0.00001234.
        for (int i = weight + 1, shown = 0; shown < scale; ++i) {
            char group[4];
            int d = digit(i);
            for (int k = 3; k >= 0; --k, d /= 10) group[k] = static_cast<char>('0' + d % 10);
            const int take = scale - shown < 4 ? scale - shown : 4;
            out.append(group, static_cast<size_t>(take));
            shown += take;
        }
    }
    return true;
}

}  // namespace

bool binaryNumericDecimal(std::string_view field, std::string& out) {
    if (field.size() < 8) return false;
    int digits = getBig<int16_t>(field.data());
    int weight = getBig<int16_t>(field.data() + 2);
    const uint16_t sign = getBig<uint16_t>(field.data() + 4);
    if (digits < 0 || field.size() != 8 + 2 * static_cast<size_t>(digits)) return false;
    if (sign != kNumericPositive && sign != kNumericNegative) return false;
    // Zero groups are then dropped at both ends, each leading one lowering the weight, so the
    // display scale plays no part in the result.
    const char* group = field.data() + 8;
    while (digits > 0 && getBig<uint16_t>(group + 2 * (digits - 1)) == 0) --digits;
    while (digits > 0 && getBig<uint16_t>(group) == 0) {
        group += 2;
        --digits;
        --weight;
    }
    out.clear();
    if (digits == 0) {
        out += '0';
        return true;
    }
    auto digit = [&](int i) -> int {
        return i >= 0 && i < digits ? getBig<uint16_t>(group + 2 * i) : 0;
    };
    // Base-10000 digits, four decimal ones each: the first whole one without its
    // leading zeros, the fraction without its trailing ones.
    const int whole = weight + 1;  // digits before the point
    int i = 0;
    if (sign == kNumericNegative) out += '-';
    if (whole <= 0) {
        out += '0';
        // With no whole digits the output is 0 and the loop starts at the point: weight -2 and
        // group 1234 give whole -1, so it writes the point, 0000, then 1234.
        i = whole;
    } else {
        appendDigits(digit(0), out);
        i = 1;
    }
    const int last = digits > whole ? digits : whole;
    size_t at = out.size();
    // Five characters per remaining group cover four digits and the one point; the string is cut
    // back to p after the loop.
    out.resize(at + 5 * static_cast<size_t>(last - i));
    char* p = out.data() + at;
    for (; i < last; ++i) {
        if (i == whole) *p++ = '.';
        const int d = digit(i);
        p[0] = static_cast<char>('0' + d / 1000);
        p[1] = static_cast<char>('0' + d / 100 % 10);
        p[2] = static_cast<char>('0' + d / 10 % 10);
        p[3] = static_cast<char>('0' + d % 10);
        p += 4;
    }
    // Only a fraction can end in zeros to trim; when every group is whole, as for weight 2 and
    // group 12, the zeros are digits of 1200000000.
    if (digits > whole) {
        while (p[-1] == '0') --p;
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return true;
}

bool hasExactBinaryForm(unsigned int typeOid) { return pgType(typeOid).binaryExact; }

bool hasBinaryFieldText(unsigned int typeOid) { return pgType(typeOid).binary != BinaryForm::None; }

void CopyBuffer::append(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void CopyBuffer::grow(size_t n) {
    // Growth starts at 4096 bytes and doubles until n more bytes fit: with capacity 4096, size
    // 4000 and n 5000, it becomes 16384.
    size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity - size_ < n) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    // The filled bytes are copied over and the old block is freed when data_ is replaced, so
    // pointers into the old block no longer hold.
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void CopyBuffer::release() {
    // Frees the block outright, so the next growth starts from 4096 again.
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

void appendBinaryCopyHeader(CopyBuffer& out) {
    out.append(std::string_view(kSignature, sizeof kSignature));  // ends with a zero byte
    // Flags and extension length are both written as zero; the reader skips any extension the data
    // it reads carries.
    putBig(int32_t{0}, out);                                      // flags
    putBig(int32_t{0}, out);                                      // header extension length
}

void appendBinaryTupleStart(size_t fields, CopyBuffer& out) {
    // The field count is written as int16; the trailer's -1 in the same place ends the data.
    putBig(static_cast<int16_t>(fields), out);
}

void appendBinaryCopyTrailer(CopyBuffer& out) { putBig(int16_t{-1}, out); }

bool appendBinaryField(const Value& value, unsigned int typeOid, CopyBuffer& out) {
    using Kind = Value::Kind;
    if (value.isNull()) {
        // A NULL field is the length -1 with no bytes, whatever the column type.
        putBig(int32_t{-1}, out);
        return true;
    }
    const Kind kind = value.kind();
    const PgType& type = pgType(typeOid);
    switch (type.binary) {
        case BinaryForm::Bool:
            if (kind != Kind::Bool) return false;
            putField(static_cast<uint8_t>(value.boolValue() ? 1 : 0), out);
            return true;
        case BinaryForm::Int2:
            if (kind != Kind::Int) return false;
            // Values out of the column's range, such as 40000 for an int2, return false rather
            // than wrap in the cast.
            if (value.intValue() < INT16_MIN || value.intValue() > INT16_MAX) return false;
            putField(static_cast<int16_t>(value.intValue()), out);
            return true;
        case BinaryForm::Int4:
            if (kind != Kind::Int) return false;
            if (value.intValue() < INT32_MIN || value.intValue() > INT32_MAX) return false;
            putField(static_cast<int32_t>(value.intValue()), out);
            return true;
        case BinaryForm::Int8:
            if (kind != Kind::Int) return false;
            putField(value.intValue(), out);
            return true;
        case BinaryForm::Float8: {
            if (kind != Kind::Float) return false;
            const double v = value.floatValue();
            // The server's NaN is one bit pattern; its text makes sure of that.
            if (v != v) return false;
            // The double's bits go out unchanged, so infinities and -0.0 arrive as they are.
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            putField(bits, out);
            return true;
        }
        case BinaryForm::Numeric: {
            if (kind != Kind::Decimal && kind != Kind::Text) return false;
            const size_t before = out.size();
            // On failure out is restored to its size before the call, keeping the all-or-nothing
            // rule.
            if (appendNumeric(value.bytes(), out)) return true;
            out.shrink(before);
            return false;
        }
        case BinaryForm::Timestamp:
        case BinaryForm::Date: {
            // DateTime and Text values are both parsed as text through value.bytes().
            if (kind != Kind::DateTime && kind != Kind::Text) return false;
            int days = 0;
            int64_t micros = 0;
            if (!parsePlainDateTime(value.bytes(), days, micros)) return false;
            if (type.binary == BinaryForm::Date) {
                // A date column keeps the date of a datetime, as its text input does.
                putField(static_cast<int32_t>(days), out);
            } else {
                // days is widened by the int64 kMicrosPerDay, so day -1 at 12:00 gives
                // -43200000000.
                putField(days * kMicrosPerDay + micros, out);
            }
            return true;
        }
        case BinaryForm::String:
            // Character types take only Text values, and bytea only Binary ones, copied with their
            // length.
            if (kind != Kind::Text) return false;
            appendBytes(value.bytes(), out);
            return true;
        case BinaryForm::Bytes:
            if (kind != Kind::Binary) return false;
            appendBytes(value.bytes(), out);
            return true;
        // real is never sent in binary; its values go as text.
        case BinaryForm::Float4:
        case BinaryForm::None:
            return false;
    }
    return false;
}

bool hasExactBinaryValue(const Value& value, unsigned int typeOid) {
    switch (pgType(typeOid).binary) {
        case BinaryForm::String:
            // A long text or binary value would be copied just to test it, so these forms check
            // only the value's kind, which is all appendBinaryField checks for them.
            return value.isNull() || value.kind() == Value::Kind::Text;
        case BinaryForm::Bytes:
            return value.isNull() || value.kind() == Value::Kind::Binary;
        default: {
            // The other forms are a few bytes long.
            thread_local CopyBuffer scratch;
            // Other forms are trial-encoded into a per-thread buffer, emptied first, and the bytes
            // are discarded.
            scratch.clear();
            return appendBinaryField(value, typeOid, scratch);
        }
    }
}

bool binaryFieldText(std::string_view field, unsigned int typeOid, std::string& out) {
    // out is emptied first, so a false return leaves it empty.
    out.clear();
    switch (pgType(typeOid).binary) {
        case BinaryForm::Bool:
            if (field.size() != 1) return false;
            out += field[0] ? 't' : 'f';
            return true;
        case BinaryForm::Int2:
            return integerText<int16_t>(field, out);
        case BinaryForm::Int4:
            return integerText<int32_t>(field, out);
        case BinaryForm::Int8:
            return integerText<int64_t>(field, out);
        case BinaryForm::Float4: {
            if (field.size() != 4) return false;
            const uint32_t bits = getBig<uint32_t>(field.data());
            float v;
            std::memcpy(&v, &bits, sizeof v);
            // Only NaN fails v == v and only an infinity gives NaN for v - v; finite floats use
            // to_chars for the shortest text that reads back as the same float.
            if (v != v || v - v != 0) {
                appendFloatText(static_cast<double>(v), out);  // NaN and infinities
            } else {
                char digits[32];
                out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
            }
            return true;
        }
        case BinaryForm::Float8: {
            if (field.size() != 8) return false;
            const uint64_t bits = getBig<uint64_t>(field.data());
            double v;
            std::memcpy(&v, &bits, sizeof v);
            appendFloatText(v, out);
            return true;
        }
        case BinaryForm::Numeric:
            return numericText(field, out);
        case BinaryForm::Timestamp:
            if (field.size() != 8) return false;
            timestampText(getBig<int64_t>(field.data()), out);
            return true;
        case BinaryForm::Date: {
            if (field.size() != 4) return false;
            const int32_t days = getBig<int32_t>(field.data());
            // The extreme int32 day values stand for the date infinities.
            if (days == INT32_MIN || days == INT32_MAX) {
                out += days == INT32_MIN ? "-infinity" : "infinity";
                return true;
            }
            bool beforeChrist = false;
            appendDate(days + kEpochJulianDay, out, beforeChrist);
            if (beforeChrist) out += " BC";
            return true;
        }
        case BinaryForm::String:
            out.assign(field);
            return true;
        case BinaryForm::Bytes:
            out += "\\x";
            appendHex(field, out);
            return true;
        case BinaryForm::None:
            return false;
    }
    return false;
}

void BinaryCopyReader::feed(std::string_view data,
                            const std::function<void(const std::vector<BinaryField>&)>& onRow) {
    // Rows usually arrive one a message and are read in place; a row cut in two
    // waits in pending_ for the rest.
    std::string joined;
    // Leftover bytes are moved into joined with the new data behind them, so field views passed to
    // onRow may point into this local string and are valid only during the call.
    if (!pending_.empty()) {
        joined.swap(pending_);
        joined.append(data);
        data = joined;
    }
    while (!data.empty()) {
        const size_t used = parseRow(data, onRow);
        // 0 means the front holds an incomplete header or row; the loop stops and the rest waits.
        if (used == 0) break;
        data.remove_prefix(used);
    }
    // assign copies the unread tail before joined goes out of scope; a row cut short is parsed
    // again from its start on the next feed.
    pending_.assign(data);
}

// Reads the header or one row (or the trailer) from the front of `data`; returns
// the bytes used, 0 when `data` holds less than that.
size_t BinaryCopyReader::parseRow(
    std::string_view data, const std::function<void(const std::vector<BinaryField>&)>& onRow) {
    // Any byte after the trailer, even in a later feed, throws.
    if (ended_) throw DbError("binary COPY data after its trailer");
    if (!headerRead_) {
        if (data.size() < kHeaderSize) return 0;
        if (std::memcmp(data.data(), kSignature, sizeof kSignature) != 0)
            throw DbError("not binary COPY data");
        // The extension length sits after the 11 signature and 4 flag bytes; its bytes are skipped
        // unread.
        const int32_t extension = getBig<int32_t>(data.data() + 15);
        if (extension < 0) throw DbError("binary COPY header is damaged");
        if (data.size() < kHeaderSize + static_cast<size_t>(extension)) return 0;
        headerRead_ = true;
        return kHeaderSize + static_cast<size_t>(extension);
    }
    if (data.size() < 2) return 0;
    const int16_t count = getBig<int16_t>(data.data());
    // A count of -1 is the trailer, two bytes with no fields.
    if (count == -1) {
        ended_ = true;
        return 2;
    }
    if (count < 0) throw DbError("binary COPY row is damaged");
    // fields_ is reused across rows; after a return of 0 it holds a partial row that the next
    // attempt overwrites.
    fields_.resize(static_cast<size_t>(count));
    size_t at = 2;
    for (BinaryField& field : fields_) {
        if (data.size() < at + 4) return 0;
        const int32_t length = getBig<int32_t>(data.data() + at);
        at += 4;
        // A negative length is NULL, with no bytes following.
        if (length < 0) {
            field = BinaryField{{}, true};
            continue;
        }
        // Fields are views into data, copied nowhere; a two-field row with lengths 3 and -1 uses 2
        // + 4 + 3 + 4 = 13 bytes.
        if (data.size() < at + static_cast<size_t>(length)) return 0;
        field = BinaryField{data.substr(at, static_cast<size_t>(length)), false};
        at += static_cast<size_t>(length);
    }
    onRow(fields_);
    return at;
}

void BinaryCopyReader::finish() const {
    // Passes only when the trailer was read and nothing waits in pending_.
    if (!ended_ || !pending_.empty()) throw DbError("binary COPY data ended inside a row");
}

}  // namespace db
