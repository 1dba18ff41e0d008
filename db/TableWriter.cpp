#include "TableWriter.h"

#include <libpq-fe.h>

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

void TableWriter::copy(const std::vector<char>& mask,
                       const std::vector<const std::vector<Value>*>& rows, Wait wait) {
    std::string sql = "copy " + table_.quotedName + " (";
    bool first = true;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!mask[c]) continue;
        if (!first) sql += ", ";
        first = false;
        sql += PgConnection::quoteIdentifier(columns_[c].name);
    }
    sql += ") from stdin";
    settle();
    PGconn* conn = pg_.get();
    PgResult start(PQexec(conn, sql.c_str()));
    if (!start || start.status() != PGRES_COPY_IN) pg_.fail(start);

    auto put = [&]() {
        if (!buffer_.empty() &&
            PQputCopyData(conn, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
            buffer_.clear();
            pg_.failConnection();
        }
        buffer_.clear();
    };
    buffer_.clear();
    for (const std::vector<Value>* row : rows) {
        bool firstField = true;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (!mask[c]) continue;
            if (!firstField) buffer_ += '\t';
            firstField = false;
            appendCopyField((*row)[c], buffer_);
        }
        buffer_ += '\n';
        if (buffer_.size() >= kCopyChunk) put();
    }
    put();
    if (PQputCopyEnd(conn, nullptr) != 1) pg_.failConnection();
    // The outcome is read by settle(), here or before the connection's next statement.
    pg_.deferCopyOutcome();
    if (wait == Wait::Yes) settle();
}

}  // namespace db
