#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CheckedColumns.h"
#include "ColumnChanges.h"
#include "RawHasher.h"
#include "StoredRows.h"
#include "TableFingerprint.h"
#include "TableResult.h"
#include "TextHasher.h"
#include "db/ColumnType.h"

namespace db {
class RowReader;
class TargetConnection;
}  // namespace db

namespace engine {

// Proves one table copy: what the target stores is what the run sent. The copy
// loop hands every row it sends to addSentRow, the one place where sent values
// are taken; verify() reads the table back with COPY TO and compares, column by
// column, an order-independent fingerprint of the values. Equal values count as
// equal however they are spelled: 1.50 = 1.5, timestamps to the microsecond, text
// byte for byte (blank padding of char(n) aside). Rows are matched by the table's
// primary key when every key column is sent, otherwise as a multiset of values.
// Sizes are decided once per table; a row costs no allocation.
class CopyVerifier {
public:
    // `sent[i]`: the copy assigns target column i. `keyColumns`: the primary key's
    // column names (empty when the table has none).
    CopyVerifier(std::string table, const std::vector<db::Column>& targetColumns,
                 const std::vector<bool>& sent, const std::vector<std::string>& keyColumns);
    // Its parts refer to its columns: it stays where it was made.
    CopyVerifier(const CopyVerifier&) = delete;
    CopyVerifier& operator=(const CopyVerifier&) = delete;

    // Takes in the rows the table holds before the copy (the built-in rows that
    // emptying keeps): the target is then expected to hold them and the rows sent.
    void addExistingRows(db::TargetConnection& target);
    int64_t existingRows() const { return existingRows_; }

    // The row just filled for sending; its columns are those of the constructor.
    void addSentRow(const db::RowReader& row);
    int64_t rowsSent() const { return rowsSent_; }

    // Calls its argument once for every row sent, filled as it was sent. Used only
    // when a column differs, to count its changed values and find an example.
    using Replay = ReplaySent;

    struct Outcome {
        int64_t storedRows = 0;
        std::vector<ChangedColumn> changed;
    };
    Outcome verify(db::TargetConnection& target, const Replay& replay);

    // Called every kRowsPerStopCheck rows read back; may throw to end the
    // read-back (the rest is drained unhashed, then the exception goes on).
    void setStopCheck(std::function<void()> check) { stopCheck_ = std::move(check); }
    static constexpr int64_t kRowsPerStopCheck = 4096;

    // Tables of at least this many pages are read back in two halves at once,
    // the second on a second connection (none by default).
    void readInHalvesFromPages(int64_t pages) { twoHalvesFromPages_ = pages; }
    // Called just before the second connection reads: it sees only committed rows.
    void setBeforeSecondConnection(std::function<void()> commit) {
        beforeSecondConnection_ = std::move(commit);
    }

private:
    // The form both sides are hashed in: the binary one while every column has
    // an exact binary form and every value sent is in it, else the text one.
    RowHasher& hasher() { return rawHasher_ ? static_cast<RowHasher&>(*rawHasher_) : textHasher_; }

    std::string table_;
    CheckedColumns columns_;
    StoredRows stored_;
    TextHasher textHasher_;
    // None when a column has no exact binary form, or since a value sent had none.
    std::unique_ptr<RawHasher> rawHasher_;
    // The rows sent so far; none when they are to be hashed again, in the text
    // form, from the replay (a value sent in an unusual spelling).
    std::optional<TableFingerprint> sent_;
    // Rows kept by emptying, in both forms: a table hashed in binary may yet
    // have to be compared as text.
    TableFingerprint existingRaw_;
    TableFingerprint existingText_;
    std::vector<uint64_t> hashes_;  // scratch: the current row's value hashes
    int64_t rowsSent_ = 0;
    int64_t existingRows_ = 0;
    int64_t twoHalvesFromPages_ = INT64_MAX;
    std::function<void()> stopCheck_;
    std::function<void()> beforeSecondConnection_;
};

}  // namespace engine
