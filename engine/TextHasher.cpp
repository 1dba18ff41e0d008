/*
 * Turns each checked column's value into a 64-bit hash of a canonical text, so that a row as sent
 * and the same row as stored hash alike. hashSent reads typed values from a RowReader. hashStored
 * takes the fields of a COPY TO row: binary fields are decoded to text first and then follow the
 * same per-canon rules as text fields. Two scratch strings are reused by every call, so calls on
 * one hasher must not overlap, and the views they yield last only until the next call.
 */
#include "TextHasher.h"

#include <charconv>
#include <cstdlib>

#include "CanonicalText.h"
#include "FingerprintHash.h"
#include "db/BinaryFieldDecode.h"
#include "db/RowReader.h"
#include "db/Value.h"

namespace engine {

using db::Canon;

TextHasher::TextHasher(const CheckedColumns& columns) : columns_(columns) {}

// `hashes` must already hold columns_.size() slots, because slot i is assigned and never appended.
// Column i is read from row position columns_.index[i]. The result is always true.
bool TextHasher::hashSent(const db::RowReader& row, std::vector<uint64_t>& hashes) {
    for (size_t i = 0; i < columns_.size(); ++i)
        hashes[i] = sentValue(row.value(columns_.index[i]), columns_.types[i]->canon);
    return true;
}

void TextHasher::hashStored(const std::vector<db::BinaryField>& row, bool binary,
                            std::vector<uint64_t>& hashes) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        hashes[i] = binary ? storedField(row[i], *columns_.types[i])
                           : storedText(row[i].bytes, row[i].isNull, columns_.types[i]->canon);
    }
}

// Kinds that carry their own bytes (decimal, date-time, text, binary) are hashed from those bytes.
// Other kinds are turned into text only for canons that need text; the integer, bool and float
// cases read the typed value themselves and leave `bytes` empty.
uint64_t TextHasher::sentValue(const db::Value& value, Canon canon) {
    using Kind = db::Value::Kind;
    if (value.isNull()) return kNullHash;
    std::string_view bytes;
    if (value.kind() == Kind::Decimal || value.kind() == Kind::DateTime ||
        value.kind() == Kind::Text || value.kind() == Kind::Binary) {
        bytes = value.bytes();
    } else if (canon != Canon::Integer && canon != Canon::Bool && canon != Canon::Float4 &&
               canon != Canon::Float8) {
        text_ = value.toText();
        bytes = text_;
    }
    const bool single = canon == Canon::Float4;
    switch (canon) {
        case Canon::Integer:
            if (value.kind() == Kind::Int) {
                // Digits are written into a stack buffer without allocating; for example, -42 is
                // hashed as the bytes "-42".
                char digits[24];
                char* end = std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr;
                return hashBytes(std::string_view(digits, static_cast<size_t>(end - digits)));
            }
            text_ = value.toText();
            return hashBytes(text_);
        case Canon::Decimal:
        case Canon::Money:
            return hashBytes(canonicalDecimal(bytes, canonical_));
        case Canon::Float4:
        case Canon::Float8:
            // Ints are widened to double, and any other kind is parsed from its text. `single`
            // tells hashDouble that the column is Float4.
            if (value.kind() == Kind::Float) return hashDouble(value.floatValue(), single);
            if (value.kind() == Kind::Int)
                return hashDouble(static_cast<double>(value.intValue()), single);
            text_ = value.toText();
            return hashDouble(std::strtod(text_.c_str(), nullptr), single);
        case Canon::Bool:
            if (value.kind() == Kind::Bool) return hashBytes(value.boolValue() ? "t" : "f");
            text_ = value.toText();
            return hashBytes(text_);
        case Canon::Time:
        case Canon::TimeTz:
            return hashBytes(canonicalDateTime(bytes, canon == Canon::TimeTz, canonical_));
        case Canon::Char:
            return hashBytes(rightTrimmed(bytes));
        case Canon::Binary:
        case Canon::Text:
            return hashBytes(bytes);
        case Canon::Uuid:
            return hashBytes(canonicalLowered(bytes, canonical_));
    }
    return hashBytes(bytes);
}

// Stored integer, bool and text are hashed as they come. Stored money goes through canonicalMoney,
// whereas a sent money value goes through canonicalDecimal. Binary text is turned into its bytes
// by byteaBytes before hashing.
uint64_t TextHasher::storedText(std::string_view text, bool isNull, Canon canon) {
    if (isNull) return kNullHash;
    switch (canon) {
        case Canon::Integer:
        case Canon::Bool:
        case Canon::Text:
            return hashBytes(text);
        case Canon::Decimal:
            return hashBytes(canonicalDecimal(text, canonical_));
        case Canon::Money:
            return hashBytes(canonicalMoney(text, canonical_));
        case Canon::Float4:
        case Canon::Float8:
            // The text is copied into canonical_ because strtod needs a terminated string and a
            // string_view need not be one. Text that holds no number parses as 0.
            canonical_.assign(text);
            return hashDouble(std::strtod(canonical_.c_str(), nullptr), canon == Canon::Float4);
        case Canon::Time:
        case Canon::TimeTz:
            return hashBytes(canonicalDateTime(text, canon == Canon::TimeTz, canonical_));
        case Canon::Char:
            return hashBytes(rightTrimmed(text));
        case Canon::Binary:
            return hashBytes(byteaBytes(text, canonical_));
        case Canon::Uuid:
            return hashBytes(canonicalLowered(text, canonical_));
    }
    return hashBytes(text);
}

// Text and binary fields are already their bytes, and char(n) is trimmed as in text. Every other
// type is decoded into text_ and hashed by storedText. That function writes only canonical_, so
// the view of text_ stays valid.
uint64_t TextHasher::storedField(const db::BinaryField& field, const db::PgType& type) {
    if (field.isNull) return kNullHash;
    switch (type.canon) {
        case Canon::Binary:
        case Canon::Text:
            return hashBytes(field.bytes);
        case Canon::Char:
            return hashBytes(rightTrimmed(field.bytes));
        default:
            // A field that does not decode matches no value sent.
            if (!db::binaryFieldText(field.bytes, type.oid, text_)) return hashBytes(field.bytes);
            return storedText(text_, false, type.canon);
    }
}

}  // namespace engine
