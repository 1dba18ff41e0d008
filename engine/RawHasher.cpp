/*
 * Hashes each checked column of a row in two ways that must agree. sentValue hashes the source
 * value about to be copied; storedField hashes the binary COPY field read back. Equal values reach
 * the same bytes: strings and byte strings as they are, char columns right-trimmed, numerics as
 * canonical decimal text, other types through their binary encoding. A sent value with no exact
 * binary form makes hashSent return false.
 */
#include "RawHasher.h"

#include "CanonicalText.h"
#include "FingerprintHash.h"
#include "db/BinaryFieldDecode.h"
#include "db/BinaryFieldEncode.h"
#include "db/BinaryNumeric.h"
#include "db/PgCalendar.h"
#include "db/PgTypeOid.h"
#include "db/RowReader.h"
#include "db/Value.h"

namespace engine {

namespace {

using db::BinaryForm;
using db::Canon;

// A time finer than the microseconds the server keeps: rounding it is a change.
bool finerThanMicroseconds(const db::Value& value) {
    if (value.kind() != db::Value::Kind::DateTime && value.kind() != db::Value::Kind::Text)
        return false;
    const std::string& text = value.bytes();
    const size_t point = text.find('.');
    if (point == std::string::npos) return false;
    // Looks at the digits after the sixth one past the point; any nonzero one is rounded by the
    // server. "00:00:00.1234560" is not finer, but "00:00:00.1234567" is.
    for (size_t i = point + 7; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') return true;
    }
    return false;
}

}  // namespace

RawHasher::RawHasher(const CheckedColumns& columns) : columns_(columns), decimals_(columns) {}

bool RawHasher::hashSent(const db::RowReader& row, std::vector<uint64_t>& hashes) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!sentValue(row.value(columns_.index[i]), *columns_.types[i], hashes[i])) return false;
    }
    return true;
}

void RawHasher::hashStored(const std::vector<db::BinaryField>& row, bool /*binary*/,
                           std::vector<uint64_t>& hashes) {
    for (size_t i = 0; i < columns_.size(); ++i)
        hashes[i] = row[i].isNull ? kNullHash : storedField(row[i].bytes, *columns_.types[i]);
}

uint64_t RawHasher::storedField(std::string_view field, const db::PgType& type) {
    if (type.binary == BinaryForm::Numeric) {
        // First the binary numeric is decoded straight to decimal text, then read through the
        // type's text form; if both fail, the raw bytes are hashed.
        if (db::binaryNumericDecimal(field, scratch_)) return hashBytes(scratch_);
        if (!db::binaryFieldText(field, type.oid, text_)) return hashBytes(field);
        return hashBytes(canonicalDecimal(text_, scratch_));
    }
    if (type.canon == Canon::Char) return hashBytes(rightTrimmed(field));
    return hashBytes(field);
}

bool RawHasher::sentValue(const db::Value& value, const db::PgType& type, uint64_t& hash) {
    if (value.isNull()) {
        hash = kNullHash;
        return true;
    }
    if (type.binary == BinaryForm::Numeric) {
        hash = decimals_.sentValue(value, Canon::Decimal);
        return true;
    }
    // Character and byte strings are their own binary form: hashed where they lie.
    if (type.binary == BinaryForm::String || type.binary == BinaryForm::Bytes) {
        const auto wanted =
            type.binary == BinaryForm::Bytes ? db::Value::Kind::Binary : db::Value::Kind::Text;
        if (value.kind() != wanted) return false;
        hash = hashBytes(type.canon == Canon::Char ? rightTrimmed(value.bytes()) : value.bytes());
        return true;
    }
    // A date column is sent the date of a datetime; the time it drops is a change.
    const bool date = type.binary == BinaryForm::Date;
    encoded_.clear();
    if (!db::appendBinaryField(value, date ? db::pgoid::kTimestamp : type.oid, encoded_))
        return false;
    // substr(4) drops the 4-byte length that comes before every binary COPY field.
    std::string_view field = encoded_.view().substr(4);
    if (type.binary == BinaryForm::Timestamp && finerThanMicroseconds(value)) {
        // A hash with its own seed, so it is not expected to match the stored value that the
        // server rounded.
        hash = XXH3_64bits_withSeed(field.data(), field.size(), kTimeOfDayTag);
        return true;
    }
    if (date) {
        int64_t micros = 0;
        // The timestamp field is big-endian microseconds; any remainder by a day means a time the
        // date column drops.
        for (char c : field) micros = micros << 8 | static_cast<unsigned char>(c);
        if (micros % db::kMicrosPerDay != 0) {
            hash = hashWord(static_cast<uint64_t>(micros), kTimeOfDayTag);
            return true;
        }
        // A whole day is encoded again as a date, so its bytes match the stored date field.
        encoded_.clear();
        if (!db::appendBinaryField(value, type.oid, encoded_)) return false;
        field = encoded_.view().substr(4);
    }
    hash = storedField(field, type);
    return true;
}

}  // namespace engine
