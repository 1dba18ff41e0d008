#pragma once

#include <string>
#include <string_view>

#include "CheckedColumns.h"
#include "RowHasher.h"
#include "TextHasher.h"
#include "db/CopyBuffer.h"

namespace engine {

// Values hashed in their binary COPY form, for a table whose every checked
// column has an exact one (and so is read back in binary): a stored field is its
// own canonical form, equal values having equal bytes but for char(n)'s padding.
// A numeric is compared in its decimal text (1.5 in a numeric(9,2) comes back as
// 1.50): that work falls on the read-back, which waits for the server anyway,
// not on the copy.
class RawHasher : public RowHasher {
public:
    // `columns` outlives the hasher.
    explicit RawHasher(const CheckedColumns& columns);

    // False when a value has no exact binary form (the table is then compared
    // in the text form).
    bool hashSent(const db::RowReader& row, std::vector<uint64_t>& hashes) override;
    void hashStored(const std::vector<db::BinaryField>& row, bool binary,
                    std::vector<uint64_t>& hashes) override;

private:
    bool sentValue(const db::Value& value, const db::PgType& type, uint64_t& hash);
    uint64_t storedField(std::string_view field, const db::PgType& type);

    const CheckedColumns& columns_;
    TextHasher decimals_;     // a numeric sent is hashed as its decimal text
    db::CopyBuffer encoded_;  // scratch: a sent value's binary form
    std::string text_;
    std::string scratch_;
};

}  // namespace engine
