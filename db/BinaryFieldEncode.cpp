#include "BinaryFieldEncode.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BinaryNumeric.h"
#include "PgCalendar.h"
#include "PgType.h"

namespace db {

namespace {

// A field of a fixed size: its length, then the value.
template <typename T>
void putField(T value, CopyBuffer& out) {
    char* p = out.extend(4 + sizeof(T));
    putBig(static_cast<int32_t>(sizeof(T)), p);
    putBig(value, p + 4);
}

// Exactly `width` decimal digits at the front of `text`.
bool takeDigits(std::string_view& text, size_t width, int& value) {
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
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    days = dateToJulian(year, month, day) - kEpochJulianDay;
    micros = 0;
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
        if (digits == 1 || digits > kMaxFractionDigits + 1) return false;
        if (digits <= 7) {
            for (size_t i = 1; i < digits; ++i) fraction = fraction * 10 + (text[i] - '0');
            for (size_t i = digits; i < 7; ++i) fraction *= 10;
        } else {
            // Finer than a microsecond (datetime2 keeps 100 ns): rounded as the
            // server's input rounds it, strtod of the fraction times a million.
            char buffer[kMaxFractionDigits + 2];
            std::memcpy(buffer, text.data(), digits);
            buffer[digits] = '\0';
            fraction = static_cast<int64_t>(std::rint(std::strtod(buffer, nullptr) * 1000000.0));
        }
        text.remove_prefix(digits);
    }
    if (!text.empty()) return false;
    micros = ((hour * INT64_C(60) + minute) * 60 + second) * INT64_C(1000000) + fraction;
    return true;
}

void appendBytes(std::string_view bytes, CopyBuffer& out) {
    char* p = out.extend(4 + bytes.size());
    putBig(static_cast<int32_t>(bytes.size()), p);
    if (!bytes.empty()) std::memcpy(p + 4, bytes.data(), bytes.size());
}

}  // namespace

bool hasExactBinaryForm(unsigned int typeOid) { return pgType(typeOid).binaryExact; }

bool appendBinaryField(const Value& value, unsigned int typeOid, CopyBuffer& out) {
    using Kind = Value::Kind;
    if (value.isNull()) {
        out.appendBig(int32_t{-1});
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
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            putField(bits, out);
            return true;
        }
        case BinaryForm::Numeric: {
            if (kind != Kind::Decimal && kind != Kind::Text) return false;
            const size_t before = out.size();
            if (appendNumericField(value.bytes(), out)) return true;
            out.shrink(before);
            return false;
        }
        case BinaryForm::Timestamp:
        case BinaryForm::Date: {
            if (kind != Kind::DateTime && kind != Kind::Text) return false;
            int days = 0;
            int64_t micros = 0;
            if (!parsePlainDateTime(value.bytes(), days, micros)) return false;
            if (type.binary == BinaryForm::Date) {
                // A date column keeps the date of a datetime, as its text input does.
                putField(static_cast<int32_t>(days), out);
            } else {
                putField(days * kMicrosPerDay + micros, out);
            }
            return true;
        }
        case BinaryForm::String:
            if (kind != Kind::Text) return false;
            appendBytes(value.bytes(), out);
            return true;
        case BinaryForm::Bytes:
            if (kind != Kind::Binary) return false;
            appendBytes(value.bytes(), out);
            return true;
        case BinaryForm::Float4:
        case BinaryForm::None:
            return false;
    }
    return false;
}

bool hasExactBinaryValue(const Value& value, unsigned int typeOid) {
    switch (pgType(typeOid).binary) {
        case BinaryForm::String:
            return value.isNull() || value.kind() == Value::Kind::Text;
        case BinaryForm::Bytes:
            return value.isNull() || value.kind() == Value::Kind::Binary;
        default: {
            // The other forms are a few bytes long.
            thread_local CopyBuffer scratch;
            scratch.clear();
            return appendBinaryField(value, typeOid, scratch);
        }
    }
}

}  // namespace db
