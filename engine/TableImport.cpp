#include "TableImport.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <set>

#include "ColumnMapping.h"
#include "RefusedRowText.h"
#include "RehearsalFindings.h"
#include "ResumeRecord.h"
#include "RunContext.h"
#include "RunError.h"
#include "RunHost.h"
#include "SourceStatements.h"
#include "SpecialTables.h"
#include "SqlLiteral.h"
#include "SqlName.h"
#include "StagingTable.h"
#include "StopRequest.h"
#include "TablePlan.h"
#include "TableProgress.h"
#include "TableTransaction.h"
#include "TargetCatalogue.h"
#include "core/TextRules.h"
#include "db/DbError.h"
#include "db/SourceConnection.h"
#include "db/SourceQuery.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// Rows per flush: large rows (a binary column) go in small batches.
constexpr int kRowsPerFlush = 1000;
constexpr int kBinaryRowsPerFlush = 10;

// SQL Server's "Invalid object name": the only count error that means "no such table".
constexpr int kInvalidObjectName = 208;

bool onSkipList(const RunContext& ctx, const std::string& table) {
    for (const std::string& line : ctx.LoadTableList) {
        if (core::equalsIgnoreCaseAscii(line, table)) return true;
    }
    return false;
}

// The tables before the stored one in list order are done. The list is sorted
// with lessIgnoreCase, so the same order decides here; a byte-wise test would
// disagree with the list where case or "_" against a digit differ.
bool doneInEarlierRun(const ResumeState& resume, const std::string& table) {
    return resume.resume && resume.step == "11" && core::lessIgnoreCase(table, resume.table);
}

void recordTable(const RunContext& ctx, const std::string& table) {
    ResumeRecord(ctx).writeTable(table);
}

std::string triggersText(const TablePlan& plan, const char* state) {
    std::string text = "alter table " + plan.targetSql + " " + state + " trigger all;";
    if (const char* companion = plan.special.companion)
        text += std::string("alter table ") + companion + " " + state + " trigger all;";
    return text;
}

void setTriggers(RunContext& ctx, const TablePlan& plan, const char* state) {
    ctx.conTarget->execute(triggersText(plan, state));
}

// The source row count; false when the source has no such table. Any other
// error (a lost connection, a permission, an arithmetic error inside a view) is
// the run's error: absorbing it would copy nothing and still end in success.
bool countSourceRows(RunContext& ctx, const std::string& sourceSql, int64_t& count) {
    db::SourceQuery& source = *ctx.qrySourceData;
    try {
        source.close();
        source.setText(sourcesql::CountRows(sourceSql));
        source.open();
        count = source.asInteger("cnt");
        // Read to its end: closing a query with its end unread costs a cancel.
        source.next();
        source.close();
        return true;
    } catch (const db::DbError& e) {
        source.close();
        if (e.number() == kInvalidObjectName) return false;
        throw;
    }
}

// The plain emptying (companion first); a table with its own emptying has none.
std::string emptyingText(const TablePlan& plan) {
    if (plan.special.empty) return {};
    std::string text;
    if (plan.special.companion) text = std::string("delete from ") + plan.special.companion + ";";
    return text + "delete from " + plan.targetSql + ";";
}

void emptyTargetTable(RunContext& ctx, const TablePlan& plan) {
    if (plan.special.empty) {
        plan.special.empty(ctx);
        return;
    }
    ctx.conTarget->execute(emptyingText(plan));
}

// Reports target columns the source lacks (dev mode) and tells whether a copied
// column is binary.
bool inspectColumns(RunContext& ctx, const std::string& sourceTable) {
    bool binary = false;
    for (const db::Column& column : ctx.qryTargetData->columns()) {
        if (!ctx.qrySourceData->hasColumn(column.name)) {
            if (ctx.DevMode) {
                ctx.host->appendLog("在源数据库中未找到表[ " + sourceTable + " ]的字段[ " +
                                    column.name + " ]。");
            }
        } else if (db::isBinary(column.type)) {
            binary = true;
        }
    }
    return binary;
}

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

// The rows of a table the copy reads: all of them, or in a quick check the first
// sampleRows.
std::string rowsStatement(const RunContext& ctx, const std::string& sourceSql) {
    if (ctx.rehearsal && ctx.rehearsal->sampleRows)
        return sourcesql::FirstRows(sourceSql, *ctx.rehearsal->sampleRows);
    return sourcesql::AllRows(sourceSql);
}

