/*
 * Keeps client-side rows in a vector that only grows: rowCount_ marks the live prefix, so clearing
 * and refilling reuse Row objects and their value buffers. beginAppend() and beginEdit() set a
 * mode, and post() files the row's index in appended_ or edited_. After a flush, markWritten() and
 * then forgetWritten() leave only the rows still queued.
 */
#include "LocalRowSet.h"

#include "DbError.h"

namespace db {

void LocalRowSet::clear(size_t columns) {
    columns_ = columns;
    appendedSinceClear_ = 0;
    dropRows();
}

void LocalRowSet::dropRows() {
    rowCount_ = 0;
    current_ = 0;
    mode_ = Mode::Browse;
    appended_.clear();
    edited_.clear();
}

// Reuses the slot just past the live rows when one exists, and resets every field an earlier use
// could have left. Only a slot's first use allocates.
LocalRowSet::Row& LocalRowSet::newRow() {
    if (rowCount_ == rows_.size()) rows_.emplace_back();
    Row& row = rows_[rowCount_++];
    row.values.resize(columns_);
    for (Value& v : row.values) v.setNull();
    row.assigned.assign(columns_, 0);
    row.state = RowState::Clean;
    row.queued = false;
    return row;
}

LocalRowSet::Row& LocalRowSet::addFetched() { return newRow(); }

LocalRowSet::Row& LocalRowSet::currentRow() {
    if (atEnd()) throw DbError("no current row");
    return rows_[current_];
}

void LocalRowSet::beginAppend() {
    post();
    newRow();
    current_ = rowCount_ - 1;
    mode_ = Mode::Insert;
}

void LocalRowSet::beginEdit() {
    Row& row = currentRow();
    if (row.state == RowState::Clean) {
        row.original = row.values;
        row.assigned.assign(columns_, 0);
    }
    mode_ = Mode::Edit;
}

void LocalRowSet::post() {
    if (mode_ == Mode::Browse) return;
    Row& row = rows_[current_];
    if (mode_ == Mode::Insert) {
        row.state = RowState::Appended;
        // queued keeps a row that is posted again from being listed twice and keeps its number.
        // For example, the third row appended since clear() keeps number 3.
        if (!row.queued) {
            appended_.push_back(current_);
            row.number = ++appendedSinceClear_;
        }
        row.queued = true;
    } else if (row.state == RowState::Clean) {
        bool changed = false;
        for (char a : row.assigned) changed = changed || a;
        if (changed) {
            row.state = RowState::Edited;
            row.queued = true;
            edited_.push_back(current_);
        }
    }
    mode_ = Mode::Browse;
}

void LocalRowSet::cancelAppend() {
    // Only the last row, not yet posted, can be dropped; in any other case the call leaves
    // everything as it is.
    if (mode_ != Mode::Insert || rows_[current_].queued || current_ + 1 != rowCount_) return;
    --rowCount_;
    current_ = rowCount_;
    mode_ = Mode::Browse;
}

void LocalRowSet::markWritten(size_t index) {
    Row& row = rows_[index];
    row.state = RowState::Clean;
    row.queued = false;
    row.assigned.assign(columns_, 0);
}

void LocalRowSet::forgetWritten() {
    // Compacts each list in place and keeps posting order. A row that markWritten() made clean
    // drops out; a row still queued stays for the next flush.
    auto keep = [&](std::vector<size_t>& list) {
        size_t out = 0;
        for (size_t index : list) {
            if (rows_[index].queued) list[out++] = index;
        }
        list.resize(out);
    };
    keep(appended_);
    keep(edited_);
}

}  // namespace db
