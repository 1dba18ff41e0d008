#include "CopyVerifier.h"

// The library's functions inlined: most values are a few bytes, where a call
// would cost more than the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "SqlLiteral.h"
#include "SqlName.h"
#include "db/CopyBinary.h"
#include "db/CopyText.h"
#include "db/DbError.h"
#include "db/PgTypeOid.h"
#include "db/RowReader.h"
#include "db/TargetConnection.h"
#include "db/Value.h"

namespace engine {

enum class CopyVerifier::Canon : unsigned char {
    Integer,
    Decimal,
    Money,
    Float4,
    Float8,
    Bool,
    Time,
    TimeTz,
    Char,
    Text,
    Binary,
    Uuid,
};

namespace {

using Canon = CopyVerifier::Canon;

constexpr uint64_t kNullHash = 0x6A09E667F3BCC909ull;

uint64_t hashBytes(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// A 64-bit word hashed with a seed: a value under a key, a key column after the
// ones before it, a value under a tag no other value gets.
uint64_t hashWord(uint64_t word, uint64_t seed) {
    return XXH3_64bits_withSeed(&word, sizeof word, seed);
}

uint64_t hashDouble(double value, bool single) {
    if (single) value = static_cast<float>(value);
    if (value == 0) value = 0;  // -0 is 0
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return hashWord(bits, 0);
}

Canon canonOf(const db::Column& column) {
    using namespace db::pgoid;
    switch (column.typeOid) {
        case kBool:
            return Canon::Bool;
        case kBytea:
            return Canon::Binary;
        case kInt8:
        case kInt2:
        case kInt4:
        case kOid:
            return Canon::Integer;
        case kFloat4:
            return Canon::Float4;
        case kFloat8:
            return Canon::Float8;
        case kMoney:
            return Canon::Money;
        case kBpchar:
            return Canon::Char;
        case kDate:
        case kTime:
        case kTimestamp:
            return Canon::Time;
        case kTimestamptz:
        case kTimetz:
            return Canon::TimeTz;
        case kNumeric:
            return Canon::Decimal;
        case kUuid:
            return Canon::Uuid;
        default:
            return Canon::Text;
    }
}

// "+001.50" -> "1.5", "-0.00" -> "0", "2." -> "2".
std::string_view decimal(std::string_view text, std::string& out) {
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
    if (negative && !(whole.empty() && fraction.empty())) out += '-';
    if (whole.empty()) out += '0';
    out.append(whole);
    if (!fraction.empty()) {
        out += '.';
        out.append(fraction);
    }
    return out;
}

// Money as the server shows it ("$1,234.50", "-$0.50", "($0.50)") to a decimal.
std::string_view money(std::string_view text, std::string& out) {
    std::string digits;
    if (text.find('-') != std::string_view::npos || text.find('(') != std::string_view::npos)
        digits += '-';
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.') digits += c;
    }
    return decimal(digits, out);
}

// "2024-06-30 12:00:00.1230" -> "2024-06-30 12:00:00.123"; a midnight without
// fraction is the bare date, so a date column compares with a datetime sent to it.
std::string_view dateTime(std::string_view text, bool zoned, std::string& out) {
    if (zoned) {
        size_t sign = text.find_last_of("+-");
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
        if (last == point + 1) last = point;
        out.append(text.substr(0, last));
        out.append(text.substr(end));
    }
    if (out.size() == 19 && out.compare(10, 9, " 00:00:00") == 0) out.resize(10);
    return out;
}

std::string_view rightTrimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string_view lowered(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The value as sent, in the same canonical form as the stored text below.
// `text` and `canonical` are scratch buffers.
uint64_t sentHash(const db::Value& value, Canon canon, std::string& text, std::string& canonical) {
    using Kind = db::Value::Kind;
    if (value.isNull()) return kNullHash;
    std::string_view bytes;
    if (value.kind() == Kind::Decimal || value.kind() == Kind::DateTime ||
        value.kind() == Kind::Text || value.kind() == Kind::Binary) {
        bytes = value.bytes();
    } else if (canon != Canon::Integer && canon != Canon::Bool && canon != Canon::Float4 &&
               canon != Canon::Float8) {
        text = value.toText();
        bytes = text;
    }
    const bool single = canon == Canon::Float4;
    switch (canon) {
        case Canon::Integer:
            if (value.kind() == Kind::Int) {
                char digits[24];
                char* end = std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr;
                return hashBytes(std::string_view(digits, static_cast<size_t>(end - digits)));
            }
            text = value.toText();
            return hashBytes(text);
        case Canon::Decimal:
        case Canon::Money:
            return hashBytes(decimal(bytes, canonical));
        case Canon::Float4:
        case Canon::Float8:
            if (value.kind() == Kind::Float) return hashDouble(value.floatValue(), single);
            if (value.kind() == Kind::Int)
                return hashDouble(static_cast<double>(value.intValue()), single);
            text = value.toText();
            return hashDouble(std::strtod(text.c_str(), nullptr), single);
        case Canon::Bool:
            if (value.kind() == Kind::Bool) return hashBytes(value.boolValue() ? "t" : "f");
            text = value.toText();
            return hashBytes(text);
        case Canon::Time:
        case Canon::TimeTz:
            return hashBytes(dateTime(bytes, canon == Canon::TimeTz, canonical));
        case Canon::Char:
            return hashBytes(rightTrimmed(bytes));
        case Canon::Binary:
        case Canon::Text:
            return hashBytes(bytes);
        case Canon::Uuid:
            return hashBytes(lowered(bytes, canonical));
    }
    return hashBytes(bytes);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The stored text as COPY TO gives it (unescaped), in canonical form.
uint64_t storedHash(std::string_view text, bool isNull, Canon canon, std::string& scratch) {
    if (isNull) return kNullHash;
    switch (canon) {
        case Canon::Integer:
        case Canon::Bool:
        case Canon::Text:
            return hashBytes(text);
        case Canon::Decimal:
            return hashBytes(decimal(text, scratch));
        case Canon::Money:
            return hashBytes(money(text, scratch));
        case Canon::Float4:
        case Canon::Float8:
            scratch.assign(text);
            return hashDouble(std::strtod(scratch.c_str(), nullptr), canon == Canon::Float4);
        case Canon::Time:
        case Canon::TimeTz:
            return hashBytes(dateTime(text, canon == Canon::TimeTz, scratch));
        case Canon::Char:
            return hashBytes(rightTrimmed(text));
        case Canon::Binary:
            scratch.clear();
            if (text.starts_with("\\x")) {
                for (size_t i = 2; i + 1 < text.size(); i += 2)
                    scratch += static_cast<char>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
                return hashBytes(scratch);
            }
            return hashBytes(text);
        case Canon::Uuid:
            return hashBytes(lowered(text, scratch));
    }
    return hashBytes(text);
}

// A field of a binary COPY TO, in the same canonical form as its text above.
// `text` and `scratch` are scratch buffers.
uint64_t storedBinaryHash(const db::BinaryField& field, unsigned int typeOid, Canon canon,
                          std::string& text, std::string& scratch) {
    if (field.isNull) return kNullHash;
    switch (canon) {
        case Canon::Binary:
        case Canon::Text:
            return hashBytes(field.bytes);
        case Canon::Char:
            return hashBytes(rightTrimmed(field.bytes));
        default:
            // A field that does not decode matches no value sent.
            if (!db::binaryFieldText(field.bytes, typeOid, text)) return hashBytes(field.bytes);
            return storedHash(text, false, canon, scratch);
    }
}

using db::pgoid::kBpchar;
using db::pgoid::kBytea;
using db::pgoid::kDate;
using db::pgoid::kNumeric;
using db::pgoid::kText;
using db::pgoid::kTimestamp;
using db::pgoid::kVarchar;
// A date sent with a time of day, a time finer than microseconds: no stored
// value equals them.
constexpr uint64_t kTimeOfDayTag = 0x510E527FADE682D1ull;

// A stored field in its binary form as the canonical form itself: equal values
// have equal bytes, but for char(n)'s padding. A numeric is compared in its
// decimal text (1.5 in a numeric(9,2) comes back as 1.50): that work falls on
// the read-back, which waits for the server anyway, not on the copy.
uint64_t rawHash(std::string_view field, unsigned int typeOid, std::string& text,
                 std::string& scratch) {
    if (typeOid == kNumeric) {
        if (db::binaryNumericDecimal(field, scratch)) return hashBytes(scratch);
        if (!db::binaryFieldText(field, typeOid, text)) return hashBytes(field);
        return hashBytes(decimal(text, scratch));
    }
    if (typeOid == kBpchar) return hashBytes(rightTrimmed(field));
    return hashBytes(field);
}

// A time finer than the microseconds the server keeps: rounding it is a change.
bool finerThanMicroseconds(const db::Value& value) {
    if (value.kind() != db::Value::Kind::DateTime && value.kind() != db::Value::Kind::Text)
        return false;
    const std::string& text = value.bytes();
    const size_t point = text.find('.');
    if (point == std::string::npos) return false;
    for (size_t i = point + 7; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') return true;
    }
    return false;
}

// The value as sent, in the same form; false when the value has no exact
// binary form (the table is then compared in the text forms above).
bool sentRawHash(const db::Value& value, unsigned int typeOid, db::CopyBuffer& buffer,
                 std::string& text, std::string& scratch, uint64_t& hash) {
    if (value.isNull()) {
        hash = kNullHash;
        return true;
    }
    if (typeOid == kNumeric) {
        hash = sentHash(value, Canon::Decimal, text, scratch);
        return true;
    }
    // Character and byte strings are their own binary form: hashed where they lie.
    if (typeOid == kText || typeOid == kVarchar || typeOid == kBpchar || typeOid == kBytea) {
        const auto wanted = typeOid == kBytea ? db::Value::Kind::Binary : db::Value::Kind::Text;
        if (value.kind() != wanted) return false;
        hash = hashBytes(typeOid == kBpchar ? rightTrimmed(value.bytes()) : value.bytes());
        return true;
    }
    // A date column is sent the date of a datetime; the time it drops is a change.
    const unsigned int encodedAs = typeOid == kDate ? kTimestamp : typeOid;
    buffer.clear();
    if (!db::appendBinaryField(value, encodedAs, buffer)) return false;
    std::string_view field = buffer.view().substr(4);
    if (typeOid == kTimestamp && finerThanMicroseconds(value)) {
        hash = XXH3_64bits_withSeed(field.data(), field.size(), kTimeOfDayTag);
        return true;
    }
    if (typeOid == kDate) {
        int64_t micros = 0;
        for (char c : field) micros = micros << 8 | static_cast<unsigned char>(c);
        constexpr int64_t kMicrosPerDay = INT64_C(86400000000);
        if (micros % kMicrosPerDay != 0) {
            hash = hashWord(static_cast<uint64_t>(micros), kTimeOfDayTag);
            return true;
        }
        buffer.clear();
        if (!db::appendBinaryField(value, kDate, buffer)) return false;
        field = buffer.view().substr(4);
    }
    hash = rawHash(field, typeOid, text, scratch);
    return true;
}

// A row's value under its key; the table's fingerprint sums these, so the rows'
// order does not matter.
uint64_t element(uint64_t key, uint64_t value) { return hashWord(value, key); }

std::string shownValue(const db::Value& value) { return value.isNull() ? "NULL" : value.toText(); }

}  // namespace

CopyVerifier::CopyVerifier(std::string table, const std::vector<db::Column>& targetColumns,
                           const std::vector<bool>& sent,
                           const std::vector<std::string>& keyColumns)
    : table_(std::move(table)) {
    for (size_t i = 0; i < targetColumns.size(); ++i) {
        if (!sent[i]) continue;
        columns_.push_back(static_cast<int>(i));
        names_.push_back(targetColumns[i].name);
        canons_.push_back(canonOf(targetColumns[i]));
        typeOids_.push_back(targetColumns[i].typeOid);
        // The server formats text itself; binary fields only need taking apart.
        binary_ = binary_ && db::hasBinaryFieldText(targetColumns[i].typeOid);
        raw_ = raw_ && db::hasExactBinaryForm(targetColumns[i].typeOid);
    }
    for (const std::string& name : keyColumns) {
        size_t position = 0;
        while (position < names_.size() && names_[position] != name) ++position;
        if (position == names_.size()) {
            // A key column the copy leaves to its default cannot match rows.
            key_.clear();
            break;
        }
        key_.push_back(position);
    }
    sentSums_.assign(columns_.size(), 0);
    storedSums_.assign(columns_.size(), 0);
    existingRawSums_.assign(columns_.size(), 0);
    existingTextSums_.assign(columns_.size(), 0);
    hashes_.assign(columns_.size(), 0);
}

uint64_t CopyVerifier::keyHash(const std::vector<uint64_t>& hashes) const {
    uint64_t key = 0;
    for (size_t position : key_) key = hashWord(hashes[position], key);
    return key;
}

bool CopyVerifier::hashSentRow(const db::RowReader& row) {
    if (!raw_) {
        for (size_t i = 0; i < columns_.size(); ++i)
            hashes_[i] = sentHash(row.value(columns_[i]), canons_[i], field_, scratch_);
        return true;
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!sentRawHash(row.value(columns_[i]), typeOids_[i], encoded_, field_, scratch_,
                         hashes_[i]))
            return false;
    }
    return true;
}

void CopyVerifier::addSentRow(const db::RowReader& row) {
    ++rowsSent_;
    if (replaySent_) return;
    if (!hashSentRow(row)) {
        // A value in an unusual spelling: the sent rows are hashed again, in
        // their text forms, when the table is verified.
        raw_ = false;
        replaySent_ = true;
        return;
    }
    const uint64_t key = keyHash(hashes_);
    for (size_t i = 0; i < columns_.size(); ++i) sentSums_[i] += element(key, hashes_[i]);
}

std::string CopyVerifier::columnList() const {
    std::string list;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (i) list += ", ";
        list += targetName(names_[i]);
    }
    return list;
}

void CopyVerifier::hashStoredRow(const std::vector<db::BinaryField>& row,
                                 std::vector<std::string>* texts) {
    if (row.size() != columns_.size())
        throw db::DbError("COPY TO of table " + table_ + " gave rows of " +
                          std::to_string(row.size()) + " columns");
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (raw_) {
            hashes_[i] =
                row[i].isNull ? kNullHash : rawHash(row[i].bytes, typeOids_[i], field_, scratch_);
        } else {
            hashes_[i] = storedBinaryHash(row[i], typeOids_[i], canons_[i], field_, scratch_);
        }
        if (texts) {
            if (row[i].isNull) {
                (*texts)[i] = "NULL";
            } else if (!db::binaryFieldText(row[i].bytes, typeOids_[i], (*texts)[i])) {
                (*texts)[i].assign(row[i].bytes);
            }
        }
    }
}

