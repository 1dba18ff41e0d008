/*
 * Holds a target query's result in memory and writes its changes back to one table. open runs the
 * statement once, records each column's name, type, source table and attribute number, and decodes
 * every row into a LocalRowSet; navigation, locate and value then work on those local rows only.
 * Edits and appends are staged in the row set; flush sends edited rows as UPDATEs and appended
 * rows as COPY batches through a TableWriter that resolveTable builds on first write from the
 * columns' single source table and its primary key. The flush variant picks the Wait mode passed
 * to the writer.
 */
#include "TargetQuery.h"

#include <libpq-fe.h>

#include <optional>

#include "ColumnCast.h"
#include "DbError.h"
#include "LocalRowSet.h"
#include "PgConnection.h"
#include "PgType.h"
#include "TableWriter.h"
#include "TargetConnection.h"
#include "TargetConnectionImpl.h"

namespace db {

struct TargetQuery::Impl {
    // Source of a result column as libpq reports it: tableOid 0 marks a column that is not a plain
    // table column, which can never be assigned.
    struct ColumnInfo {
        PgTypeClass type = PgTypeClass::Other;
        unsigned int tableOid = 0;
        int attnum = 0;
    };

    PgConnection& pg;
    bool isOpen = false;
    std::vector<Column> columns;
    std::vector<ColumnInfo> info;
    LocalRowSet rows;
    // Made when the query is first written to: the table of its columns and its key.
    std::optional<TableWriter> writer;
    // Filled by resolveTable, for error messages.
    std::string tableName;

    explicit Impl(PgConnection& connection) : pg(connection) {}

    void requireOpen() const {
        if (!isOpen) throw DbError("the query is not open");
    }

    void requireColumn(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= columns.size())
            throw DbError("column index " + std::to_string(index) + " out of range");
    }

    // Builds the writer once; later calls return it. Every column with a nonzero table oid must
    // share one, e.g. oids 16384, 0, 16384 resolve to 16384, while 16384 and 16390 throw.
    TableWriter& resolveTable() {
        if (writer) return *writer;
        unsigned int oid = 0;
        for (const ColumnInfo& c : info) {
            if (c.tableOid == 0) continue;
            if (oid != 0 && c.tableOid != oid)
                throw DbError("the query's columns come from more than one table");
            oid = c.tableOid;
        }
        if (oid == 0) throw DbError("the query has no table to write to");
        // TableWriter keeps a reference to this entry for its whole life.
        const PgTableInfo& table = pg.table(oid);
        std::vector<int> keyColumns;
        // Each key attribute must map to a result column; if any is missing the key is dropped
        // entirely and the fallback below is used.
        for (int attnum : table.keyAttnums) {
            int found = -1;
            for (size_t c = 0; c < info.size(); ++c) {
                if (info[c].attnum == attnum) found = static_cast<int>(c);
            }
            if (found < 0) {
                keyColumns.clear();
                break;
            }
            keyColumns.push_back(found);
        }
        // No primary key among the columns: the row is found by all its original values.
        if (keyColumns.empty()) {
            // Only table columns qualify; expression columns have no stored value to compare with.
            for (size_t c = 0; c < info.size(); ++c) {
                if (info[c].tableOid != 0) keyColumns.push_back(static_cast<int>(c));
            }
        }
        std::vector<TableWriter::Column> written;
        // The type oid is carried alongside the class because the writer checks it for exact
        // binary forms.
        for (size_t c = 0; c < columns.size(); ++c)
            written.push_back({columns[c].name, info[c].type, columns[c].typeOid});
        tableName = table.name;
        writer.emplace(pg, table, std::move(written), std::move(keyColumns));
        return *writer;
    }

    void beginEdit() {
        resolveTable();
        rows.beginEdit();
    }

    void assign(int index, const Value& value) {
        requireOpen();
        requireColumn(index);
        // When the row set reports no edit in progress, one is begun here, which also resolves the
        // table.
        if (!rows.editing()) beginEdit();
        // Checked after beginEdit, so tableName is already filled for the message.
        if (info[index].tableOid == 0)
            throw DbError("column \"" + columns[index].name + "\" is not a column of table " +
                          tableName);
        // castToColumn writes into the current row's slot and returns a reason text on failure,
        // null on success.
        if (const char* reason = castToColumn(value, info[index].type, rows.valueOf(index))) {
            throw ConversionError("cannot convert to " +
                                  std::string(pgTypeClassName(info[index].type)) + " (" + reason +
                                  "): table " + tableName + ", column " + columns[index].name +
                                  ", value \"" + value.toText() + "\"");
        }
        rows.markAssigned(index);
    }

