#include "TableRows.h"

#include <charconv>
#include <exception>

#include "ColumnMapping.h"
#include "RefusedRowText.h"
#include "RehearsalFindings.h"
#include "RunContext.h"
#include "RunError.h"
#include "RunHost.h"
#include "StagingTable.h"
#include "StopRequest.h"
#include "TablePlan.h"
#include "TableProgress.h"
#include "TableStatements.h"
#include "TableTransaction.h"
#include "TargetCatalogue.h"
#include "db/DbError.h"
#include "db/SourceQuery.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// Rows per flush: large rows (a binary column) go in small batches.
constexpr int kRowsPerFlush = 1000;
constexpr int kBinaryRowsPerFlush = 10;

// The primary key (`keyColumns`) of the current source row as the plan sends it;
// empty when the table has none or a part of it is not taken from the source.
RowKey sourceKey(RunContext& ctx, const std::vector<std::string>& keyColumns,
                 const ColumnPlan& plan, const db::RowReader& source) {
    const std::vector<db::Column>& columns = ctx.qryTargetData->columns();
    RowKey key;
    for (const std::string& name : keyColumns) {
        size_t i = 0;
        while (i < columns.size() && columns[i].name != name) ++i;
        if (i == columns.size() || plan.rules()[i].sourceIndex < 0) return {};
        key.emplace_back(name, db::messageValue(source.value(plan.rules()[i].sourceIndex)));
    }
    return key;
}

// How the batches of a table reach the server: all in one COPY, or one COPY each.
enum class Batches { OneCopy, CopyEach };

// Column and value named by a conversion's text ("..., column c, value \"v\"").
std::pair<std::string, std::string> conversionPlace(const std::string& message) {
    std::string column, value;
    const size_t valueAt = message.rfind(", value \"");
    if (valueAt != std::string::npos) {
        value = message.substr(valueAt + 9);
        if (!value.empty() && value.back() == '"') value.pop_back();
        const size_t columnAt = message.rfind(", column ", valueAt);
        if (columnAt != std::string::npos)
            column = message.substr(columnAt + 9, valueAt - columnAt - 9);
    }
    return {column, value};
}

// `sourceOpen`: qrySourceData already stands on the first of the rows.
void copyRows(RunContext& ctx, const TablePlan& tablePlan, int64_t count, bool binary,
              Batches batches, bool sourceOpen, TableCopy& copy,
              RehearsedCopy* rehearsed = nullptr) {
    const std::string& table = tablePlan.table;
    const std::string& sourceSql = tablePlan.sourceSql;
    const std::string& display = tablePlan.display;
    db::SourceQuery& source = *ctx.qrySourceData;
    db::TargetQuery& target = *ctx.qryTargetData;
    if (!sourceOpen) {
        source.close();
        source.setText(rowsStatement(ctx, sourceSql));
        source.open();
    }

    auto plan = std::make_shared<ColumnPlan>(
        ColumnPlan::forTable(table, target.columns(), source.columns()));
    if (rehearsed && rehearsed->staging) {
        copy.verifier.reset();
    } else {
        planTableCopy(ctx, table, *plan, target.columns(), copy);
    }
    CopyVerifier* verifier = copy.verifier.get();
    ProgressLine progress(display);
    const int rowsPerFlush = binary ? kBinaryRowsPerFlush : kRowsPerFlush;
    ctx.host->phase(RunPhase::Copying, table);
    int pending = 0;
    int64_t read = 0;
    int64_t sourceRow = 0;
    reportTableProgress(ctx, table, 0, count);
    for (; !source.eof(); source.next()) {
        ++sourceRow;
        if (rehearsed && rehearsed->leaveOut.count(sourceRow)) {
            rehearsed->skipped.push_back(sourceRow);
            auto unlisted = rehearsed->unlisted.find(sourceRow);
            if (unlisted != rehearsed->unlisted.end()) {
                const Finding& f = unlisted->second;
                addProblemRow(
                    *ctx.rehearsal, table, f.column, f.kind.c_str(), f.constraint, f.reason,
                    {keyText(sourceKey(ctx, rehearsed->keyColumns, *plan, source), sourceRow),
                     f.examples.front().value});
                rehearsed->unlisted.erase(unlisted);
            }
            continue;
        }
        target.append();
        try {
            FillTargetRow(*plan, source, target);
        } catch (const db::ConversionError& e) {
            if (!rehearsed) {
                throw RunError(unconvertibleRowText(
                    table, read + 1, sourceKey(ctx, tablePlan.target.keyColumns, *plan, source),
                    e.what()));
            }
            // Listed without a round trip; the row stays out and the copy goes on.
            target.cancelAppend();
            rehearsed->skipped.push_back(sourceRow);
            const auto [column, value] = conversionPlace(e.what());
            addProblemRow(rehearsed->found, table, column, conversionKind(e.what()), "", e.what(),
                          {keyText(sourceKey(ctx, rehearsed->keyColumns, *plan, source), sourceRow),
                           exampleValue(value)});
            continue;
        }
        // The values sent, taken here and nowhere else.
        if (verifier) verifier->addSentRow(target);
        target.post();
        ++read;
        if (++pending == rowsPerFlush) {
            // A stop lands between batches: this one is dropped unsent.
            throwIfStopRequested(ctx);
            // One COPY: the server stores the batches while the next ones are read.
            // One COPY a batch: each is waited for, so that a refused row is
            // named while its batch is still at hand.
            if (batches == Batches::OneCopy) {
                target.flushKeepingCopyOpen();
            } else {
                target.flush();
            }
            target.forgetRows();
            pending = 0;
            reportTableProgress(ctx, table, source.recNo(), count);
        }
        ctx.host->replaceLastLog(progress.text(source.recNo(), count));
    }
    // Sends the rest and waits for every batch: only then is the table copied.
    if (batches == Batches::OneCopy) target.flushKeepingCopyOpen();
    target.flush();
    copy.rowsRead = read;
    target.discardRows();

    copy.replay = [&ctx, plan, sourceSql](const std::function<void(const db::RowReader&)>& each) {
        db::SourceQuery& again = *ctx.qrySourceData;
        db::TargetQuery& rows = *ctx.qryTargetData;
        again.close();
        again.setText(rowsStatement(ctx, sourceSql));
        again.open();
        int pending = 0;
        for (; !again.eof(); again.next()) {
            rows.append();
            FillTargetRow(*plan, again, rows);
            each(rows);
            if (++pending == kRowsPerFlush) {
                rows.discardRows();
                pending = 0;
            }
        }
        rows.discardRows();
        again.close();
    };
}

