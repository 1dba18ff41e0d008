#include "TableImport.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "ColumnMapping.h"
#include "DoneTables.h"
#include "ImportPosition.h"
#include "RefusedRowText.h"
#include "RehearsalFindings.h"
#include "RunContext.h"
#include "RunError.h"
#include "RunHost.h"
#include "SourceStatements.h"
#include "SpecialTables.h"
#include "StopRequest.h"
#include "TableJobs.h"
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

// SQL Server's "Invalid object name": the only count error that means "no such table".
constexpr int kInvalidObjectName = 208;

bool onSkipList(const RunContext& ctx, const std::string& table) {
    for (const std::string& line : ctx.LoadTableList) {
        if (core::equalsIgnoreCaseAscii(line, table)) return true;
    }
    return false;
}

// What every table of one import shares.
struct ImportState {
    const ResumeState& resume;
    const TargetCatalogue* catalogue = nullptr;  // null: each table reads its own facts
    const DoneTables* done = nullptr;            // null: no done records
};

// A resumed import passes over the tables its done records name, and the tables
// before the stored one in list order (the stored name never comes after an
// unfinished table; a record of an older version has no done records). The list
// is sorted with lessIgnoreCase, so the same order decides here; a byte-wise test
// would disagree with the list where case or "_" against a digit differ.
bool doneInEarlierRun(const ImportState& state, const std::string& table) {
    const ResumeState& resume = state.resume;
    if (!resume.resume || resume.step != "11") return false;
    return core::lessIgnoreCase(table, resume.table) || (state.done && state.done->contains(table));
}

// The table's done record, sent with its last statements.
std::string doneText(const ImportState& state, const std::string& table) {
    return state.done ? state.done->recordText(table) : std::string();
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

// Steps of one table between the skip tests and the closing actions. Returns
// true when the table ran to its end, its closing actions included.
//
// The table's target statements run in `transaction`: triggers off, emptying and
// the column list in one round trip, then the rows, then the sequence, triggers
// on and the commit in one more. A failure before the rows rolls it all back,
// leaving the table as it was; from the rows on, what they stored stays (see
// TableTransaction). Where the batches before a refused row must stay, or a
// special copy's rows, they go in outside it.
bool importTableBody(RunContext& ctx, const TablePlan& plan, const ImportState& state,
                     TableResult& result, TableTransaction& transaction) {
    const std::string& table = plan.table;
    if (onSkipList(ctx, table)) {
        ctx.host->appendLog("\r\n跳过表[ " + table + " ]。");
        return false;
    }
    if (doneInEarlierRun(state, table)) {
        result.earlierPart = true;
        return false;
    }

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
                               doneText(state, table) + transaction.commit());
    } else {
        ctx.conTarget->execute(triggersText(plan, "enable") + transaction.rowsStored() +
                               sequenceResetText(plan) + doneText(state, table) +
                               transaction.commit());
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

void importTable(RunContext& ctx, const std::string& table, const ImportState& state) {
    if (table.empty()) return;
    const TargetTableFacts* known = state.catalogue ? state.catalogue->find(table) : nullptr;
    const TablePlan plan(table,
                         known ? *known : TargetCatalogue::readTable(*ctx.qryTargetTmp, table));
    TableResult result;
    result.table = table;
    TableTransaction transaction(ctx);
    try {
        if (!importTableBody(ctx, plan, state, result, transaction)) {
            // Absent, empty or merged: done as well; skipped: not done.
            const bool done = result.status != TableStatus::Skipped && !result.earlierPart;
            ctx.conTarget->execute(triggersText(plan, "enable") +
                                   (done ? doneText(state, table) : std::string()) +
                                   transaction.commit());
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
    finishTable(ctx, std::move(result));
}

// The report's entries from `first` on, which jobs added as their tables ended,
// put in the table list's order: the report reads as a one-at-a-time run's.
void inListOrder(RunContext& ctx, size_t first) {
    std::unordered_map<std::string, size_t> place;
    for (size_t i = 0; i < ctx.TargetTableList.size(); ++i)
        place.emplace(ctx.TargetTableList[i], i);
    auto& tables = ctx.report.tables;
    std::stable_sort(tables.begin() + static_cast<std::ptrdiff_t>(first), tables.end(),
                     [&place](const TableResult& a, const TableResult& b) {
                         return place[a.table] < place[b.table];
                     });
}

}  // namespace

void ImportTables(RunContext& ctx, const ResumeState& resume) {
    // The keys and sequences of every table in one query, not one or two a table.
    const TargetCatalogue catalogue = TargetCatalogue::read(*ctx.qryTargetTmp);
    catalogue.tell(*ctx.conTarget);
    const DoneTables done(ctx, resume.resume && resume.step == "11");
    const ImportState state{resume, &catalogue, &done};
    ImportPosition position(ctx, resume.resume ? resume.table : std::string());
    auto importOne = [&](RunContext& job, const std::string& table) {
        importTable(job, table, state);
        position.finished(table);
    };
    try {
        if (ctx.jobs > 1) {
            const size_t first = ctx.report.tables.size();
            try {
                TableJobs(ctx, catalogue).run(importOne);
            } catch (...) {
                inListOrder(ctx, first);
                throw;
            }
            inListOrder(ctx, first);
            return;
        }
        for (const std::string& table : ctx.TargetTableList) {
            throwIfStopRequested(ctx);
            importOne(ctx, table);
        }
    } catch (...) {
        position.save();
        throw;
    }
}

void ImportTable(RunContext& ctx, const std::string& table, const ResumeState& resume) {
    importTable(ctx, table, ImportState{resume});
}

}  // namespace engine
