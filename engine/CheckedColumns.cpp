/*
 * Picks the columns a copy assigns, keeping the target index, name and type of each, and the
 * positions of the primary key's columns among them. keyOf folds a row's hashes at those positions
 * into one key.
 */
#include "CheckedColumns.h"

#include "FingerprintHash.h"

namespace engine {

CheckedColumns::CheckedColumns(const std::vector<db::Column>& targetColumns,
                               const std::vector<bool>& sent,
                               const std::vector<std::string>& keyColumns) {
    for (size_t i = 0; i < targetColumns.size(); ++i) {
        // `sent` needs an entry for every target column.
        if (!sent[i]) continue;
        index.push_back(static_cast<int>(i));
        names.push_back(targetColumns[i].name);
        types.push_back(&db::pgType(targetColumns[i].typeOid));
    }
    for (const std::string& name : keyColumns) {
        size_t position = 0;
        while (position < names.size() && names[position] != name) ++position;
        if (position == names.size()) {
            // A key column the copy leaves to its default cannot match rows.
            key.clear();
            break;
        }
        key.push_back(position);
    }
}

uint64_t CheckedColumns::keyOf(const std::vector<uint64_t>& hashes) const {
    uint64_t hash = 0;
    // The hashes are folded in key order starting from 0. With no key, every row gets 0.
    for (size_t position : key) hash = hashWord(hashes[position], hash);
    return hash;
}

}  // namespace engine
