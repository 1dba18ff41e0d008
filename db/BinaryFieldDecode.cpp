/*
 * Turns one field of binary COPY TO data into the text the server's text format would show for it,
 * chosen by the binary form pgType gives the column's type. Integers, floats and numerics become
 * digits, timestamps and dates become calendar text through julianToDate, bytea becomes \x and
 * hex, and character types are copied as they are. Each decoder checks the field's length before
 * writing and returns false on a mismatch, leaving out empty.
 */
#include "BinaryFieldDecode.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "BigEndian.h"
#include "BinaryNumeric.h"
#include "PgCalendar.h"
#include "PgType.h"
#include "ValueText.h"

namespace db {

namespace {

// "YYYY-MM-DD", years before 1 as the server shows them (with " BC" after).
void appendDate(int julianDay, std::string& out, bool& beforeChrist) {
    int year, month, day;
    julianToDate(julianDay, year, month, day);
    // A year of 0 or less is shown as 1 - year with BC, so year 0 prints as 0001 BC and year -1 as
    // 0002 BC.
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
    // Division truncates toward zero, so a negative remainder is moved into the previous day:
    // micros -1 gives days -1 and time 86399999999, that is 1999-12-31 23:59:59.999999.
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
    // The fraction is padded to six digits and its trailing zeros dropped: 500000 microseconds
    // gives .5, and a whole second shows no point at all.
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

}  // namespace

bool hasBinaryFieldText(unsigned int typeOid) { return pgType(typeOid).binary != BinaryForm::None; }

bool binaryFieldText(std::string_view field, unsigned int typeOid, std::string& out) {
    out.clear();
    switch (pgType(typeOid).binary) {
        case BinaryForm::Bool:
            if (field.size() != 1) return false;
            // Any nonzero byte reads as true.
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
            // v != v holds only for NaN and v - v is NaN only for an infinity, so finite values
            // take to_chars, which gives the shortest text that reads back as the same float.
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
            return numericFieldText(field, out);
        case BinaryForm::Timestamp:
            if (field.size() != 8) return false;
            timestampText(getBig<int64_t>(field.data()), out);
            return true;
        case BinaryForm::Date: {
            if (field.size() != 4) return false;
            const int32_t days = getBig<int32_t>(field.data());
            // The extreme int32 day values stand for the date infinities and are printed before
            // any calendar arithmetic.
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

}  // namespace db