// A rehearsal of a table the target refused rows of: every row goes into a staging
// table without constraints, one query per kind of refusal lists and marks the
// refused rows, and the others go into the target table, so that the later steps
// see it as near as can be to what the real run would leave once the data is
// mended. Ends the table with TableRefusedRows.
void rehearseRefusedRows(RunContext& ctx, const TablePlan& plan, int64_t count, bool binary,
                         TableCopy& copy, RehearsedCopy& rehearsed,
                         const std::string& firstRefusal) {
    Rehearsal& rehearsal = *ctx.rehearsal;
    const size_t before = rehearsal.problems.size();
    StagingTable staging(ctx, plan);
    rehearsed.staging = true;
    for (int refusedByType = 0;; ++refusedByType) {
        rehearsed.skipped.clear();
        rehearsed.found = Rehearsal{};
        db::TargetQuery& target = *ctx.qryTargetData;
        target.close();
        target.setText(std::string("select * from ") + StagingTable::kSql + " where 1<0");
        target.open();
        try {
            copyRows(ctx, plan, count, binary, Batches::CopyEach, false, copy, &rehearsed);
            break;
        } catch (const db::RowRefused& refused) {
            // A value the column's type itself cannot hold (a date out of its range,
            // text that is no number): named by the server, it is left out of the
            // next load. Each such row costs a load; past a few the table is given up.
            if (!refused.described || refusedByType == kMaxExamples) throw;
            const int64_t row = sourceRowNumber(refused.row, rehearsed.skipped);
            rehearsed.leaveOut.insert(row);
            Finding& f = rehearsed.unlisted[row];
            f.column = refused.column;
            f.kind = refusalKind(refused.sqlState());
            f.constraint = refused.constraint;
            f.reason = refused.reason;
            f.examples.push_back({"", refused.valueSent ? exampleValue(refused.value) : "NULL"});
        }
        staging.recreate();
    }
    for (Finding& f : rehearsed.found.problems) rehearsal.problems.push_back(std::move(f));
    staging.findRefusedRows(rehearsal, rehearsed.skipped);
    staging.storePassingRows(rehearsal);
    if (rehearsal.problems.size() == before) {
        // Refused for a reason no query here looks for: the server's own text.
        Finding f;
        f.table = plan.table;
        f.kind = finding::kRefused;
        f.reason = firstRefusal;
        rehearsal.problems.push_back(std::move(f));
    }
    throw TableRefusedRows(problemsSummary(rehearsal, plan.table, before));
}

}  // namespace

std::string keyText(const RowKey& key, int64_t row) {
    if (key.empty()) return "第 " + std::to_string(row) + " 行";
    std::string text;
    for (const auto& [name, value] : key) text += (text.empty() ? "" : ", ") + name + "=" + value;
    return text;
}

