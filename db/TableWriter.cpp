#include "TableWriter.h"

#include <libpq-fe.h>

#include <algorithm>

#include "CopyBinary.h"
#include "CopyText.h"
#include "DbError.h"
#include "PgConnection.h"

namespace db {

namespace {

// COPY data goes to the server in pieces of about this size.
constexpr size_t kCopyChunk = 1 << 20;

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

bool TableWriter::encodeBinary(const std::vector<char>& mask,
                               const std::vector<const std::vector<Value>*>& rows) {
    size_t fields = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!mask[c]) continue;
        if (!hasExactBinaryForm(columns_[c].typeOid)) return false;
        ++fields;
    }
    binary_.clear();
    appendBinaryCopyHeader(binary_);
    for (const std::vector<Value>* row : rows) {
        appendBinaryTupleStart(fields, binary_);
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (mask[c] && !appendBinaryField((*row)[c], columns_[c].typeOid, binary_))
                return false;
        }
    }
    appendBinaryCopyTrailer(binary_);
    return true;
}

void TableWriter::encodeText(const std::vector<char>& mask,
                             const std::vector<const std::vector<Value>*>& rows) {
    text_.clear();
    for (const std::vector<Value>* row : rows) {
        bool firstField = true;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (!mask[c]) continue;
            if (!firstField) text_ += '\t';
            firstField = false;
            appendCopyField((*row)[c], text_);
        }
        text_ += '\n';
    }
}

void TableWriter::copy(const std::vector<char>& mask,
                       const std::vector<const std::vector<Value>*>& rows, Wait wait) {
    // The whole batch is encoded before it is sent: one value without an exact
    // binary form sends the batch as text instead.
    const bool binary = encodeBinary(mask, rows);
    if (!binary) encodeText(mask, rows);

    std::string sql = "copy " + table_.quotedName + " (";
    bool first = true;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!mask[c]) continue;
        if (!first) sql += ", ";
        first = false;
        sql += PgConnection::quoteIdentifier(columns_[c].name);
    }
    sql += binary ? ") from stdin with (format binary)" : ") from stdin";
    settle();
    PGconn* conn = pg_.get();
    PgResult start(PQexec(conn, sql.c_str()));
    if (!start || start.status() != PGRES_COPY_IN) pg_.fail(start);

    const std::string_view data = binary ? binary_.view() : std::string_view(text_);
    for (size_t at = 0; at < data.size(); at += kCopyChunk) {
        const size_t size = std::min(kCopyChunk, data.size() - at);
        if (PQputCopyData(conn, data.data() + at, static_cast<int>(size)) != 1)
            pg_.failConnection();
    }
    if (PQputCopyEnd(conn, nullptr) != 1) pg_.failConnection();
    // A batch of large rows leaves no large buffer behind.
    if (binary_.capacity() > 4 * kCopyChunk) binary_.release();
    if (text_.capacity() > 4 * kCopyChunk) std::string().swap(text_);
    // The outcome is read by settle(), here or before the connection's next statement.
    pg_.deferCopyOutcome();
    if (wait == Wait::Yes) settle();
}
}  // namespace db
