/*
 * Converts between decimal text and the server's binary numeric, a header of digit count, weight,
 * sign word and display scale followed by base-10000 digits. appendNumericField validates the
 * whole text before extending out, so a false return writes nothing. numericFieldText and
 * binaryNumericDecimal read the same header and check the field's length against its digit count
 * before decoding.
 */
#include "BinaryNumeric.h"

#include <cstdint>

#include "ValueText.h"

namespace db {

namespace {

constexpr uint16_t kNumericPositive = 0x0000;
constexpr uint16_t kNumericNegative = 0x4000;
constexpr uint16_t kNumericNaN = 0xC000;
constexpr uint16_t kNumericPlusInfinity = 0xD000;
constexpr uint16_t kNumericMinusInfinity = 0xF000;
// Digits of a numeric beyond which its text is sent instead (the server's own
// limit is 131072 before the point).
constexpr size_t kMaxNumericDigits = 4000;

}  // namespace

// "[-+]digits[.digits]" as the server's numeric: base-10000 digits, the weight
// of the first, sign and display scale (the digits written after the point).
bool appendNumericField(std::string_view text, CopyBuffer& out) {
    uint16_t sign = kNumericPositive;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-') sign = kNumericNegative;
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A lone sign or point is refused, while "5." and ".5" are taken; the scale is the count of
    // digits written after the point, trailing zeros included.
    if (whole.empty() && fraction.empty()) return false;
    for (std::string_view part : {whole, fraction}) {
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
    }
    const size_t scale = fraction.size();
    // The group array below is sized from this limit: at most 4000 digits, with one partial group
    // on each side of the point, fit in its 1003 slots.
    if (whole.size() + scale > kMaxNumericDigits) return false;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);

    // Groups of four digits on either side of the point.
    uint16_t groups[kMaxNumericDigits / 4 + 3];
    size_t count = 0;
    // Whole digits are grouped from the right: for "12345" lead is 1, so groups close after the
    // 1st and 5th digits, giving 1 and 2345; with lead 0 every fourth digit closes one.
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
    // Fraction groups are padded on the right, so ".678" gives 6780; "-12345.678" thus becomes
    // groups 1, 2345, 6780 with weight 1 and scale 3.
    for (size_t i = 0; i < fraction.size(); i += 4) {
        value = 0;
        for (size_t j = i; j < i + 4; ++j)
            value = value * 10 + (j < fraction.size() ? fraction[j] - '0' : 0);
        groups[count++] = static_cast<uint16_t>(value);
    }
    size_t first = 0;
    while (first < count && groups[first] == 0) {
        ++first;
        --weight;
    }
    while (count > first && groups[count - 1] == 0) --count;
    const size_t digits = count - first;
    // Zero, such as "-0.00", is sent as positive with no digits and weight 0 but keeps its scale.
    if (digits == 0) {
        weight = 0;
        sign = kNumericPositive;
    }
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

bool numericFieldText(std::string_view field, std::string& out) {
    if (field.size() < 8) return false;
    const int digits = getBig<int16_t>(field.data());
    const int weight = getBig<int16_t>(field.data() + 2);
    const uint16_t sign = getBig<uint16_t>(field.data() + 4);
    const int scale = getBig<uint16_t>(field.data() + 6);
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
    // Groups past the stored digits read as zero through digit, so weight 2 with the single group
    // 12 prints 1200000000.
    if (weight < 0) {
        out += '0';
    } else {
        appendDigits(digit(0), out);
        for (int i = 1; i <= weight; ++i) appendPadded(digit(i), 4, out);
    }
    if (scale > 0) {
        out += '.';
        // The fraction starts at the group after the weight and is cut to scale digits: weight -2,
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

bool binaryNumericDecimal(std::string_view field, std::string& out) {
    if (field.size() < 8) return false;
    int digits = getBig<int16_t>(field.data());
    int weight = getBig<int16_t>(field.data() + 2);
    const uint16_t sign = getBig<uint16_t>(field.data() + 4);
    if (digits < 0 || field.size() != 8 + 2 * static_cast<size_t>(digits)) return false;
    if (sign != kNumericPositive && sign != kNumericNegative) return false;
    // Zero groups are then dropped at both ends, each leading one lowering the weight, so the
    // stored scale and its padding do not reach the result.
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
        i = whole;
    } else {
        appendDigits(digit(0), out);
        i = 1;
    }
    const int last = digits > whole ? digits : whole;
    size_t at = out.size();
    // Each remaining group needs four characters and the point one more, so five per group is room
    // enough; the string is cut back to p afterwards.
    out.resize(at + 5 * static_cast<size_t>(last - i));
    char* p = out.data() + at;
    for (; i < last; ++i) {
        // For groups 1, 2345, 6780 with weight 1 this writes 2345, then the point and 6780, and
        // the trailing zero is trimmed to give 12345.678.
        if (i == whole) *p++ = '.';
        const int d = digit(i);
        p[0] = static_cast<char>('0' + d / 1000);
        p[1] = static_cast<char>('0' + d / 100 % 10);
        p[2] = static_cast<char>('0' + d / 10 % 10);
        p[3] = static_cast<char>('0' + d % 10);
        p += 4;
    }
    if (digits > whole) {
        while (p[-1] == '0') --p;
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return true;
}

}  // namespace db
