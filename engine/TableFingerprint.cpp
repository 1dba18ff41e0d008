/*
 * Builds and compares column fingerprints: addRow folds one row's per-column hashes in under its
 * key, add merges another fingerprint, and differing lists the columns whose sums disagree.
 */
#include "TableFingerprint.h"

#include "FingerprintHash.h"

namespace engine {

void TableFingerprint::addRow(uint64_t key, const std::vector<uint64_t>& hashes) {
    // `hashes` needs one entry per checked column; the sums wrap modulo 2^64.
    for (size_t i = 0; i < sums_.size(); ++i) sums_[i] += hashWord(hashes[i], key);
}

void TableFingerprint::add(const TableFingerprint& other) {
    for (size_t i = 0; i < sums_.size(); ++i) sums_[i] += other.sums_[i];
}

std::vector<size_t> TableFingerprint::differing(const TableFingerprint& other) const {
    std::vector<size_t> columns;
    for (size_t i = 0; i < sums_.size(); ++i) {
        if (sums_[i] != other.sums_[i]) columns.push_back(i);
    }
    return columns;
}

}  // namespace engine
