#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// A table's fingerprint: per checked column, the sum of its values' hashes, each
// under its row's key, so that the rows' order does not matter.
class TableFingerprint {
public:
    explicit TableFingerprint(size_t columns) : sums_(columns, 0) {}

    void addRow(uint64_t key, const std::vector<uint64_t>& hashes);
    void add(const TableFingerprint& other);
    // The positions of the columns whose sums differ from `other`'s.
    std::vector<size_t> differing(const TableFingerprint& other) const;

private:
    std::vector<uint64_t> sums_;
};

}  // namespace engine
