#pragma once

#include <string>
#include <string_view>

#include "CheckedColumns.h"
#include "RowHasher.h"

namespace db {
class Value;
}

namespace engine {

// Values hashed in a canonical text: equal values hash alike however they are
// spelled (1.50 = 1.5, timestamps to the microsecond, text byte for byte, blank
// padding of char(n) aside). Every column type has this form.
class TextHasher : public RowHasher {
public:
    // `columns` outlives the hasher.
    explicit TextHasher(const CheckedColumns& columns);

    bool hashSent(const db::RowReader& row, std::vector<uint64_t>& hashes) override;
    void hashStored(const std::vector<db::BinaryField>& row, bool binary,
                    std::vector<uint64_t>& hashes) override;

    // A value as sent, compared as `canon` says.
    uint64_t sentValue(const db::Value& value, db::Canon canon);

private:
    // The stored text as COPY TO gives it (unescaped).
    uint64_t storedText(std::string_view text, bool isNull, db::Canon canon);
    // A field of a binary COPY TO, in the same canonical form as its text.
    uint64_t storedField(const db::BinaryField& field, const db::PgType& type);

    const CheckedColumns& columns_;
    std::string text_;       // scratch: a value's text
    std::string canonical_;  // scratch: its canonical form
};

}  // namespace engine
