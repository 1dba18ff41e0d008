/*
 * Finds which of the differing columns really changed, and gives an example of each. One read of
 * the stored rows indexes their hashes, either by key or as per-column counts of values. The sent
 * rows are then replayed, and each sent value with no stored match is counted. A second read,
 * which also yields the stored rows' text, fills in the stored side of each column's first
 * example. The result is only meaningful if hasher.hashSent gives a replayed row the same hashes
 * and key as the stored read gives the stored row.
 */
#include "ColumnChanges.h"

#include <unordered_map>

#include "db/RowReader.h"
#include "db/Value.h"

namespace engine {

namespace {

std::string shownValue(const db::Value& value) { return value.isNull() ? "NULL" : value.toText(); }

}  // namespace

std::vector<ChangedColumn> findChangedColumns(db::TargetConnection& target, StoredRows& stored,
                                              RowHasher& hasher, const CheckedColumns& columns,
                                              const ReplaySent& replay,
                                              const std::vector<size_t>& differing) {
    const size_t n = differing.size();
    const bool keyed = !columns.key.empty();
    std::vector<uint64_t> hashes(columns.size(), 0);
    // emplace keeps the first row of a repeated key. Later rows with that key are still appended
    // to `storedHashes` but are never looked up.
    std::unordered_map<uint64_t, size_t> rowOf;  // keyed: key -> row of `storedHashes`
    // Row r's hash for differing column j sits at r * n + j.
    std::vector<uint64_t> storedHashes;          // keyed: n hashes per row
    // Each column is counted on its own, so a value matches a stored one in any row.
    std::vector<std::unordered_map<uint64_t, int64_t>> unmatched(keyed ? 0 : n);
    stored.read(target, hasher, [&](const std::vector<uint64_t>& row) {
        if (keyed) {
            rowOf.emplace(columns.keyOf(row), storedHashes.size() / n);
            for (size_t d : differing) storedHashes.push_back(row[d]);
        } else {
            for (size_t j = 0; j < n; ++j) ++unmatched[j][row[differing[j]]];
        }
    });

    std::vector<ChangedColumn> changes(n);
    std::vector<uint64_t> exampleKey(n, 0);
    std::vector<bool> hasExample(n, false);
    replay([&](const db::RowReader& row) {
        hasher.hashSent(row, hashes);
        const uint64_t key = columns.keyOf(hashes);
        auto found = keyed ? rowOf.find(key) : rowOf.end();
        for (size_t j = 0; j < n; ++j) {
            const uint64_t sent = hashes[differing[j]];
            bool same;
            if (keyed) {
                same = found != rowOf.end() && storedHashes[found->second * n + j] == sent;
            } else {
                auto match = unmatched[j].find(sent);
                same = match != unmatched[j].end() && match->second > 0;
                // Each match uses up one stored occurrence, so every duplicate sent value needs a
                // stored copy of its own.
                if (same) --match->second;
            }
            if (same) continue;
            ChangedColumn& change = changes[j];
            // `values` counts every mismatched sent value, and only the first one fills the
            // example.
            if (change.values++ == 0) {
                const int index = columns.index[differing[j]];
                change.exampleSent = shownValue(row.value(index));
                if (keyed) {
                    for (size_t k = 0; k < columns.key.size(); ++k) {
                        if (k) change.exampleKey += ",";
                        change.exampleKey += shownValue(row.value(columns.index[columns.key[k]]));
                    }
                }
                // The key is kept so that the second read can find the stored row with the same
                // key.
                exampleKey[j] = key;
                hasExample[j] = true;
            }
        }
    });

    // The stored side of each example: the same key, or a stored value no sent one matched.
    std::vector<std::string> texts(columns.size());
    stored.read(
        target, hasher,
        [&](const std::vector<uint64_t>& row) {
            const uint64_t key = columns.keyOf(row);
            for (size_t j = 0; j < n; ++j) {
                // The first stored row that qualifies supplies the example, and later rows leave
                // it alone.
                if (!hasExample[j] || !changes[j].exampleStored.empty()) continue;
                if (keyed) {
                    if (key == exampleKey[j]) changes[j].exampleStored = texts[differing[j]];
                } else {
                    auto left = unmatched[j].find(row[differing[j]]);
                    // A count still above zero after the replay is a stored value that no sent
                    // value used up, so it stands as the stored side, not necessarily from the
                    // same row.
                    if (left != unmatched[j].end() && left->second > 0)
                        changes[j].exampleStored = texts[differing[j]];
                }
            }
        },
        &texts);
    // A keyed example whose key has no stored row gets a placeholder. One whose row exists but
    // whose stored text is empty stays empty.
    if (keyed) {
        for (size_t j = 0; j < n; ++j) {
            if (hasExample[j] && changes[j].exampleStored.empty() &&
                rowOf.find(exampleKey[j]) == rowOf.end())
                changes[j].exampleStored = "(no row with this key)";
        }
    }
    std::vector<ChangedColumn> changed;
    // Only columns with at least one mismatch are returned, in the order of `differing`.
    for (size_t j = 0; j < n; ++j) {
        if (changes[j].values == 0) continue;
        changes[j].column = columns.names[differing[j]];
        changed.push_back(std::move(changes[j]));
    }
    return changed;
}

}  // namespace engine
