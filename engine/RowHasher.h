#pragma once

#include <cstdint>
#include <vector>

#include "db/BinaryCopyFrame.h"

namespace db {
class RowReader;
}

namespace engine {

// One form in which a table's rows are hashed for its fingerprint: a value sent
// and the value stored hash alike when the target stores what was sent. Scratch
// space is kept, so a row costs no allocation.
class RowHasher {
public:
    virtual ~RowHasher() = default;

    // The hash of each checked column of a row as sent; false when a value has
    // no hash in this form.
    virtual bool hashSent(const db::RowReader& row, std::vector<uint64_t>& hashes) = 0;

    // The same for a row read back: fields of binary COPY or, `binary` false,
    // the unescaped fields of text COPY.
    virtual void hashStored(const std::vector<db::BinaryField>& row, bool binary,
                            std::vector<uint64_t>& hashes) = 0;
};

}  // namespace engine