void CopyVerifier::readStoredRows(db::TargetConnection& target, const std::function<void()>& onRow,
                                  std::vector<std::string>* texts) {
    const std::string sql = "copy " + targetName(table_) + " (" + columnList() + ") to stdout";
    if (!binary_) {
        target.copyOut(sql, [&](std::string_view line) {
            bool isNull = false;
            for (size_t i = 0; i < columns_.size(); ++i) {
                std::string_view field = db::nextCopyField(line, field_, isNull);
                hashes_[i] = storedHash(field, isNull, canons_[i], scratch_);
                if (texts) (*texts)[i] = isNull ? "NULL" : std::string(field);
            }
            onRow();
        });
        return;
    }
    target.copyOutBinary(sql + " with (format binary)",
                         [&](const std::vector<db::BinaryField>& row) {
                             hashStoredRow(row, texts);
                             onRow();
                         });
}

bool CopyVerifier::readStoredRowsInHalves(db::TargetConnection& target,
                                          const std::function<void()>& onRow) {
    // A page holds a row at least: fewer rows than that many pages are read whole
    // without asking the table's size.
    if (!binary_ || rowsSent_ + existingRows_ < twoHalvesFromPages_) return false;
    // The name resolved here, so both connections read the same table.
    std::string name;
    int64_t pages = 0;
    target.copyOut(
        "copy (select quote_ident(n.nspname) || '.' || quote_ident(c.relname), "
        "pg_relation_size(c.oid) / current_setting('block_size')::int from pg_class c join "
        "pg_namespace n on n.oid = c.relnamespace where c.oid = " +
            quoteSqlLiteral(targetName(table_)) + "::regclass) to stdout",
        [&](std::string_view line) {
            bool isNull = false;
            name.assign(db::nextCopyField(line, field_, isNull));
            pages = std::stoll(std::string(db::nextCopyField(line, field_, isNull)));
        });
    if (name.empty() || pages < twoHalvesFromPages_) return false;
    // Every row lies in exactly one half: before or from the middle page.
    const std::string middle = "'(" + std::to_string(pages / 2) + ",0)'::tid";
    const std::string select = "copy (select " + columnList() + " from " + name + " where ctid ";
    const std::string binary = ") to stdout with (format binary)";
    if (beforeSecondConnection_) beforeSecondConnection_();
    try {
        target.copyOutBinaryTogether(select + "< " + middle + binary,
                                     select + ">= " + middle + binary,
                                     [&](const std::vector<db::BinaryField>& row) {
                                         hashStoredRow(row, nullptr);
                                         onRow();
                                     });
    } catch (const db::ConnectError&) {
        return false;  // no second connection (a connection limit): read it whole
    }
    return true;
}

