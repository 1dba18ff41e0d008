#pragma once

#include <string>
#include <vector>

#include "TableResult.h"

namespace db {
class TargetConnection;
}

namespace engine {

// The foreign keys of the target's public tables. The import writes with every
// trigger of a table off, the foreign-key triggers too, so the server enforces
// no key while a run works. The catalogue must not claim otherwise: suspend()
// marks each validated key NOT VALID (convalidated false, the state in which
// PostgreSQL keeps a key it has not checked against existing rows, still
// enforcing it on new writes) and remembers it in lir2orbit.unchecked_keys;
// check() tests every key against the rows and marks valid again only the keys
// it found whole. A key this tool did not mark keeps the state it was given.
// Borrows the connection.
class ForeignKeyCheck {
public:
    explicit ForeignKeyCheck(db::TargetConnection& target) : target_(target) {}

    // One statement, one transaction: the marks and their record commit together.
    void suspend();

    // One set-based statement per key; returns the keys with orphan rows (in
    // table and constraint order, each with up to `examples` keys) and restores
    // the validated state of the others.
    std::vector<OrphanedKey> check(int examples = 5);

private:
    db::TargetConnection& target_;
};

// "重启外键失败。" and a line per broken key: constraint, table and columns, the
// table referenced, the count of orphan rows and up to five of their keys.
std::string orphanedKeysMessage(const std::vector<OrphanedKey>& keys);

}  // namespace engine
