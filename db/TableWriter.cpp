#include "TableWriter.h"

#include <libpq-fe.h>

#include <algorithm>

#include "BinaryCopyFrame.h"
#include "BinaryFieldEncode.h"
#include "CopyText.h"
#include "DbError.h"
#include "PgConnection.h"

namespace db {

namespace {

// COPY data goes to the server in pieces of about this size.
constexpr size_t kCopyChunk = 1 << 20;
// A batch is encoded ahead, before its COPY starts, up to this size.
constexpr size_t kEncodeAhead = 4 << 20;

}  // namespace

TableWriter::TableWriter(PgConnection& connection, const PgTableInfo& table,
                         std::vector<Column> columns, std::vector<int> keyColumns)
    : pg_(connection),
      table_(table),
      columns_(std::move(columns)),
      keyColumns_(std::move(keyColumns)) {}

void TableWriter::settle() { pg_.collectDeferred(); }

void TableWriter::insertDefaults() {
    pg_.exec("insert into " + table_.quotedName + " default values");
}

void TableWriter::update(const std::vector<char>& assigned, const std::vector<Value>& values,
                         const std::vector<Value>& original) {
    std::string sql = "update " + table_.quotedName + " set ";
    std::vector<std::string> texts;
    std::vector<bool> isNull;
    auto addParameter = [&](const Value& v) {
        texts.emplace_back();
        appendParameterText(v, texts.back());
        isNull.push_back(v.isNull());
        return "$" + std::to_string(texts.size());
    };
    bool first = true;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!assigned[c]) continue;
        if (!first) sql += ", ";
        first = false;
        sql += PgConnection::quoteIdentifier(columns_[c].name) + " = " + addParameter(values[c]);
    }
    sql += " where ";
    bool byKey = !table_.keyAttnums.empty();
    for (size_t k = 0; k < keyColumns_.size(); ++k) {
        int c = keyColumns_[k];
        if (k) sql += " and ";
        sql += PgConnection::quoteIdentifier(columns_[c].name) +
               (byKey ? " = " : " is not distinct from ") + addParameter(original[c]);
    }
    std::vector<const char*> parameters;
    for (size_t i = 0; i < texts.size(); ++i)
        parameters.push_back(isNull[i] ? nullptr : texts[i].c_str());
    PgResult result = pg_.execParams(sql, parameters);
    if (std::string(PQcmdTuples(result.get())) == "0")
        throw DbError("the row to update was not found in table " + table_.name);
}

size_t TableWriter::binaryFields(const std::vector<char>& mask) const {
    size_t fields = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!mask[c]) continue;
        if (!hasExactBinaryForm(columns_[c].typeOid)) return 0;
        ++fields;
    }
    return fields;
}

bool TableWriter::appendBinaryRow(const std::vector<char>& mask, size_t fields,
                                  const std::vector<Value>& row) {
    const size_t before = binary_.size();
    appendBinaryTupleStart(fields, binary_);
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (mask[c] && !appendBinaryField(row[c], columns_[c].typeOid, binary_)) {
            binary_.shrink(before);
            return false;
        }
    }
    return true;
}

bool TableWriter::binaryRowFits(const std::vector<char>& mask,
                                const std::vector<Value>& row) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (mask[c] && !hasExactBinaryValue(row[c], columns_[c].typeOid)) return false;
    }
    return true;
}

void TableWriter::appendTextRow(const std::vector<char>& mask, const std::vector<Value>& row) {
    bool firstField = true;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!mask[c]) continue;
        if (!firstField) text_ += '\t';
        firstField = false;
        appendCopyField(row[c], text_);
    }
    text_ += '\n';
}

void TableWriter::put(std::string_view data) {
    for (size_t at = 0; at < data.size(); at += kCopyChunk) {
        const size_t size = std::min(kCopyChunk, data.size() - at);
        pg_.putCopyData(data.substr(at, size));
    }
}

std::string TableWriter::copySql(const std::vector<char>& mask, bool binary) const {
    std::string sql = "copy " + table_.quotedName + " (";
    bool first = true;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!mask[c]) continue;
        if (!first) sql += ", ";
        first = false;
        sql += PgConnection::quoteIdentifier(columns_[c].name);
    }
    sql += binary ? ") from stdin with (format binary)" : ") from stdin";
    return sql;
}

