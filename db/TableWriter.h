#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CopyBuffer.h"
#include "CopyStream.h"
#include "PgType.h"
#include "Value.h"

namespace db {

class PgConnection;
struct PgTableInfo;

// Writes rows into one target table: appended rows with COPY FROM STDIN (one per
// set of assigned columns; binary where every value has an exact binary form,
// see BinaryFieldEncode.h, otherwise text), edited rows with an UPDATE found by key, rows with no
// assigned column as INSERT ... DEFAULT VALUES. A rejected row raises DbError
// with the server's text.
//
// A COPY may be left running while the caller prepares the next batch (copy()
// with Wait::No): the connection then settles its outcome before the next
// statement it sends, and settle() does so at once. With Wait::KeepOpen the
// COPY is not even ended: the next KeepOpen batch of the same columns and form
// goes into it, so the server starts one statement for many batches; none of
// their rows is stored before it ends, and a refused row then fails them all
// (SpannedCopyError). Borrows its connection.
class TableWriter {
public:
    struct Column {
        std::string name;
        PgTypeClass type = PgTypeClass::Other;
        unsigned int typeOid = 0;
    };
    enum class Wait { Yes, No, KeepOpen };

    TableWriter(PgConnection& connection, const PgTableInfo& table, std::vector<Column> columns,
                std::vector<int> keyColumns);
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Appends `rows` (each a whole row of values) with one COPY of the columns
    // whose `mask` entry is set.
    void copy(const std::vector<char>& mask, const std::vector<const std::vector<Value>*>& rows,
              Wait wait);
    void insertDefaults();
    // Sets the `assigned` columns of the row that held `original` (found by the
    // key columns) to `values`; throws DbError when no row matched.
    void update(const std::vector<char>& assigned, const std::vector<Value>& values,
                const std::vector<Value>& original);
    // Waits for a COPY left running and throws its failure, if any.
    void settle();

private:
    // The number of fields of a binary row, 0 when a column has no exact binary form.
    size_t binaryFields(const std::vector<char>& mask) const;
    // Appends the row to binary_; false (binary_ as it was) when a value has no
    // exact binary form.
    bool appendBinaryRow(const std::vector<char>& mask, size_t fields,
                         const std::vector<Value>& row);
    bool binaryRowFits(const std::vector<char>& mask, const std::vector<Value>& row) const;
    void appendTextRow(const std::vector<char>& mask, const std::vector<Value>& row);
    // Sends COPY data in pieces.
    void put(std::string_view data);
    // settle() for the COPY of `rows` alone; a refused row of it is described
    // (key, value as sent) on the RowRefused that passes on.
    void settleDescribing(const std::vector<char>& mask,
                          const std::vector<const std::vector<Value>*>& rows);
    // The columns of the table's constraint of that name, in its order.
    std::vector<std::string> constraintColumns(const std::string& constraint);
    // The statement of a COPY of the `mask` columns, in binary or text.
    std::string copySql(const std::vector<char>& mask, bool binary) const;

    PgConnection& pg_;
    const PgTableInfo& table_;
    std::vector<Column> columns_;
    std::vector<int> keyColumns_;  // query columns that find a row again
    CopyBuffer binary_;
    std::string text_;
    // The COPY this writer left open, and its columns and form; going away
    // leaves it to the connection to end.
    CopyStream open_;
    std::vector<char> openMask_;
    bool openBinary_ = false;
};

}  // namespace db