void CopyVerifier::addExistingRows(db::TargetConnection& target) {
    if (columns_.empty()) return;
    // In both forms: a table hashed in binary may yet have to be compared as text.
    const bool raw = raw_;
    existingRows_ = 0;
    for (bool inRaw : {true, false}) {
        if (inRaw && !raw) continue;
        raw_ = inRaw;
        std::vector<uint64_t>& sums = inRaw ? existingRawSums_ : existingTextSums_;
        int64_t rows = 0;
        readStoredRows(
            target,
            [&] {
                const uint64_t key = keyHash(hashes_);
                for (size_t i = 0; i < columns_.size(); ++i) sums[i] += element(key, hashes_[i]);
                ++rows;
            },
            nullptr);
        existingRows_ = rows;
    }
    raw_ = raw;
}

CopyVerifier::Outcome CopyVerifier::verify(db::TargetConnection& target, const Replay& replay) {
    Outcome outcome;
    if (columns_.empty()) return outcome;
    if (replaySent_) {
        if (!replay)
            throw db::DbError("the rows sent to table " + table_ + " cannot be read again");
        sentSums_.assign(columns_.size(), 0);
        replay([&](const db::RowReader& row) {
            hashSentRow(row);
            const uint64_t key = keyHash(hashes_);
            for (size_t i = 0; i < columns_.size(); ++i) sentSums_[i] += element(key, hashes_[i]);
        });
        replaySent_ = false;
    }
    const std::vector<uint64_t>& existing = raw_ ? existingRawSums_ : existingTextSums_;
    for (size_t i = 0; i < columns_.size(); ++i) sentSums_[i] += existing[i];
    storedSums_.assign(columns_.size(), 0);
    const auto addStored = [&] {
        const uint64_t key = keyHash(hashes_);
        for (size_t i = 0; i < columns_.size(); ++i) storedSums_[i] += element(key, hashes_[i]);
        // The read-back is a safe point too: the copy is whole, and a table left
        // unchecked is copied again when the run resumes.
        if (++outcome.storedRows % kRowsPerStopCheck == 0 && stopCheck_) stopCheck_();
    };
    if (!readStoredRowsInHalves(target, addStored)) readStoredRows(target, addStored, nullptr);
    std::vector<size_t> differing;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (sentSums_[i] != storedSums_[i]) differing.push_back(i);
    }
    // A row-count difference fails the table; the columns are only looked at when
    // every row arrived.
    if (!differing.empty() && outcome.storedRows == rowsSent_ + existingRows_ && replay)
        findChanges(target, replay, differing, outcome);
    return outcome;
}

