#include "TCopyDataThread.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>

#include "ForeignKeyCheck.h"
#include "MigrationSteps.h"
#include "ResumeRecord.h"
#include "RunError.h"
#include "RunHost.h"
#include "RunLogFile.h"
#include "RunMessages.h"
#include "SourceStatements.h"
#include "SqlLiteral.h"
#include "StopRequest.h"
#include "TargetBaseline.h"
#include "TargetRunLock.h"
#include "core/TextRules.h"
#include "db/DbError.h"

namespace engine {

namespace {

using messages::kCompleted;
using messages::kFailed;
using messages::kResumeQuestion;

std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// For the run's length a stop request also ends a wait for either server, so a
// silent server cannot hold a stop back; the front end's limits come back after.
class StopEndsWaits {
public:
    explicit StopEndsWaits(RunContext& ctx)
        : ctx_(ctx), source_(ctx.conSource->waitLimits()), target_(ctx.conTarget->waitLimits()) {
        db::WaitLimits source = source_, target = target_;
        source.stopRequested = target.stopRequested = ctx.stopRequested;
        ctx.conSource->setWaitLimits(source);
        ctx.conTarget->setWaitLimits(target);
    }
    ~StopEndsWaits() noexcept {
        try {
            ctx_.conSource->setWaitLimits(source_);
            ctx_.conTarget->setWaitLimits(target_);
        } catch (const std::exception&) {
            // Only the stop flag of a run that has ended stays watched.
        }
    }
    StopEndsWaits(const StopEndsWaits&) = delete;
    StopEndsWaits& operator=(const StopEndsWaits&) = delete;

private:
    RunContext& ctx_;
    db::WaitLimits source_, target_;
};

}  // namespace

RunOutcome TCopyDataThread::Execute() {
    RunHost& host = *ctx_.host;
    host.clearLog();
    ctx_.report = RunReport{};
    StopEndsWaits stopEndsWaits(ctx_);
    // Two runs on one target would empty each other's tables: the second is refused
    // before it changes anything.
    std::optional<TargetRunLock> lock;
    try {
        lock.emplace(*ctx_.conTarget);
    } catch (const std::exception& e) {
        host.appendLog(e.what());
        host.showMessage(core::kHintCaption, std::string(kFailed) + "\r\n" + e.what(),
                         core::MessageIcon::Warning);
        return RunOutcome::Failed;
    }
    if (!lock->held()) {
        const std::string refusal = "另一个导入作业正在处理账套[ " + ctx_.targetDatabase +
                                    " ]，本次导入没有开始。请等那个作业结束后再导入。";
        host.appendLog(refusal);
        host.showMessage(core::kHintCaption, refusal, core::MessageIcon::Warning);
        return RunOutcome::Failed;
    }
    try {
        host.setBusy(true);
        // Asked before the marker row: whether the run starts afresh decides what
        // it may do to the target before it writes anything.
        bool resume = false;
        ResumeRecord record(ctx_);
        std::string storedStep = record.step();
        std::string storedTable = record.table();
        if (core::compareBytes(storedStep, core::settings::kNoStep) > 0) {
            resume = host.askYesNo(core::kHintCaption, kResumeQuestion);
        }
        TargetBaseline(*ctx_.conTarget, ctx_.targetDatabase).prepare(!resume);

        ctx_.conTarget->execute(
            "delete from am_sysparam where paramid = 9999;insert into "
            "am_sysparam(paramid,name,datavalue) "
            "select 9999,'LirToOrbit','';");
        ctx_.conTarget->execute("comment on column aa_billflow.id is 'key';");

        listTargetTables();
        if (resume) checkResumeRecord(storedStep, storedTable, ctx_.TargetTableList);
        ctx_.conTarget->execute("update pg_constraint set condeferrable = true;");
        ForeignKeyCheck(*ctx_.conTarget).suspend();
        RunScriptFile(ctx_, "sql/updatebegin.sql", false);

        RunMigrationSteps(ctx_, storedStep, storedTable, resume);

        ctx_.conTarget->execute("update pg_constraint set condeferrable = false;");
        checkConstraintsRestored();
        checkForeignKeys();
        host.appendLog("\r重启外键完成。");

        std::string stamp = versionStamp();
        ctx_.conTarget->execute("update am_sysparam set content = " + quoteSqlLiteral(stamp) +
                                " where paramid=9999;");
    } catch (const RunRefused& refusal) {
        host.setBusy(false);
        host.appendLog(refusal.what());
        host.showMessage(core::kHintCaption, refusal.what(), core::MessageIcon::Warning);
        return RunOutcome::Refused;
    } catch (const RunInterrupted& stop) {
        return interrupted(stop.what());
    } catch (const db::WaitStopped& stop) {
        // A wait the stop request ended: the server's statement was cancelled or,
        // where the server did not answer, its connection closed.
        host.appendLog(stop.what());
        return interrupted(kRunInterruptedText);
    } catch (...) {
        std::string error = errorText(std::current_exception());
        host.setBusy(false);
        host.appendLog(error + "\r\n");
        std::string saveError = saveLog();
        host.showMessage(core::kHintCaption,
                         saveError.empty() ? kFailed : std::string(kFailed) + "\r\n" + saveError,
                         core::MessageIcon::Warning);
        return RunOutcome::Failed;
    }

    host.setBusy(false);
    // A log that cannot be saved must not keep the finished run resumable: the
    // target is complete; the front end reports the missing log as a failure.
    std::string problems = saveLog();
    if (!problems.empty()) problems = std::string(messages::kLogNotKept) + "\r\n" + problems;
    try {
        ResumeRecord(ctx_).reset();
    } catch (...) {
        std::string error = errorText(std::current_exception());
        host.appendLog(error);
        problems += (problems.empty() ? "" : "\r\n") + error;
    }
    host.appendLog("数据导入完成。");
    host.showMessage(core::kHintCaption,
                     problems.empty() ? kCompleted : std::string(kCompleted) + "\r\n" + problems,
                     core::MessageIcon::Warning);
    return RunOutcome::Completed;
}

RunOutcome TCopyDataThread::interrupted(const std::string& text) {
    // A stop is not a failure: the table under way has its triggers back (its
    // closing actions ran), and the resume state says where to pick up.
    RunHost& host = *ctx_.host;
    host.setBusy(false);
    host.appendLog(text + "\r\n");
    std::string saveError = saveLog();
    host.showMessage(core::kHintCaption, saveError.empty() ? text : text + "\r\n" + saveError,
                     core::MessageIcon::Warning);
    return RunOutcome::Interrupted;
}

void TCopyDataThread::listTargetTables() {
    ctx_.TargetTableList.clear();
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    q.setText("select tablename from pg_tables where schemaname = 'public' order by tablename");
    q.open();
    for (; !q.eof(); q.next()) ctx_.TargetTableList.push_back(q.asText("tablename"));
    q.close();
    std::sort(
        ctx_.TargetTableList.begin(), ctx_.TargetTableList.end(),
        [](const std::string& a, const std::string& b) { return core::lessIgnoreCase(a, b); });
}

void TCopyDataThread::checkConstraintsRestored() {
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    q.setText("select 1 from pg_constraint where condeferrable = 't'");
    q.open();
    bool stillDeferrable = !q.eof();
    q.close();
    if (stillDeferrable) throw RunError("重启外键失败。");
}

void TCopyDataThread::checkForeignKeys() {
    std::vector<OrphanedKey> orphaned = ForeignKeyCheck(*ctx_.conTarget).check();
    if (orphaned.empty()) return;
    for (const OrphanedKey& key : orphaned) {
        auto& tables = ctx_.report.tables;
        auto found = std::find_if(tables.begin(), tables.end(),
                                  [&key](const TableResult& t) { return t.table == key.table; });
        if (found == tables.end()) {
            // A resumed run did not visit the table: it was copied by the run it resumes.
            TableResult result;
            result.table = key.table;
            found = tables.insert(tables.end(), std::move(result));
        }
        found->orphans.push_back(key);
    }
    throw RunError(orphanedKeysMessage(orphaned));
}

std::string TCopyDataThread::versionStamp() {
    std::string sourceValues;
    db::SourceQuery& source = *ctx_.qrySourceTmp;
    source.close();
    source.setText(sourcesql::kStampValues);
    source.open();
    for (; !source.eof(); source.next()) {
        if (sourceValues.empty()) {
            sourceValues = source.asText("info");
        } else {
            sourceValues += "-" + source.asText("info");
        }
    }
    source.close();

    db::TargetQuery& target = *ctx_.qryTargetTmp;
    target.close();
    target.setText(
        "select string_agg(datavalue,'-') as info from ( select datavalue from am_sysparam where "
        "paramid in (100,101,3002,3003,3025) order by paramid) m ;");
    target.open();
    std::string targetValues = target.eof() ? std::string() : target.asText("info");
    target.close();

    return "tool[" + ctx_.ToolVersionMajor + "." + ctx_.ToolVersionMinor + "]oldacc[" +
           sourceValues + "]newacc[" + targetValues + "]";
}

std::string TCopyDataThread::saveLog() {
    RunHost& host = *ctx_.host;
    try {
        saveRunLog(ctx_.programDir,
                   runLogFileName(ctx_.sourceDatabase, ctx_.targetDatabase, localNow()),
                   host.logText());
        ctx_.logSaveError.clear();
        return {};
    } catch (...) {
        std::string error = errorText(std::current_exception());
        host.appendLog(error);
        ctx_.logSaveError = error;
        return error;
    }
}

}  // namespace engine