    // Groups appended rows by assigned mask in order of first appearance; a row matching the
    // previous row's group skips the search. E.g. masks A, A, B, A give groups A = {0, 1, 3} and B
    // = {2}.
    void sendAppended(TableWriter& out, TableWriter::Wait wait) {
        // One COPY per set of assigned columns, so unassigned columns take their defaults.
        std::vector<std::vector<char>> masks;
        std::vector<std::vector<size_t>> groups;
        for (size_t index : rows.appended()) {
            const std::vector<char>& mask = rows.row(index).assigned;
            size_t g = masks.size();
            if (g > 0 && masks.back() == mask) {
                g = masks.size() - 1;
            } else {
                for (size_t i = 0; i < masks.size(); ++i) {
                    if (masks[i] == mask) g = i;
                }
            }
            if (g == masks.size()) {
                masks.push_back(mask);
                groups.emplace_back();
            }
            groups[g].push_back(index);
        }
        std::vector<const std::vector<Value>*> values;
        // Every group but the last is sent with Wait::Yes, so its refusal is known before the next
        // COPY starts; the last gets the caller's mode, and KeepOpen is passed to all groups.
        for (size_t g = 0; g < groups.size(); ++g) {
            bool any = false;
            // A mask with no column set means nothing was assigned, so each such row becomes an
            // INSERT with defaults instead of a COPY.
            for (char a : masks[g]) any = any || a;
            if (any) {
                values.clear();
                for (size_t index : groups[g]) values.push_back(&rows.row(index).values);
                const bool last = g + 1 == groups.size();
                try {
                    out.copy(masks[g], values,
                             last || wait == TableWriter::Wait::KeepOpen ? wait
                                                                         : TableWriter::Wait::Yes);
                } catch (RowRefused& refused) {
                    // The writer named the row of this COPY; its number counts the table's rows.
                    if (refused.described)
                        refused.row =
                            rows.row(groups[g][static_cast<size_t>(refused.line - 1)]).number;
                    throw;
                }
            } else {
                for (size_t i = 0; i < groups[g].size(); ++i) out.insertDefaults();
            }
            // Marked only after the group went out, so a throw leaves this group and the later
            // ones unmarked.
            for (size_t index : groups[g]) rows.markWritten(index);
        }
    }

    void flush(TableWriter::Wait wait) {
        requireOpen();
        rows.post();
        // post() above closes an edit or append in progress, so it is counted here.
        if (rows.waiting() == 0) {
            // Nothing to write, yet Wait::Yes still settles a COPY left running by an earlier
            // flush; No and KeepOpen return without touching the connection.
            if (wait == TableWriter::Wait::Yes) pg.collectDeferred();
            return;
        }
        TableWriter& out = resolveTable();
        try {
            // Updates go first, each awaited and checked for a matched row, then the appended
            // rows.
            for (size_t index : rows.edited()) {
                const LocalRowSet::Row& row = rows.row(index);
                out.update(row.assigned, row.values, row.original);
                rows.markWritten(index);
            }
            sendAppended(out, wait);
        } catch (...) {
            rows.forgetWritten();
            throw;
        }
        rows.forgetWritten();
    }

    // Clearing everything is harmless on an already closed query; dropping the writer makes the
    // next open resolve its table again.
    void close() noexcept {
        isOpen = false;
        columns.clear();
        info.clear();
        rows.clear(0);
        writer.reset();
        tableName.clear();
    }

    void open(const std::string& sql) {
        // Closing first means a failing statement leaves the query closed with no columns.
        close();
        PgResult result = pg.exec(sql);
        PGresult* r = result.get();
        int fields = PQnfields(r);
        for (int c = 0; c < fields; ++c) {
            // pgColumnType gives the public column type, pgTypeClass the class used for decoding
            // and casts.
            unsigned int type = PQftype(r, c);
            columns.push_back(Column{PQfname(r, c), pgColumnType(type), type});
            info.push_back(ColumnInfo{pgTypeClass(type), PQftable(r, c), PQftablecol(r, c)});
        }
        rows.clear(columns.size());
        int tuples = PQntuples(r);
        for (int t = 0; t < tuples; ++t) {
            LocalRowSet::Row& row = rows.addFetched();
            for (int c = 0; c < fields; ++c) {
                // NULL fields are skipped, leaving the value addFetched gave it.
                if (PQgetisnull(r, t, c)) continue;
                decodePgText(std::string_view(PQgetvalue(r, t, c),
                                              static_cast<size_t>(PQgetlength(r, t, c))),
                             info[c].type, row.values[c]);
            }
        }
        // Set last, so a decoding failure leaves the query reported closed though columns and rows
        // may be partly filled.
        isOpen = true;
    }
};

TargetQuery::TargetQuery(TargetConnection& connection)
    : impl_(std::make_unique<Impl>(connection.impl().pg)), connection_(connection) {}