// Second look, only for columns whose fingerprints differ: the stored values by
// key (or as a multiset), the sent ones replayed, every difference counted.
void CopyVerifier::findChanges(db::TargetConnection& target, const Replay& replay,
                               const std::vector<size_t>& differing, Outcome& outcome) {
    const size_t n = differing.size();
    const bool keyed = !key_.empty();
    std::unordered_map<uint64_t, size_t> rowOf;  // keyed: key -> row of `stored`
    std::vector<uint64_t> stored;                // keyed: n hashes per row
    std::vector<std::unordered_map<uint64_t, int64_t>> unmatched(keyed ? 0 : n);
    readStoredRows(
        target,
        [&] {
            if (keyed) {
                rowOf.emplace(keyHash(hashes_), stored.size() / n);
                for (size_t d : differing) stored.push_back(hashes_[d]);
            } else {
                for (size_t j = 0; j < n; ++j) ++unmatched[j][hashes_[differing[j]]];
            }
        },
        nullptr);

    std::vector<ChangedColumn> changes(n);
    std::vector<uint64_t> exampleKey(n, 0);
    std::vector<bool> hasExample(n, false);
    replay([&](const db::RowReader& row) {
        hashSentRow(row);
        const uint64_t key = keyHash(hashes_);
        auto found = keyed ? rowOf.find(key) : rowOf.end();
        for (size_t j = 0; j < n; ++j) {
            const uint64_t sent = hashes_[differing[j]];
            bool same;
            if (keyed) {
                same = found != rowOf.end() && stored[found->second * n + j] == sent;
            } else {
                auto match = unmatched[j].find(sent);
                same = match != unmatched[j].end() && match->second > 0;
                if (same) --match->second;
            }
            if (same) continue;
            ChangedColumn& change = changes[j];
            if (change.values++ == 0) {
                const int index = columns_[differing[j]];
                change.exampleSent = shownValue(row.value(index));
                if (keyed) {
                    for (size_t k = 0; k < key_.size(); ++k) {
                        if (k) change.exampleKey += ",";
                        change.exampleKey += shownValue(row.value(columns_[key_[k]]));
                    }
                }
                exampleKey[j] = key;
                hasExample[j] = true;
            }
        }
    });

    // The stored side of each example: the same key, or a stored value no sent one matched.
    std::vector<std::string> texts(columns_.size());
    readStoredRows(
        target,
        [&] {
            const uint64_t key = keyHash(hashes_);
            for (size_t j = 0; j < n; ++j) {
                if (!hasExample[j] || !changes[j].exampleStored.empty()) continue;
                if (keyed) {
                    if (key == exampleKey[j]) changes[j].exampleStored = texts[differing[j]];
                } else {
                    auto left = unmatched[j].find(hashes_[differing[j]]);
                    if (left != unmatched[j].end() && left->second > 0)
                        changes[j].exampleStored = texts[differing[j]];
                }
            }
        },
        &texts);
    if (keyed) {
        for (size_t j = 0; j < n; ++j) {
            if (hasExample[j] && changes[j].exampleStored.empty() &&
                rowOf.find(exampleKey[j]) == rowOf.end())
                changes[j].exampleStored = "(no row with this key)";
        }
    }
    for (size_t j = 0; j < n; ++j) {
        if (changes[j].values == 0) continue;
        changes[j].column = names_[differing[j]];
        outcome.changed.push_back(std::move(changes[j]));
    }
}

}  // namespace engine
