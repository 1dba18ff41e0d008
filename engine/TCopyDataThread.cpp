/*
 * Runs one migration or rehearsal from start to finish for the front end. Execute locks the target
 * and uses chooseRecord to decide between resuming from the config.ini record and starting fresh
 * under a new run id. It then prepares the target, makes constraints deferrable, suspends foreign
 * keys and runs the migration steps. Afterwards it makes constraints immediate again, checks
 * foreign keys and stamps the version. Every path ends in a RunOutcome with a message: a real run
 * saves its log and, on success, resets the resume record, while a rehearsal writes no files.
 */
#include "TCopyDataThread.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>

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
#include "TargetRun.h"
#include "TargetRunLock.h"
#include "core/ResumeLocation.h"
#include "core/TextRules.h"
#include "db/DbError.h"

namespace engine {

namespace {

using messages::kCompleted;
using messages::kFailed;
using messages::kResumeQuestion;

// Rethrows the stored exception to read its message; a thrown value that is not a std::exception
// gives a fixed text.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// localtime_r fills a local struct instead of the shared static storage that localtime returns.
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
    // Copies the connections' current wait limits, then installs copies that also watch
    // ctx.stopRequested; the destructor puts the originals back.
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

// Returns true once the lock is held. On false, refused tells how the run ended: Interrupted for a
// stop during the wait, Refused after waiting out lockWaitSeconds, and Failed both for an
// exception and for a holder whose client is still there.
bool TCopyDataThread::lockTarget(std::optional<TargetRunLock>& lock, RunOutcome& refused) {
    RunHost& host = *ctx_.host;
    refused = RunOutcome::Failed;
    const std::string account = "账套[ " + ctx_.targetDatabase + " ]";
    try {
        lock.emplace(*ctx_.conTarget);
        if (lock->held()) return true;
        RunLockHolder holder = lock->holder();
        // A lock that was busy but now has no holder is tried once more before anything is
        // refused.
        if (!holder.found && lock->tryAgain()) return true;  // released meanwhile
        // Only a holder whose client has gone is waited for; a live holder refuses the run at
        // once.
        if (holder.client != RunLockHolder::Client::Gone) {
            std::string refusal = "另一个导入作业正在处理" + account +
                                  "，本次导入没有开始。请等那个作业结束后再导入。";
            if (holder.found) refusal += "\r\n持有导入锁的连接：" + holder.describe() + "。";
            host.appendLog(refusal);
            host.showMessage(core::kHintCaption, refusal, core::MessageIcon::Warning);
            return false;
        }
        // The holder's client has gone (a killed run): its session ends, and the
        // lock with it, as soon as the server notices.
        const std::string waiting = account + "的导入锁仍由一个客户端已不在的连接持有（" +
                                    holder.describe() + "），等待服务器结束它，最多 " +
                                    std::to_string(ctx_.lockWaitSeconds) + " 秒。";
        host.appendLog(waiting);
        host.appendLog("已等待 0 秒。");
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::seconds(ctx_.lockWaitSeconds);
        auto waited = [&] {
            return std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        };
        // Polls every 250 ms until the deadline, rewriting the last log line with the seconds
        // waited; with lockWaitSeconds 30 that is about 120 tries. The stop flag is checked before
        // each sleep.
        while (Clock::now() < deadline) {
            if (ctx_.stopRequested && ctx_.stopRequested->load()) {
                host.replaceLastLog("已等待 " + waited() + " 秒，导入没有开始。");
                refused = RunOutcome::Interrupted;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (lock->tryAgain()) {
                const std::string released = "导入锁已释放（等待 " + waited() + " 秒）。";
                host.replaceLastLog(released);
                // Both lines go into runNotes so the run's report keeps the wait.
                ctx_.runNotes.push_back(waiting);
                ctx_.runNotes.push_back(released);
                return true;
            }
            host.replaceLastLog("已等待 " + waited() + " 秒。");
        }
        // Reads the holder again so the message can tell a lock still held from one released right
        // at the deadline.
        holder = lock->holder();
        std::string refusal = account + "的导入锁等待 " + std::to_string(ctx_.lockWaitSeconds) +
                              " 秒后仍未释放，本次导入没有开始。";
        refusal += holder.found ? "\r\n持有导入锁的连接：" + holder.describe() + "。"
                                : std::string("\r\n锁刚刚释放，请重新开始。");
        host.appendLog(refusal);
        host.showMessage(core::kHintCaption, refusal, core::MessageIcon::Warning);
        refused = RunOutcome::Refused;
        return false;
    } catch (const std::exception& e) {
        host.appendLog(e.what());
        host.showMessage(
            core::kHintCaption,
            std::string(ctx_.rehearsal ? messages::kRehearsalFailed : kFailed) + "\r\n" + e.what(),
            core::MessageIcon::Warning);
        return false;
    }
}

// Fills storedStep and storedTable from the config.ini record and sets resume. Returns false when
// the user declines a fresh run after a record that cannot be used.
bool TCopyDataThread::chooseRecord(std::string& storedStep, std::string& storedTable,
                                   bool& resume) {
    RunHost& host = *ctx_.host;
    const core::RunIdentity identity{ctx_.sourceServer, ctx_.sourceDatabase, ctx_.targetServer,
                                     ctx_.targetDatabase};
    if (ctx_.rehearsal) {
        // Always a fresh run, whatever config.ini records: that record belongs to the
        // real runs and stays untouched. The scratch target gets the run's id as a
        // real target would.
        resume = false;
        storedStep = core::settings::kNoStep;
        storedTable.clear();
        ctx_.runId = newRunId();
        writeTargetRun(*ctx_.conTarget, ctx_.runId, identity);
        return true;
    }
    core::Settings settings(core::settingsPath(ctx_.programDir));
    // A section repeated in config.ini is only noted for the report.
    for (const std::string& section : settings.file().repeatedSections()) {
        ctx_.runNotes.push_back("config.ini 中的节[ " + section +
                                " ]出现了不止一次，按一节读取，后面的键优先。");
    }
    const core::ResumeLocation found = core::locateResumeRecord(settings, identity);
    resume = false;
    storedStep = found.step;
    storedTable = found.table;
    auto where = [](const std::string& step, const std::string& table) {
        return "停在步骤[ " + step + " ]" + (table.empty() ? std::string() : "表[ " + table + " ]");
    };
    std::string notOurs;
    // A record of another source and target pair, or one that does not name its pair, is never
    // resumed.
    if (found.foreignRecord) {
        notOurs = "检测到的导入记录[ " + found.foreignSection + " ]" +
                  where(found.foreignStep, found.foreignTable) + "，";
        notOurs += found.foreignKnown
                       ? "它属于另一次导入作业：" + found.foreign.describe() +
                             "，不能用于本次导入（" + identity.describe() + "），它会原样保留。"
                       : "它没有记下属于哪一次导入作业（由旧版本写入），不能用于本次导入（" +
                             identity.describe() + "）。";
    } else if (found.ownRecord && core::compareBytes(found.step, core::settings::kNoStep) > 0) {
        std::optional<TargetRun> targetRun = readTargetRun(*ctx_.conTarget);
        if (!found.runId.empty() && targetRun && targetRun->runId == found.runId) {
            resume = host.askYesNo(core::kHintCaption, kResumeQuestion);
        } else {
            notOurs = "检测到的导入记录[ " + found.section + " ]" + where(found.step, found.table) +
                      "，属于导入作业[ " + found.runId + " ]（" + identity.describe() +
                      "），但目标账套[ " + ctx_.targetDatabase + " ]" +
                      (targetRun ? "现在记着的是另一次导入作业[ " + targetRun->runId + " ]（源[ " +
                                       targetRun->source + " ]，" + targetRun->started + " 开始）"
                                 : std::string("没有这次导入作业的标记")) +
                      "，这条记录不能继续。";
        }
    }
    // An unusable record first clears the stored position, so nothing resumes from it; if the user
    // declines, nothing has been written.
    if (!notOurs.empty()) {
        storedStep = core::settings::kNoStep;
        storedTable.clear();
        if (!host.offerFreshRun(core::kHintCaption, notOurs + "\r\n是否重新开始导入？")) {
            host.appendLog(notOurs + "\r\n本次导入没有开始。");
            return false;
        }
        ctx_.runNotes.push_back(notOurs + "重新开始导入。");
    }
    // resumeSection keeps the record's section, so a fresh run writes its identity into that same
    // section.
    ctx_.resumeSection = found.section;
    ctx_.runId = found.runId;
    if (!resume) {
        // A fresh run is a new run: the target and the record get its id before
        // anything else changes.
        ctx_.runId = newRunId();
        writeTargetRun(*ctx_.conTarget, ctx_.runId, identity);
        core::writeRunIdentity(settings, found.section, identity, ctx_.runId);
    }
    return true;
}

// Clears the context's per-run state first, so nothing from an earlier call on this context
// reaches the report.
RunOutcome TCopyDataThread::Execute() {
    RunHost& host = *ctx_.host;
    host.clearLog();
    ctx_.report = RunReport{};
    ctx_.runNotes.clear();
    ctx_.resumeSection.clear();
    ctx_.runId.clear();
    // Stays alive until Execute returns, so every later wait, including the lock wait, ends on a
    // stop.
    StopEndsWaits stopEndsWaits(ctx_);
    // Two runs on one target would empty each other's tables: the second is refused
    // before it changes anything.
    std::optional<TargetRunLock> lock;
    RunOutcome notLocked = RunOutcome::Failed;
    // A refused lock returns before setBusy, so the front end never sees this run as busy.
    if (!lockTarget(lock, notLocked)) return notLocked;
    try {
        host.setBusy(true);
        bool resume = false;
        std::string storedStep;
        std::string storedTable;
        if (!chooseRecord(storedStep, storedTable, resume)) {
            host.setBusy(false);
            return RunOutcome::Refused;
        }
        // Passes !resume, so the preparation knows whether the run starts fresh.
        TargetBaseline(*ctx_.conTarget, ctx_.targetDatabase).prepare(!resume);

        // Replaces the row with paramid 9999 by one with an empty datavalue. Its content gets the
        // version stamp only after every step succeeded.
        ctx_.conTarget->execute(
            "delete from am_sysparam where paramid = 9999;insert into "
            "am_sysparam(paramid,name,datavalue) "
            "select 9999,'LirToOrbit','';");
        ctx_.conTarget->execute("comment on column aa_billflow.id is 'key';");

        host.phase(RunPhase::Preparing, {});

        // The table list must exist before checkResumeRecord, which checks the stored table
        // against it.
        listTargetTables();
        if (resume) checkResumeRecord(storedStep, storedTable, ctx_.TargetTableList);
        // Every constraint in the database is made deferrable for the steps and non-deferrable
        // again at the end; checkConstraintsRestored then confirms that none kept the flag.
        ctx_.conTarget->execute("update pg_constraint set condeferrable = true;");
        ForeignKeyCheck(*ctx_.conTarget).suspend();
        RunScriptFile(ctx_, "sql/updatebegin.sql", false);

        RunMigrationSteps(ctx_, storedStep, storedTable, resume);

        host.phase(RunPhase::Finishing, {});
        // Reached only when every step succeeded, so any exception from the steps leaves the
        // constraints deferrable and the foreign keys unchecked.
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
        // A failed rehearsal saves no log file.
        if (ctx_.rehearsal) {
            host.appendLog(messages::kRehearsalFailed);
            host.showMessage(core::kHintCaption,
                             std::string(messages::kRehearsalFailed) + "\r\n" + error,
                             core::MessageIcon::Warning);
            return RunOutcome::Failed;
        }
        // A failed real run keeps its resume record, and any error from saving the log is added to
        // the message.
        std::string saveError = saveLog();
        host.showMessage(core::kHintCaption,
                         saveError.empty() ? kFailed : std::string(kFailed) + "\r\n" + saveError,
                         core::MessageIcon::Warning);
        return RunOutcome::Failed;
    }

    host.setBusy(false);
    if (ctx_.rehearsal) {
        // No log file and no reset: a rehearsal leaves the program's files as they were.
        host.appendLog(messages::kRehearsalDone);
        host.showMessage(core::kHintCaption, messages::kRehearsalDone,
                         core::MessageIcon::Information);
        return RunOutcome::Completed;
    }
    // A log that cannot be saved must not keep the finished run resumable: the
    // target is complete; the front end reports the missing log as a failure.
    std::string problems = saveLog();
    if (!problems.empty()) problems = std::string(messages::kLogNotKept) + "\r\n" + problems;
    // A failure to reset the resume record joins the same message instead of failing a run whose
    // target is complete.
    try {
        ResumeRecord(ctx_).reset();
    } catch (...) {
        std::string error = errorText(std::current_exception());
        host.appendLog(error);
        problems += (problems.empty() ? "" : "\r\n") + error;
    }
    host.appendLog("数据导入完成。");
    // A run that completed with problems still returns Completed; the icon is Warning either way.
    host.showMessage(core::kHintCaption,
                     problems.empty() ? kCompleted : std::string(kCompleted) + "\r\n" + problems,
                     core::MessageIcon::Warning);
    return RunOutcome::Completed;
}

// Clears the busy state and logs the text. A real run also saves its log, and any error from that
// joins the message.
RunOutcome TCopyDataThread::interrupted(const std::string& text) {
    // A stop is not a failure: the table under way has its triggers back (its
    // closing actions ran), and the resume state says where to pick up.
    RunHost& host = *ctx_.host;
    host.setBusy(false);
    host.appendLog(text + "\r\n");
    if (ctx_.rehearsal) {
        host.showMessage(core::kHintCaption, text, core::MessageIcon::Warning);
        return RunOutcome::Interrupted;
    }
    std::string saveError = saveLog();
    host.showMessage(core::kHintCaption, saveError.empty() ? text : text + "\r\n" + saveError,
                     core::MessageIcon::Warning);
    return RunOutcome::Interrupted;
}

// Reads the public schema's tables and sorts them case-insensitively, so the final order does not
// depend on the server's collation.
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

// Any constraint still deferrable after the reset means the restore did not take, and the run
// fails.
void TCopyDataThread::checkConstraintsRestored() {
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    q.setText("select 1 from pg_constraint where condeferrable = 't'");
    q.open();
    bool stillDeferrable = !q.eof();
    q.close();
    if (stillDeferrable) throw RunError("重启外键失败。");
}

// Real runs ask for 5 examples per key, rehearsals for kMaxExamples. Each orphaned key is added to
// its table's report entry, which is created when this run did not visit the table.
void TCopyDataThread::checkForeignKeys() {
    std::vector<OrphanedKey> orphaned =
        ForeignKeyCheck(*ctx_.conTarget).check(ctx_.rehearsal ? kMaxExamples : 5);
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
    if (ctx_.rehearsal) {
        // Rows the real run would leave pointing nowhere: listed, not a failure of
        // the rehearsal.
        for (const OrphanedKey& key : orphaned) {
            // Each example serves as both the row name and the shown value.
            Finding f;
            f.table = key.table;
            f.kind = finding::kOrphan;
            f.rows = key.rows;
            f.constraint = key.constraint;
            for (const std::string& column : key.columns)
                f.column += (f.column.empty() ? "" : ", ") + column;
            for (const std::string& example : key.examples)
                f.examples.push_back({example, example});
            f.reason = "外键[ " + key.constraint + " ]：表[ " + key.table + " ]的列( " + f.column +
                       " )有 " + std::to_string(key.rows) + " 行在表[ " + key.references +
                       " ]中找不到对应的行。";
            ctx_.host->appendLog(f.reason);
            ctx_.rehearsal->problems.push_back(std::move(f));
        }
        return;
    }
    // In a real run, orphaned keys fail the run through Execute's catch-all. The constraints are
    // already immediate again by then, and the version stamp is not written.
    throw RunError(orphanedKeysMessage(orphaned));
}

// Joins the source's info rows with '-', then joins the target's am_sysparam datavalues for the
// listed paramids in paramid order, giving for example tool[2.5]oldacc[a-b]newacc[c-d-e].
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
    // No row from the target leaves the newacc part empty.
    std::string targetValues = target.eof() ? std::string() : target.asText("info");
    target.close();

    return "tool[" + ctx_.ToolVersionMajor + "." + ctx_.ToolVersionMinor + "]oldacc[" +
           sourceValues + "]newacc[" + targetValues + "]";
}

// Writes the visible log to a file named from both databases and the local time. Returns an empty
// string on success; otherwise returns the error, which is also logged and kept in logSaveError
// for the front end.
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