// One COPY for all batches spares the server a statement a batch. When it
// refuses a row, though, none of those batches is stored: the table is then
// emptied and copied again one COPY a batch, so that the refusal ends the run
// at its own batch with the batches before it stored.
//
// The one COPY's refusal names a line of the COPY, not a row the operator can
// find; the copy again names the refused row by its number in the table, its
// key and its value. A refusal that the one COPY only reports after another
// error (a value that cannot be converted, further on) came first, and is
// reported the same way. A rehearsal lists every refused row instead
// (rehearseRefusedRows).
//
// The table's transaction is rolled back first (a refused row has aborted it),
// and the copy again runs outside one: each batch is stored when it is sent.
void copyTableRows(RunContext& ctx, const TablePlan& plan, int64_t count, bool binary,
                   bool sourceOpen, TableTransaction& transaction, TableCopy& copy,
                   RehearsedCopy* rehearsed) {
    std::string firstRefusal;
    try {
        copyRows(ctx, plan, count, binary, Batches::OneCopy, sourceOpen, copy, rehearsed);
        return;
    } catch (const db::SpannedCopyError& e) {
        firstRefusal = e.what();
    } catch (const db::RowRefused& e) {
        firstRefusal = e.what();
    } catch (const RunInterrupted&) {
        throw;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        try {
            ctx.conTarget->settlePending();
        } catch (const db::SpannedCopyError& e) {
            error = nullptr;
            firstRefusal = e.what();
        } catch (const db::RowRefused& e) {
            error = nullptr;
            firstRefusal = e.what();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) std::rethrow_exception(error);
    }
    transaction.rollback();
    setTriggers(ctx, plan, "disable");
    emptyTargetTable(ctx, plan);
    if (rehearsed) {
        rehearseRefusedRows(ctx, plan, count, binary, copy, *rehearsed, firstRefusal);
        return;
    }
    openTargetTable(ctx, plan);
    try {
        copyRows(ctx, plan, count, binary, Batches::CopyEach, false, copy);
    } catch (const db::RowRefused& refused) {
        if (!refused.described) throw;
        throw RunError(refusedRowText(plan.table, refused));
    }
}

// Rows read = source count, rows stored = rows read, every column as sent.
void checkCopy(RunContext& ctx, const std::string& table, int64_t count, TableCopy& copy,
               TableResult& result) {
    if (copy.rowsRead != count) throw RunError(rowsReadMismatch(table, copy.rowsRead, count));
    result.unfilledColumns = copy.unfilledColumns;
    if (!copy.verifier) {
        result.status = TableStatus::Copied;
        result.targetRows = copy.rowsRead;
        return;
    }
    ctx.host->phase(RunPhase::Checking, table);
    CopyVerifier::Outcome outcome = copy.verifier->verify(*ctx.conTarget, copy.replay);
    result.targetRows = outcome.storedRows;
    const int64_t kept = copy.verifier->existingRows();
    result.keptRows = kept;
    if (outcome.storedRows != copy.rowsRead + kept) {
        throw RunError("表[ " + table + " ]读到 " + std::to_string(copy.rowsRead) + " 条数据" +
                       (kept ? "（目标表另保留 " + std::to_string(kept) + " 条）" : "") +
                       "，目标表中存有 " + std::to_string(outcome.storedRows) + " 条。");
    }
    result.changedColumns = std::move(outcome.changed);
    result.status = result.changedColumns.empty() ? TableStatus::Copied : TableStatus::Changed;
}

std::string rowsReadMismatch(const std::string& table, int64_t rowsRead, int64_t count) {
    return "表[ " + table + " ]读到 " + std::to_string(rowsRead) + " 条数据，与源表计数 " +
           std::to_string(count) + " 条不符。";
}

void planTableCopy(RunContext& ctx, const std::string& table, const ColumnPlan& plan,
                   const std::vector<db::Column>& targetColumns, TableCopy& copy) {
    std::vector<bool> sent(targetColumns.size(), false);
    copy.unfilledColumns.clear();
    for (size_t i = 0; i < targetColumns.size(); ++i) {
        sent[i] = plan.rules()[i].kind != ColumnRule::Kind::Unassigned;
        if (!sent[i]) copy.unfilledColumns.push_back(targetColumns[i].name);
    }
    copy.verifier.reset();
    if (ctx.verifyCopies) {
        if (!copy.keyColumns)
            copy.keyColumns = TargetCatalogue::readTable(*ctx.qryTargetTmp, table).keyColumns;
        copy.verifier =
            std::make_unique<CopyVerifier>(table, targetColumns, sent, *copy.keyColumns);
        copy.verifier->readInHalvesFromPages(ctx.verifyInHalvesFromPages);
        copy.verifier->setStopCheck([&ctx] { throwIfStopRequested(ctx); });
        copy.verifier->setBeforeSecondConnection(copy.beforeSecondConnection);
        // A table the run has just emptied holds no rows to read.
        if (!copy.targetEmptied) copy.verifier->addExistingRows(*ctx.conTarget);
    }
}

ProgressLine::ProgressLine(const std::string& displayName)
    : prefix_("正在导入表[ " + displayName + " ]的数据(") {
    line_.reserve(prefix_.size() + 48);
}

const std::string& ProgressLine::text(int64_t row, int64_t count) {
    char digits[24];
    line_.assign(prefix_);
    auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
    line_.append(digits, end);
    line_.push_back('/');
    end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    line_.append(digits, end);
    line_.append(")。");
    return line_;
}

}  // namespace engine