TargetQuery::~TargetQuery() noexcept = default;

void TargetQuery::setText(const std::string& sql) { text_ = sql; }

void TargetQuery::open() { impl_->open(text_); }

void TargetQuery::close() noexcept { impl_->close(); }

bool TargetQuery::isOpen() const { return impl_->isOpen; }

const std::vector<Column>& TargetQuery::columns() const { return impl_->columns; }

bool TargetQuery::eof() const { return impl_->rows.atEnd(); }

// Posting first ends any edit or append on the current row; at the end the position stays put.
void TargetQuery::next() {
    LocalRowSet& rows = impl_->rows;
    rows.post();
    if (!rows.atEnd()) rows.moveTo(rows.position() + 1);
}

void TargetQuery::first() {
    impl_->rows.post();
    impl_->rows.moveTo(0);
}

// One-based; past the end it gives the row count, e.g. 5 rows past the end gives 5, not 6.
int64_t TargetQuery::recNo() const {
    const LocalRowSet& rows = impl_->rows;
    return static_cast<int64_t>(rows.atEnd() ? rows.size() : rows.position() + 1);
}

int64_t TargetQuery::recordCount() const { return static_cast<int64_t>(impl_->rows.size()); }

const Value& TargetQuery::value(int index) const {
    impl_->requireColumn(index);
    if (impl_->rows.atEnd()) throw DbError("no current row");
    return impl_->rows.row(impl_->rows.position()).values[index];
}

// Names are split on ';', e.g. "id;name" gives two columns, and every name must be found. The
// first row from the top whose values all compare equal becomes current; without a match the
// position is unchanged.
bool TargetQuery::locate(std::string_view columnNames, const std::vector<Value>& values) {
    impl_->requireOpen();
    std::vector<int> indices;
    while (true) {
        size_t semicolon = columnNames.find(';');
        std::string_view name = columnNames.substr(0, semicolon);
        int index = findColumn(name);
        if (index < 0) throw FieldNotFound("field \"" + std::string(name) + "\" not found");
        indices.push_back(index);
        if (semicolon == std::string_view::npos) break;
        columnNames.remove_prefix(semicolon + 1);
    }
    if (indices.size() != values.size())
        throw DbError("locate needs one value per column, got " + std::to_string(values.size()));
    LocalRowSet& rows = impl_->rows;
    rows.post();
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows.row(r).values;
        bool match = true;
        for (size_t i = 0; i < indices.size() && match; ++i) match = row[indices[i]] == values[i];
        if (match) {
            rows.moveTo(r);
            return true;
        }
    }
    return false;
}

// Resolving first makes a query without one writable table fail before any row is added.
void TargetQuery::append() {
    impl_->requireOpen();
    impl_->resolveTable();
    impl_->rows.beginAppend();
}

void TargetQuery::edit() {
    impl_->requireOpen();
    // Ends any change in progress on the current row before this row's edit begins.
    impl_->rows.post();
    impl_->beginEdit();
}

void TargetQuery::setValue(int index, const Value& value) { impl_->assign(index, value); }

void TargetQuery::setValue(std::string_view name, const Value& value) {
    int index = findColumn(name);
    if (index < 0) throw FieldNotFound("field \"" + std::string(name) + "\" not found");
    impl_->assign(index, value);
}

void TargetQuery::setInteger(int index, int64_t value) {
    impl_->assign(index, Value::fromInt(value));
}

void TargetQuery::setInteger(std::string_view name, int64_t value) {
    setValue(name, Value::fromInt(value));
}

void TargetQuery::setNull(int index) { impl_->assign(index, Value()); }

void TargetQuery::post() { impl_->rows.post(); }

void TargetQuery::cancelAppend() { impl_->rows.cancelAppend(); }

int64_t TargetQuery::pendingRows() const { return static_cast<int64_t>(impl_->rows.waiting()); }

void TargetQuery::flush() { impl_->flush(TableWriter::Wait::Yes); }

void TargetQuery::flushWithoutWaiting() { impl_->flush(TableWriter::Wait::No); }

void TargetQuery::flushKeepingCopyOpen() { impl_->flush(TableWriter::Wait::KeepOpen); }

// Refuses while rows still wait for a flush, so no staged change is lost silently.
void TargetQuery::forgetRows() {
    Impl& q = *impl_;
    q.requireOpen();
    q.rows.post();
    if (q.rows.waiting() != 0) throw DbError("rows waiting for a flush cannot be forgotten");
    q.rows.dropRows();
}

// Unlike forgetRows, neither posts nor checks waiting rows, so staged changes are dropped unsent.
void TargetQuery::discardRows() {
    impl_->requireOpen();
    impl_->rows.dropRows();
}

}  // namespace db
