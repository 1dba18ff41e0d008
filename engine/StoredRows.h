#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CheckedColumns.h"
#include "RowHasher.h"

namespace db {
class TargetConnection;
}

namespace engine {

// Reads a table's checked columns back with COPY TO and hashes each row: in
// binary where every column's binary form can be read (the server formats text
// itself; binary fields only need taking apart), otherwise as text.
class StoredRows {
public:
    // `columns` outlives the reader.
    StoredRows(std::string table, const CheckedColumns& columns);

    // Called with the hashes of each row read back.
    using OnRow = std::function<void(const std::vector<uint64_t>& hashes)>;

    // Every row, hashed by `hasher`; `texts`, when given, holds each row's values
    // as the server shows them during the call to `onRow`.
    void read(db::TargetConnection& target, RowHasher& hasher, const OnRow& onRow,
              std::vector<std::string>* texts = nullptr);

    // The same in two halves at once, the second on a second connection, for a
    // table of at least `fromPages` pages; false (nothing read) when it is
    // smaller, has no binary form to read, or no second connection opens.
    // `beforeSecondConnection` (may be empty) runs just before the second
    // connection reads, which sees only committed rows.
    bool readInHalves(db::TargetConnection& target, int64_t fromPages, RowHasher& hasher,
                      const OnRow& onRow, const std::function<void()>& beforeSecondConnection);

private:
    void takeBinaryRow(const std::vector<db::BinaryField>& row, RowHasher& hasher,
                       const OnRow& onRow, std::vector<std::string>* texts);
    std::string columnList() const;

    std::string table_;
    const CheckedColumns& columns_;
    bool binary_ = true;
    std::vector<db::BinaryField> fields_;  // scratch: a text row's fields
    std::vector<std::string> unescaped_;   // and their text, where unescaping changed it
    std::vector<uint64_t> hashes_;         // scratch: the current row's hashes
    std::string field_;
};

}  // namespace engine