// How the batches of a table reach the server: all in one COPY, or one COPY each.
enum class Batches { OneCopy, CopyEach };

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

std::string keyText(const RowKey& key, int64_t row) {
    if (key.empty()) return "第 " + std::to_string(row) + " 行";
    std::string text;
    for (const auto& [name, value] : key) text += (text.empty() ? "" : ", ") + name + "=" + value;
    return text;
}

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

// `before`: statements sent ahead of the column query, in the same round trip.
void openTargetTable(RunContext& ctx, const TablePlan& plan, const std::string& before = {}) {
    db::TargetQuery& target = *ctx.qryTargetData;
    target.close();
    target.setText(before + "select * from " + plan.targetSql + " where 1<0");
    target.open();
}

void rehearseRefusedRows(RunContext& ctx, const TablePlan& plan, int64_t count, bool binary,
                         TableCopy& copy, RehearsedCopy& rehearsed,
                         const std::string& firstRefusal);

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
                   RehearsedCopy* rehearsed = nullptr) {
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

// Steps of one table between the skip tests and the closing actions. Returns
// true when the table ran to its end, its closing actions included.
//
// The table's target statements run in `transaction`: triggers off, emptying and
// the column list in one round trip, then the rows, then the sequence, triggers
// on and the commit in one more. A failure before the rows rolls it all back,
// leaving the table as it was; from the rows on, what they stored stays (see
// TableTransaction). Where the batches before a refused row must stay, or a
// special copy's rows, they go in outside it.
bool importTableBody(RunContext& ctx, const TablePlan& plan, const ResumeState& resume,
                     TableResult& result, TableTransaction& transaction) {
    const std::string& table = plan.table;
    if (onSkipList(ctx, table)) {
        ctx.host->appendLog("\r\n跳过表[ " + table + " ]。");
        return false;
    }
    if (doneInEarlierRun(resume, table)) {
        result.earlierPart = true;
        return false;
    }

    recordTable(ctx, table);
    const std::string& display = plan.display;
    ctx.host->appendLog("\r\n开始导入表[ " + display + " ]的数据。");
    const std::string& sourceTable = plan.sourceTable;
    const std::string& sourceSql = plan.sourceSql;

    // Counted before the target is touched: a table the source lacks or has no
    // rows of costs the target only its closing actions.
    int64_t count = 0;
    if (!countSourceRows(ctx, sourceSql, count)) {
        result.status = TableStatus::Absent;
        if (ctx.DevMode) ctx.host->appendLog("表[ " + sourceTable + " ]不存在。");
        return false;
    }
    result.sourceRows = count;
    if (count == 0) {
        result.status = TableStatus::Empty;
        ctx.host->appendLog("表[ " + sourceTable + " ]中无数据。");
        return false;
    }

    // An ordinary table's rows are asked for at once: their columns are the
    // source's column list, and the rows stream while the target is prepared.
    // A special table's hooks use the source themselves: its column list only.
    const bool plain = plan.plain();
    db::SourceQuery& source = *ctx.qrySourceData;
    source.close();
    source.setText(plain ? rowsStatement(ctx, sourceSql) : sourcesql::ColumnList(sourceSql));
    source.open();

    const SpecialTable& special = plan.special;
    if (special.merge) {
        ctx.conTarget->execute(transaction.begin() + triggersText(plan, "disable"));
        // Status first: a merge that fails is reported as failed by the caller.
        result.status = TableStatus::Merged;
        special.merge(ctx, table, sourceSql);
        return false;
    }

    // A plan that cannot copy the table refuses it before anything is stored:
    // the rollback puts the rows emptied with the column query back.
    openTargetTable(ctx, plan,
                    transaction.begin() + triggersText(plan, "disable") + emptyingText(plan));
    const std::vector<db::Column>& targetColumns = ctx.qryTargetData->columns();
    const std::string refusal = planRefusal(
        table, sourceTable, ColumnPlan::forTable(table, targetColumns, source.columns()),
        targetColumns, source.columns());
    if (!refusal.empty()) throw RunError(refusal);

    if (special.empty) {
        emptyTargetTable(ctx, plan);
        openTargetTable(ctx, plan);
    }
    const bool binary = inspectColumns(ctx, sourceTable);

    ctx.host->appendLog("正在导入表[ " + display + " ]的数据");
    transaction.rowsBegin();
    TableCopy copy;
    copy.keyColumns = plan.target.keyColumns;
    copy.targetEmptied = !special.empty;
    copy.beforeSecondConnection = [&transaction] { transaction.commitSoFar(); };
    if (special.copyRows) {
        // Its rows go in outside the transaction: the batches stored before a
        // refused row stay.
        ctx.conTarget->execute(transaction.commit());
        transaction.committed();
        try {
            special.copyRows(ctx, display, count, copy);
        } catch (const db::RowRefused& refused) {
            if (!refused.described) throw;
            if (ctx.rehearsal) {
                // A special table's copy stops at its first refused row.
                const size_t before = ctx.rehearsal->problems.size();
                addProblemRow(*ctx.rehearsal, table, refused.column,
                              refusalKind(refused.sqlState()), refused.constraint, refused.reason,
                              {keyText(refused.key, refused.row),
                               refused.valueSent ? exampleValue(refused.value) : "NULL"});
                throw TableRefusedRows(problemsSummary(*ctx.rehearsal, table, before));
            }
            throw RunError(refusedRowText(table, refused));
        }
        checkCopy(ctx, table, count, copy, result);
        if (special.cleanUp) special.cleanUp(ctx);
    } else if (ctx.rehearsal) {
        // A quick check reads the first rows only; the count stays the table's.
        const int64_t toRead =
            ctx.rehearsal->sampleRows ? std::min(count, *ctx.rehearsal->sampleRows) : count;
        RehearsedCopy rehearsed;
        rehearsed.keyColumns = plan.target.keyColumns;
        copyTableRows(ctx, plan, toRead, binary, plain, transaction, copy, &rehearsed);
        if (!rehearsed.found.problems.empty()) {
            // The other rows are in: only the values that could not be converted are missing.
            transaction.commitSoFar();
            Rehearsal& rehearsal = *ctx.rehearsal;
            const size_t before = rehearsal.problems.size();
            for (Finding& f : rehearsed.found.problems) rehearsal.problems.push_back(std::move(f));
            throw TableRefusedRows(problemsSummary(rehearsal, table, before));
        }
        checkCopy(ctx, table, toRead, copy, result);
    } else {
        copyTableRows(ctx, plan, count, binary, plain, transaction, copy);
        checkCopy(ctx, table, count, copy, result);
    }
    reportTableProgress(ctx, table, copy.rowsRead, count);

    // The closing actions, the sequence and the commit in one round trip; a
    // failure from the savepoint on keeps the rows (the sequence is the likely
    // one: a key beyond its maximum).
    if (special.afterCopy) {
        const std::string savepoint = transaction.rowsStored();
        if (!savepoint.empty()) ctx.conTarget->execute(savepoint);
        special.afterCopy(ctx, table);
        ctx.conTarget->execute(triggersText(plan, "enable") + sequenceResetText(plan) +
                               transaction.commit());
    } else {
        ctx.conTarget->execute(triggersText(plan, "enable") + transaction.rowsStored() +
                               sequenceResetText(plan) + transaction.commit());
    }
    transaction.committed();
    ctx.host->replaceLastLog("成功导入表 [ " + display + " ] " + std::to_string(count) +
                             "条数据。");

    ctx.qrySourceTmp->close();
    ctx.qryTargetTmp->close();
    return true;
}

bool isTableRefusedRows(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TableRefusedRows&) {
        return true;
    } catch (...) {
        return false;
    }
}

