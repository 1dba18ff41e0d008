#include "TableImport.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "ColumnMapping.h"
#include "RefusedRowText.h"
#include "ResumeRecord.h"
#include "RunContext.h"
#include "RunError.h"
#include "RunHost.h"
#include "SourceStatements.h"
#include "SpecialTables.h"
#include "SqlLiteral.h"
#include "SqlName.h"
#include "StopRequest.h"
#include "TablePlan.h"
#include "TableProgress.h"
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

void setTriggers(RunContext& ctx, const TablePlan& plan, const char* state) {
    ctx.conTarget->execute("alter table " + plan.targetSql + " " + state + " trigger all;");
    if (const char* companion = plan.special.companion)
        ctx.conTarget->execute(std::string("alter table ") + companion + " " + state +
                               " trigger all;");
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
        return true;
    } catch (const db::DbError& e) {
        source.close();
        if (e.number() == kInvalidObjectName) return false;
        throw;
    }
}

void emptyTargetTable(RunContext& ctx, const TablePlan& plan) {
    if (plan.special.empty) {
        plan.special.empty(ctx);
        return;
    }
    if (plan.special.companion)
        ctx.conTarget->execute(std::string("delete from ") + plan.special.companion + ";");
    ctx.conTarget->execute("delete from " + plan.targetSql);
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

std::vector<std::string> primaryKeyColumns(RunContext& ctx, const std::string& table) {
    db::TargetQuery& query = *ctx.qryTargetTmp;
    query.close();
    query.setText(
        "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and "
        "a.attnum = any(i.indkey) where i.indisprimary and i.indrelid = " +
        quoteSqlLiteral(targetName(table)) +
        "::regclass order by array_position(i.indkey::int2[], a.attnum)");
    query.open();
    std::vector<std::string> names;
    for (; !query.eof(); query.next()) names.push_back(query.asText("attname"));
    query.close();
    return names;
}

// The primary key of the current source row as the plan sends it; empty when
// the table has none or a part of it is not taken from the source.
RowKey sourceKey(RunContext& ctx, const std::string& table, const ColumnPlan& plan,
                 const db::RowReader& source) {
    const std::vector<db::Column>& columns = ctx.qryTargetData->columns();
    RowKey key;
    for (const std::string& name : primaryKeyColumns(ctx, table)) {
        size_t i = 0;
        while (i < columns.size() && columns[i].name != name) ++i;
        if (i == columns.size() || plan.rules()[i].sourceIndex < 0) return {};
        key.emplace_back(name, db::messageValue(source.value(plan.rules()[i].sourceIndex)));
    }
    return key;
}

// How the batches of a table reach the server: all in one COPY, or one COPY each.
enum class Batches { OneCopy, CopyEach };

void copyRows(RunContext& ctx, const TablePlan& tablePlan, int64_t count, bool binary,
              Batches batches, TableCopy& copy) {
    const std::string& table = tablePlan.table;
    const std::string& sourceSql = tablePlan.sourceSql;
    const std::string& display = tablePlan.display;
    db::SourceQuery& source = *ctx.qrySourceData;
    db::TargetQuery& target = *ctx.qryTargetData;
    source.close();
    source.setText(sourcesql::AllRows(sourceSql));
    source.open();

    auto plan = std::make_shared<ColumnPlan>(
        ColumnPlan::forTable(table, target.columns(), source.columns()));
    planTableCopy(ctx, table, *plan, target.columns(), copy);
    CopyVerifier* verifier = copy.verifier.get();
    ProgressLine progress(display);
    const int rowsPerFlush = binary ? kBinaryRowsPerFlush : kRowsPerFlush;
    ctx.host->phase(RunPhase::Copying, table);
    int pending = 0;
    int64_t read = 0;
    reportTableProgress(ctx, table, 0, count);
    for (; !source.eof(); source.next()) {
        target.append();
        try {
            FillTargetRow(*plan, source, target);
        } catch (const db::ConversionError& e) {
            throw RunError(unconvertibleRowText(table, read + 1,
                                                sourceKey(ctx, table, *plan, source), e.what()));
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
        again.setText(sourcesql::AllRows(sourceSql));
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

void openTargetTable(RunContext& ctx, const TablePlan& plan) {
    db::TargetQuery& target = *ctx.qryTargetData;
    target.close();
    target.setText("select * from " + plan.targetSql + " where 1<0");
    target.open();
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
// reported the same way.
void copyTableRows(RunContext& ctx, const TablePlan& plan, int64_t count, bool binary,
                   TableCopy& copy) {
    try {
        copyRows(ctx, plan, count, binary, Batches::OneCopy, copy);
        return;
    } catch (const db::SpannedCopyError&) {
    } catch (const db::RowRefused&) {
    } catch (const RunInterrupted&) {
        throw;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        try {
            ctx.conTarget->settlePending();
        } catch (const db::SpannedCopyError&) {
            error = nullptr;
        } catch (const db::RowRefused&) {
            error = nullptr;
        } catch (...) {
            error = std::current_exception();
        }
        if (error) std::rethrow_exception(error);
    }
    emptyTargetTable(ctx, plan);
    openTargetTable(ctx, plan);
    try {
        copyRows(ctx, plan, count, binary, Batches::CopyEach, copy);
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

// Steps of one table between the skip tests and the closing actions. Returns
// true when the table ran to its end.
bool importTableBody(RunContext& ctx, const TablePlan& plan, const ResumeState& resume,
                     TableResult& result) {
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
    setTriggers(ctx, plan, "disable");
    const std::string& sourceTable = plan.sourceTable;
    const std::string& sourceSql = plan.sourceSql;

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

    db::SourceQuery& source = *ctx.qrySourceData;
    source.close();
    source.setText(sourcesql::ColumnList(sourceSql));
    source.open();

    const SpecialTable& special = plan.special;
    if (special.merge) {
        // Status first: a merge that fails is reported as failed by the caller.
        result.status = TableStatus::Merged;
        special.merge(ctx, table, sourceSql);
        return false;
    }

    // A plan that cannot copy the table refuses it before its rows are deleted.
    openTargetTable(ctx, plan);
    const std::vector<db::Column>& targetColumns = ctx.qryTargetData->columns();
    const std::string refusal = planRefusal(
        table, sourceTable, ColumnPlan::forTable(table, targetColumns, source.columns()),
        targetColumns, source.columns());
    if (!refusal.empty()) throw RunError(refusal);

    emptyTargetTable(ctx, plan);

    openTargetTable(ctx, plan);
    const bool binary = inspectColumns(ctx, sourceTable);

    ctx.host->appendLog("正在导入表[ " + display + " ]的数据");
    TableCopy copy;
    if (special.copyRows) {
        try {
            special.copyRows(ctx, display, count, copy);
        } catch (const db::RowRefused& refused) {
            if (!refused.described) throw;
            throw RunError(refusedRowText(table, refused));
        }
        checkCopy(ctx, table, count, copy, result);
        if (special.cleanUp) special.cleanUp(ctx);
    } else {
        copyTableRows(ctx, plan, count, binary, copy);
        checkCopy(ctx, table, count, copy, result);
    }
    reportTableProgress(ctx, table, copy.rowsRead, count);

    if (special.afterCopy) special.afterCopy(ctx, table);
    ResetTableSequence(ctx, plan);
    ctx.host->replaceLastLog("成功导入表 [ " + display + " ] " + std::to_string(count) +
                             "条数据。");

    ctx.qrySourceTmp->close();
    ctx.qryTargetTmp->close();
    return true;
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
        copy.verifier = std::make_unique<CopyVerifier>(table, targetColumns, sent,
                                                       primaryKeyColumns(ctx, table));
        copy.verifier->readInHalvesFromPages(ctx.verifyInHalvesFromPages);
        copy.verifier->setStopCheck([&ctx] { throwIfStopRequested(ctx); });
        copy.verifier->addExistingRows(*ctx.conTarget);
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

void ImportTables(RunContext& ctx, const ResumeState& resume) {
    for (const std::string& table : ctx.TargetTableList) {
        throwIfStopRequested(ctx);
        ImportTable(ctx, table, resume);
    }
}

void ImportTable(RunContext& ctx, const std::string& table, const ResumeState& resume) {
    if (table.empty()) return;
    const TablePlan plan(table);
    TableResult result;
    result.table = table;
    try {
        importTableBody(ctx, plan, resume, result);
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
        std::rethrow_exception(error);
    }
    setTriggers(ctx, plan, "enable");
    // The table's name was recorded when it began; it is not written again at its
    // end, which would only rewrite config.ini with the same value.
    finishTable(ctx, std::move(result));
}

void ResetTableSequence(RunContext& ctx, const TablePlan& plan) {
    const std::string& table = plan.table;
    db::TargetQuery& query = *ctx.qryTargetTmp;
    query.close();
    query.setText(
        "select * from ( select t3.attname as fieldname,pg_get_serial_sequence(" +
        quoteSqlLiteral(plan.targetSql) +
        ", t3.attname) as sequencename from pg_constraint t1 inner join pg_class t2 on "
        "t1.conrelid = "
        "t2.oid inner join pg_attribute t3 on t3.attrelid = t2.oid and "
        "array_position(t1.conkey,t3.attnum) "
        "is not null inner join pg_tables t4 on t4.tablename = t2.relname where length(t3.attname) "
        "> 0 "
        "\tand t2.relname = " +
        quoteSqlLiteral(table) +
        " group by t1.conname,t4.tablename,t3.attname ) m where sequencename is not null ");
    query.open();
    if (query.eof()) {
        query.close();
        return;
    }
    // The catalogue's spelling, quoted where it needs it (a lower-case name stays bare).
    const std::string field = targetName(query.asText("fieldname"));
    std::string sequence = query.asText("sequencename");
    if (sequence.find("public.") != std::string::npos)
        sequence = sequence.substr(sequence.find('.') + 1);
    const std::string sequenceLiteral = quoteSqlLiteral(sequence);

    // setval refuses a value below the sequence's minimum (keys of 0 or below):
    // then, as when there is no key at all, the sequence starts afresh.
    query.close();
    query.setText("select (select max(" + field + ") from " + plan.targetSql +
                  ") >= s.seqmin as fits, s.seqstart from pg_sequence s where s.seqrelid = " +
                  sequenceLiteral + "::regclass");
    query.open();
    const bool fits = !query.eof() && query.asText("fits") == "True";
    const std::string start = query.eof() ? "1" : query.asText("seqstart");
    query.close();
    if (fits) {
        ctx.conTarget->execute("select setval(" + sequenceLiteral + ", (select max(" + field +
                               ") from " + plan.targetSql + "));");
    } else {
        ctx.conTarget->execute("select setval(" + sequenceLiteral + ", " + start + ", false);");
    }
}

}  // namespace engine
