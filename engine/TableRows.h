#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CopyVerifier.h"
#include "RefusedRowText.h"
#include "Rehearsal.h"
#include "TableResult.h"

namespace db {
struct Column;
}

namespace engine {

struct RunContext;
class ColumnPlan;
struct TablePlan;
class TableTransaction;

// What the copy of one table's rows sent, for its checks and its report line.
struct TableCopy {
    int64_t rowsRead = 0;
    std::vector<std::string> unfilledColumns;  // target columns no rule fills
    std::unique_ptr<CopyVerifier> verifier;    // null when verification is off
    CopyVerifier::Replay replay;               // sends the rows again, for a second look

    // Set before the copy: the primary key (read from the catalogue when unset),
    // whether the run emptied the table itself (it then holds no rows to read
    // before the copy), and what must happen before a second connection reads
    // the table back (it sees committed rows only).
    std::optional<std::vector<std::string>> keyColumns;
    bool targetEmptied = false;
    std::function<void()> beforeSecondConnection;
};

// A rehearsal's copy of a table goes on past values it cannot convert and, into
// the staging table, leaves out rows the column types themselves refused.
struct RehearsedCopy {
    bool staging = false;        // rows go into the staging table: no check of what is stored
    std::set<int64_t> leaveOut;  // source rows the staging table's types refused
    // Of those, the ones still to be listed: the load that leaves a row out reads
    // its key (the staging table has none to name it by).
    std::map<int64_t, Finding> unlisted;
    std::vector<int64_t> skipped;  // source rows this load left out, ascending
    Rehearsal found;               // this load's values that could not be converted
    std::vector<std::string> keyColumns;
};

// "k=v, k2=v2", or "第 n 行" when the row has no key to name it by.
std::string keyText(const RowKey& key, int64_t row);

// Copies the rows of `plan`'s table (`count` of them, as counted) from
// qrySourceData into qryTargetData, open on the emptied table; `sourceOpen`:
// qrySourceData already stands on the first row. One COPY for all batches; a
// refused row rolls `transaction` back and copies again one COPY a batch, so that
// the refusal names its row and the batches before it stay. A rehearsal
// (`rehearsed`) lists every refused row instead and ends with TableRefusedRows.
void copyTableRows(RunContext& ctx, const TablePlan& plan, int64_t count, bool binary,
                   bool sourceOpen, TableTransaction& transaction, TableCopy& copy,
                   RehearsedCopy* rehearsed = nullptr);

// Rows read = source count, rows stored = rows read, every column as sent; fills
// the result's counts and changed columns.
void checkCopy(RunContext& ctx, const std::string& table, int64_t count, TableCopy& copy,
               TableResult& result);

// Sets up `copy` for a copy of `table` by `plan` into `targetColumns`: the
// unfilled columns and, when ctx.verifyCopies, the verifier (with the table's
// primary key, copy.keyColumns or read from the target's catalogue).
void planTableCopy(RunContext& ctx, const std::string& table, const ColumnPlan& plan,
                   const std::vector<db::Column>& targetColumns, TableCopy& copy);

// The error of a table whose rows read differ from the source count.
std::string rowsReadMismatch(const std::string& table, int64_t rowsRead, int64_t count);

// The progress line of one table, "正在导入表[ D ]的数据(n/count)。", rebuilt in
// one reused buffer so that a row costs no allocation.
class ProgressLine {
public:
    explicit ProgressLine(const std::string& displayName);
    const std::string& text(int64_t row, int64_t count);

private:
    std::string prefix_;
    std::string line_;
};

}  // namespace engine