void finishTable(RunContext& ctx, TableResult result) {
    ctx.host->tableFinished(result);
    ctx.report.tables.push_back(std::move(result));
}

}  // namespace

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

void WarnUnknownSkipListNames(RunContext& ctx) {
    std::vector<std::string> warned;
    for (const std::string& name : ctx.LoadTableList) {
        if (name.empty()) continue;
        auto same = [&](const std::string& other) {
            return core::equalsIgnoreCaseAscii(other, name);
        };
        if (std::any_of(ctx.TargetTableList.begin(), ctx.TargetTableList.end(), same) ||
            std::any_of(warned.begin(), warned.end(), same))
            continue;
        warned.push_back(name);
        const std::string text = "loadtable.txt 中的表名[ " + name +
                                 " ]不是目标账套中的表，它没有跳过任何表。请检查是否写错。";
        ctx.host->appendLog("\r\n" + text);
        TableResult result;
        result.table = name;
        result.status = TableStatus::NotInTarget;
        result.warning = text;
        finishTable(ctx, std::move(result));
    }
}

namespace {

void importTable(RunContext& ctx, const std::string& table, const ResumeState& resume,
                 const TargetCatalogue* catalogue) {
    if (table.empty()) return;
    const TargetTableFacts* known = catalogue ? catalogue->find(table) : nullptr;
    const TablePlan plan(table,
                         known ? *known : TargetCatalogue::readTable(*ctx.qryTargetTmp, table));
    TableResult result;
    result.table = table;
    TableTransaction transaction(ctx);
    try {
        if (!importTableBody(ctx, plan, resume, result, transaction)) {
            ctx.conTarget->execute(triggersText(plan, "enable") + transaction.commit());
            transaction.committed();
        }
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        // Nothing half-done may linger into a later table or command: unsent rows
        // are dropped and unread source rows are not buffered by the next command.
        ctx.qryTargetData->close();
        ctx.qrySourceData->close();
        try {
            // A batch sent without waiting that the server rejected failed before
            // whatever ended the table: its text is the one to report, and the
            // connection must be settled for the statements below to be sent.
            ctx.conTarget->settlePending();
        } catch (...) {
            error = std::current_exception();
        }
        transaction.endAfterFailure();
        try {
            setTriggers(ctx, plan, "enable");
        } catch (const std::exception&) {
            // The table's own error is the one to report.
        }
        // The run's staging table on the source goes however the copy ended.
        if (plan.special.cleanUp) plan.special.cleanUp(ctx);
        result.status = TableStatus::Failed;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            result.error = e.what();
        } catch (...) {
            result.error = "unknown error";
        }
        finishTable(ctx, std::move(result));
        if (ctx.rehearsal && failureOfTheData(error)) {
            // Listed, and the rehearsal goes on with the next table.
            if (!isTableRefusedRows(error)) {
                Finding f;
                f.table = table;
                f.kind = finding::kTable;
                f.reason = ctx.report.tables.back().error;
                ctx.rehearsal->problems.push_back(std::move(f));
            }
            return;
        }
        std::rethrow_exception(error);
    }
    // The table's name was recorded when it began; it is not written again at its
    // end, which would only rewrite config.ini with the same value.
    finishTable(ctx, std::move(result));
}

}  // namespace