void TableWriter::copy(const std::vector<char>& mask,
                       const std::vector<const std::vector<Value>*>& rows, Wait wait) {
    // A batch goes in binary only when all of it can: one value without an exact
    // binary form sends it as text. The usual batch is encoded whole while the
    // server still loads the previous one; past kEncodeAhead (large rows) the
    // rest is only checked now and encoded piece by piece as it is sent, so a
    // batch is never held twice.
    const size_t fields = binaryFields(mask);
    bool binary = fields > 0;
    size_t encoded = 0;
    binary_.clear();
    size_t header = 0;
    if (binary) {
        appendBinaryCopyHeader(binary_);
        header = binary_.size();
        for (; encoded < rows.size() && binary_.size() < kEncodeAhead; ++encoded) {
            if (!appendBinaryRow(mask, fields, *rows[encoded])) {
                binary = false;
                break;
            }
        }
        for (size_t r = encoded; binary && r < rows.size(); ++r)
            binary = binaryRowFits(mask, *rows[r]);
    }

    const bool keepOpen = wait == Wait::KeepOpen;
    const bool adding = keepOpen && open_.isOpen() && openBinary_ == binary && openMask_ == mask;
    if (adding) {
        open_.addBatch();
    } else {
        const std::string sql = copySql(mask, binary);
        settle();
        if (keepOpen) {
            open_ = pg_.startOpenCopy(sql);
            openMask_ = mask;
            openBinary_ = binary;
        } else {
            pg_.startCopyIn(sql);
        }
    }

    if (binary) {
        // A COPY already open had its header with its first batch.
        size_t skip = adding ? header : 0;
        for (size_t r = encoded; r < rows.size(); ++r) {
            if (binary_.size() >= kCopyChunk) {
                put(binary_.view().substr(skip));
                skip = 0;
                binary_.clear();
            }
            if (!appendBinaryRow(mask, fields, *rows[r])) {
                // Checked before the COPY began; never leave the connection inside it.
                if (keepOpen) {
                    open_.abort("a value changed while it was sent");
                } else {
                    pg_.putCopyEnd("a value changed while it was sent");
                    pg_.discardResults();
                }
                throw DbError("a value of table " + table_.name + " changed while it was sent");
            }
        }
        // The trailer is optional: a COPY kept open ends without it.
        if (!keepOpen) appendBinaryCopyTrailer(binary_);
        put(binary_.view().substr(skip));
    } else {
        text_.clear();
        for (const std::vector<Value>* row : rows) {
            appendTextRow(mask, *row);
            if (text_.size() >= kCopyChunk) {
                put(text_);
                text_.clear();
            }
        }
        put(text_);
    }
    // A batch of large rows leaves no large buffer behind.
    if (binary_.capacity() > 2 * kEncodeAhead) binary_.release();
    if (text_.capacity() > 2 * kCopyChunk) std::string().swap(text_);
    if (keepOpen) {
        // A refusal stops the COPY at once rather than after the table's last batch.
        // Only a COPY this batch began holds nothing but `rows`.
        if (open_.serverSpoke()) {
            if (adding) {
                settle();
            } else {
                settleDescribing(mask, rows);
            }
        }
        return;
    }
    pg_.putCopyEnd(nullptr);
    // The outcome is read by settle(), here or before the connection's next statement.
    pg_.deferCopyOutcome();
    if (wait == Wait::Yes) settleDescribing(mask, rows);
}

std::vector<std::string> TableWriter::constraintColumns(const std::string& constraint) {
    // A check or unique constraint names no column in its error; the catalogue does.
    std::vector<std::string> names;
    try {
        PgResult result = pg_.execParams(
            "select a.attname from pg_constraint c join pg_attribute a on a.attrelid = "
            "c.conrelid and a.attnum = any(c.conkey) where c.conrelid = $1::regclass and "
            "c.conname = $2 order by array_position(c.conkey, a.attnum)",
            {table_.quotedName.c_str(), constraint.c_str()});
        for (int r = 0; r < PQntuples(result.get()); ++r)
            names.emplace_back(PQgetvalue(result.get(), r, 0));
    } catch (const DbError&) {
        // Without the catalogue the constraint's name alone must do.
    }
    return names;
}

void TableWriter::settleDescribing(const std::vector<char>& mask,
                                   const std::vector<const std::vector<Value>*>& rows) {
    try {
        settle();
    } catch (RowRefused& refused) {
        if (refused.line < 1 || static_cast<size_t>(refused.line) > rows.size()) throw;
        const std::vector<Value>& row = *rows[static_cast<size_t>(refused.line - 1)];
        // A key is named only when it is the table's primary key and every part was sent.
        bool wholeKey =
            !table_.keyAttnums.empty() && keyColumns_.size() == table_.keyAttnums.size();
        for (int c : keyColumns_) wholeKey = wholeKey && mask[static_cast<size_t>(c)];
        if (wholeKey) {
            for (int c : keyColumns_)
                refused.key.emplace_back(columns_[static_cast<size_t>(c)].name,
                                         messageValue(row[static_cast<size_t>(c)]));
        }
        std::vector<std::string> named{refused.column};
        if (refused.column.empty() && !refused.constraint.empty())
            named = constraintColumns(refused.constraint);
        std::string columnText;
        std::string valueText;
        bool allSent = !named.empty();
        for (const std::string& name : named) {
            size_t c = 0;
            while (c < columns_.size() && columns_[c].name != name) ++c;
            const bool sent = c < columns_.size() && mask[c];
            allSent = allSent && sent;
            columnText += (columnText.empty() ? "" : ", ") + name;
            valueText += (valueText.empty() ? "" : ", ") +
                         (sent ? messageValue(row[c]) : std::string("DEFAULT"));
        }
        refused.column = columnText;
        refused.valueSent = allSent;
        if (allSent) refused.value = valueText;
        refused.described = true;
        throw;
    }
}

}  // namespace db
