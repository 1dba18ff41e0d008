#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Value.h"

namespace db {

// The rows a target query holds on the client, like a batch-optimistic record
// set: fetched rows, the row being appended or edited, and the rows posted since
// the last flush, waiting to be written. It knows nothing of the server; the
// query hands the waiting rows to its table writer.
//
// Row storage outlives clear() and dropRows(): a copy loop that starts a new
// batch after every flush reuses the rows and their value buffers.
class LocalRowSet {
public:
    enum class RowState : unsigned char { Clean, Edited, Appended };
    struct Row {
        std::vector<Value> values;
        std::vector<Value> original;  // as fetched, to find the row again for an UPDATE
        std::vector<char> assigned;   // columns given a value since the row was posted
        RowState state = RowState::Clean;
        bool queued = false;  // posted and waiting for the next flush
        int64_t number = 0;   // appended rows: 1 for the first posted since clear()
    };

    // Empties the set for rows of `columns` values.
    void clear(size_t columns);
    // Drops every row, waiting ones included; the column count stays.
    void dropRows();

    // A fetched row at the end, every value NULL, for the caller to fill.
    Row& addFetched();

    size_t size() const { return rowCount_; }
    bool atEnd() const { return current_ >= rowCount_; }
    size_t position() const { return current_; }
    void moveTo(size_t index) { current_ = index; }
    const Row& row(size_t index) const { return rows_[index]; }
    // Throws DbError at the end.
    Row& currentRow();

    bool editing() const { return mode_ != Mode::Browse; }
    bool appending() const { return mode_ == Mode::Insert; }
    // Adds an empty row at the end and stands on it; every column unassigned.
    void beginAppend();
    // Starts an edit of the current row, keeping its fetched values.
    void beginEdit();
    // The current row's value of `column`, to be given a new content; then
    // markAssigned(column) once it holds it.
    Value& valueOf(size_t column) { return rows_[current_].values[column]; }
    void markAssigned(size_t column) { rows_[current_].assigned[column] = 1; }
    // Keeps the row being appended or edited for the next flush; nothing when browsing.
    void post();
    // Drops the row being appended, as if it had never been begun; nothing otherwise.
    void cancelAppend();

    // Rows waiting for the next flush, in the order they were posted.
    const std::vector<size_t>& appended() const { return appended_; }
    const std::vector<size_t>& edited() const { return edited_; }
    size_t waiting() const { return appended_.size() + edited_.size(); }
    // The row was written: it is a clean row again.
    void markWritten(size_t index);
    // Drops written rows from the waiting lists, whatever happened to the others.
    void forgetWritten();

private:
    enum class Mode { Browse, Edit, Insert };

    Row& newRow();

    std::vector<Row> rows_;
    size_t columns_ = 0;
    size_t rowCount_ = 0;
    size_t current_ = 0;
    Mode mode_ = Mode::Browse;
    std::vector<size_t> appended_;
    std::vector<size_t> edited_;
    int64_t appendedSinceClear_ = 0;
};

}  // namespace db
