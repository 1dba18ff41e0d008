/*
 * Reads a table's checked columns back from the target with COPY TO and passes each row's
 * per-column hashes to a callback. The constructor chooses binary transfer only when every column
 * type has a binary form. read streams the whole table in that format or in text, and readInHalves
 * splits a large table by physical page across two connections. Both binary paths share
 * takeBinaryRow, which checks the row width, hashes the row and, when asked, renders its values as
 * text.
 */
#include "StoredRows.h"

#include "RunError.h"
#include "SqlLiteral.h"
#include "SqlName.h"
#include "db/BinaryFieldDecode.h"
#include "db/CopyText.h"
#include "db/DbError.h"
#include "db/TargetConnection.h"

namespace engine {

StoredRows::StoredRows(std::string table, const CheckedColumns& columns)
    : table_(std::move(table)), columns_(columns) {
    // A single type without a binary form makes the whole reader use text.
    for (const db::PgType* type : columns_.types)
        binary_ = binary_ && type->binary != db::BinaryForm::None;
    fields_.resize(columns_.size());
    unescaped_.resize(columns_.size());
    hashes_.assign(columns_.size(), 0);
}

std::string StoredRows::columnList() const {
    std::string list;
    for (size_t i = 0; i < columns_.names.size(); ++i) {
        if (i) list += ", ";
        list += targetName(columns_.names[i]);
    }
    return list;
}

void StoredRows::takeBinaryRow(const std::vector<db::BinaryField>& row, RowHasher& hasher,
                               const OnRow& onRow, std::vector<std::string>* texts) {
    // A row of another width means the server's columns and columns_ disagree; the run stops
    // rather than hash misaligned fields.
    if (row.size() != columns_.size())
        throw RunError("COPY TO of table " + table_ + " gave rows of " +
                       std::to_string(row.size()) + " columns");
    hasher.hashStored(row, true, hashes_);
    if (texts) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            // NULL shows as the text NULL, and a value binaryFieldText cannot render is shown as
            // its raw bytes.
            if (row[i].isNull) {
                (*texts)[i] = "NULL";
            } else if (!db::binaryFieldText(row[i].bytes, columns_.types[i]->oid, (*texts)[i])) {
                (*texts)[i].assign(row[i].bytes);
            }
        }
    }
    onRow(hashes_);
}

void StoredRows::read(db::TargetConnection& target, RowHasher& hasher, const OnRow& onRow,
                      std::vector<std::string>* texts) {
    const std::string sql = "copy " + targetName(table_) + " (" + columnList() + ") to stdout";
    if (!binary_) {
        target.copyOut(sql, [&](std::string_view line) {
            // Fields are taken from the line left to right, one per column; unescaped_[i] holds a
            // field's text where unescaping changed it.
            for (size_t i = 0; i < columns_.size(); ++i) {
                bool isNull = false;
                fields_[i].bytes = db::nextCopyField(line, unescaped_[i], isNull);
                fields_[i].isNull = isNull;
                if (texts) (*texts)[i] = isNull ? "NULL" : std::string(fields_[i].bytes);
            }
            hasher.hashStored(fields_, false, hashes_);
            onRow(hashes_);
        });
        return;
    }
    target.copyOutBinary(
        sql + " with (format binary)",
        [&](const std::vector<db::BinaryField>& row) { takeBinaryRow(row, hasher, onRow, texts); });
}

bool StoredRows::readInHalves(db::TargetConnection& target, int64_t fromPages, RowHasher& hasher,
                              const OnRow& onRow,
                              const std::function<void()>& beforeSecondConnection) {
    if (!binary_) return false;
    // The name resolved here, so both connections read the same table.
    std::string name;
    int64_t pages = 0;
    // One COPY of a single-row query gives the schema-qualified name and the size in pages, which
    // is the byte size divided by the server's block size. A missing table fails the regclass
    // cast.
    target.copyOut(
        "copy (select quote_ident(n.nspname) || '.' || quote_ident(c.relname), "
        "pg_relation_size(c.oid) / current_setting('block_size')::int from pg_class c join "
        "pg_namespace n on n.oid = c.relnamespace where c.oid = " +
            quoteSqlLiteral(targetName(table_)) + "::regclass) to stdout",
        [&](std::string_view line) {
            bool isNull = false;
            name.assign(db::nextCopyField(line, field_, isNull));
            pages = std::stoll(std::string(db::nextCopyField(line, field_, isNull)));
        });
    // Example: with fromPages 1000, a 600-page table returns false and the caller reads it whole.
    if (name.empty() || pages < fromPages) return false;
    // Every row lies in exactly one half: before or from the middle page.
    const std::string middle = "'(" + std::to_string(pages / 2) + ",0)'::tid";
    const std::string select = "copy (select " + columnList() + " from " + name + " where ctid ";
    const std::string binary = ") to stdout with (format binary)";
    if (beforeSecondConnection) beforeSecondConnection();
    try {
        target.copyOutBinaryTogether(select + "< " + middle + binary,
                                     select + ">= " + middle + binary,
                                     [&](const std::vector<db::BinaryField>& row) {
                                         takeBinaryRow(row, hasher, onRow, nullptr);
                                     });
    } catch (const db::ConnectError&) {
        return false;  // no second connection (a connection limit): read it whole
    }
    return true;
}

}  // namespace engine