void ImportTables(RunContext& ctx, const ResumeState& resume) {
    // The keys and sequences of every table in one query, not one or two a table.
    const TargetCatalogue catalogue = TargetCatalogue::read(*ctx.qryTargetTmp);
    catalogue.tell(*ctx.conTarget);
    for (const std::string& table : ctx.TargetTableList) {
        throwIfStopRequested(ctx);
        importTable(ctx, table, resume, &catalogue);
    }
}

void ImportTable(RunContext& ctx, const std::string& table, const ResumeState& resume) {
    importTable(ctx, table, resume, nullptr);
}

void ResetTableSequence(RunContext& ctx, const TablePlan& plan) {
    const std::string text = sequenceResetText(plan);
    if (!text.empty()) ctx.conTarget->execute(text);
}

std::string sequenceResetText(const TablePlan& plan) {
    if (!plan.target.sequence) return {};
    const TableSequence& sequence = *plan.target.sequence;
    // The catalogue's spelling, quoted where it needs it (a lower-case name stays bare).
    const std::string field = targetName(sequence.field);
    std::string name = sequence.name;
    if (name.find("public.") != std::string::npos) name = name.substr(name.find('.') + 1);
    const std::string literal = quoteSqlLiteral(name);
    // setval refuses a value below the sequence's minimum (keys of 0 or below):
    // then, as when there is no key at all, the sequence starts afresh.
    return "select case when max(" + field + ") >= " + sequence.min + " then setval(" + literal +
           ", max(" + field + ")) else setval(" + literal + ", " + sequence.start +
           ", false) end from " + plan.targetSql + ";";
}

}  // namespace engine
