/*
 * Runs a migration as a fixed sequence of numbered steps. Each step's guard compares its code with
 * the stored resume step. A step that passes writes its code to the resume record, announces its
 * phase, and then does its work. StepSequence holds this shared state: the resume record, the
 * stored step, and DoneSteps, which records committed repairs. A repair commits together with its
 * done mark. In a rehearsal, a repair or script that fails because of the data becomes a finding
 * instead of ending the run. Helpers check a stored record against the step codes and table list,
 * and map a server error position to its statement.
 */
#include "MigrationSteps.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <initializer_list>

#include "DoneSteps.h"
#include "RehearsalFindings.h"
#include "RepairSteps.h"
#include "ResumeRecord.h"
#include "RunContext.h"
#include "RunError.h"
#include "RunHost.h"
#include "RunReportLog.h"
#include "SourceStatements.h"
#include "StopRequest.h"
#include "TableImport.h"
#include "TextFile.h"
#include "core/ProgramDir.h"
#include "core/TextRules.h"
#include "db/DbError.h"

namespace engine {

namespace {

class StepSequence {
public:
    StepSequence(RunContext& ctx, const std::string& storedStep, bool resume)
        : ctx_(ctx), record_(ctx), storedStep_(storedStep), resume_(resume), done_(ctx, !resume) {}

    bool passes(const char* code) const { return stepPasses(code, storedStep_, resume_); }

    void begin(const char* code, bool clearTable = true) {
        throwIfStopRequested(ctx_);
        if (clearTable) {
            // Every step except the import clears the stored table name, which only step "11"
            // uses.
            record_.writeStepAndTable(code, "");
        } else {
            record_.writeStep(code);
        }
        const std::string step = code;
        // Codes compare as strings: "12" to "19" sort below "20" and show as repairs; "20" and
        // above, "97" and "98" included, show as scripts.
        if (step == "11") {
            ctx_.host->phase(RunPhase::Copying, {});
        } else if (step < "20") {
            ctx_.host->phase(RunPhase::Repairing, step);
        } else {
            ctx_.host->phase(RunPhase::Scripts, step);
        }
    }

    void log(const char* text) { ctx_.host->appendLog(text); }

    // Runs the step when its guard passes: records it, then does its work.
    template <typename Work>
    void step(const char* code, Work&& work) {
        if (!passes(code)) return;
        begin(code);
        work();
    }

    // A repair step: its statements and the record that it is done commit together,
    // and a resumed run passes over a step so recorded. Its log lines follow the
    // commit, so the log never reports a repair that was rolled back.
    void repair(const char* code, std::initializer_list<std::function<void()>> halves,
                std::initializer_list<const char*> doneLines) {
        step(code, [&] {
            // On a resumed run, a repair already committed skips its work but still logs its done
            // lines.
            if (!done_.contains(code)) {
                try {
                    done_.run(code, [&] {
                        for (const auto& half : halves) half();
                    });
                } catch (...) {
                    // A rehearsal lists a failing repair (rolled back whole) and goes on.
                    if (!ctx_.rehearsal || !failureOfTheData(std::current_exception())) throw;
                    listRepair(code, doneLines, std::current_exception());
                    return;
                }
            }
            for (const char* line : doneLines) log(line);
        });
    }

    void script(const char* code, const char* file, const char* doneLine) {
        step(code, [&] {
            ctx_.host->phase(RunPhase::Scripts, file);
            if (RunScriptFile(ctx_, file, false)) log(doneLine);
        });
    }

    // Step "97" goes on only when the source does not approve and the target does.
    bool approvalWanted() {
        // The same condition runs on both sides, and a returned row means approval is on; each
        // query is closed before and after, so it is left closed.
        db::SourceQuery& source = *ctx_.qrySourceTmp;
        source.close();
        source.setText(sourcesql::kApprovalCondition);
        source.open();
        bool sourceApproves = !source.eof();
        source.close();
        db::TargetQuery& target = *ctx_.qryTargetTmp;
        target.close();
        target.setText(sourcesql::kApprovalCondition);
        target.open();
        bool targetApproves = !target.eof();
        target.close();
        return !sourceApproves && targetApproves;
    }

private:
    // The step's name is what its lines say is done: "修复帐套设置、修复资料数据".
    void listRepair(const char* code, std::initializer_list<const char*> doneLines,
                    const std::exception_ptr& error) {
        Finding f;
        f.table = code;
        f.kind = finding::kRepair;
        for (std::string line : doneLines) {
            // E.g. "\r\n修复帐套设置完成。" becomes "修复帐套设置", and lines are joined with "、".
            if (line.rfind("\r\n", 0) == 0) line.erase(0, 2);
            const std::string done = "完成。";
            if (line.size() >= done.size() &&
                line.compare(line.size() - done.size(), done.size(), done) == 0)
                line.erase(line.size() - done.size());
            f.statement += (f.statement.empty() ? "" : "、") + line;
        }
        try {
            // Rethrown only to read the message of the caught error.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            f.reason = e.what();
        }
        log(("\r\n步骤[ " + f.table + " ]" + f.statement + "失败：" + f.reason).c_str());
        ctx_.rehearsal->problems.push_back(std::move(f));
    }

    RunContext& ctx_;
    ResumeRecord record_;
    std::string storedStep_;
    bool resume_;
    DoneSteps done_;
};

// One line per table of the run report, in the run log after the table import.
void logReport(RunContext& ctx) {
    ctx.host->appendLog("\r\n表数据核对结果：");
    for (const TableResult& table : ctx.report.tables) ctx.host->appendLog(reportLogLine(table));
}

}  // namespace

void checkResumeRecord(const std::string& storedStep, const std::string& storedTable,
                       const std::vector<std::string>& tables) {
    static const char* const kCodes[] = {"11", "12", "13", "14", "15", "19",
                                         "20", "21", "22", "97", "98"};
    bool known = false;
    for (const char* code : kCodes) known = known || storedStep == code;
    if (!known) {
        throw RunError("导入记录无效：步骤[ " + storedStep +
                       " ]不是导入作业的步骤。请选择不继续，重新开始导入。");
    }
    // Only step "11" stores a table; a name outside the target's list could not be resumed from.
    if (storedStep == "11" && !storedTable.empty() &&
        std::find(tables.begin(), tables.end(), storedTable) == tables.end()) {
        throw RunError("导入记录无效：表[ " + storedTable +
                       " ]不在目标账套的表中。请选择不继续，重新开始导入。");
    }
}

bool stepPasses(const std::string& code, const std::string& storedStep, bool resume) {
    // Byte-wise: a stored "14" passes "14", "15", "20" and "98" but not "11" to "13"; a fresh run
    // passes every step.
    return !resume || core::compareBytes(storedStep, code) <= 0;
}

std::string statementAt(const std::string& script, int position) {
    if (position <= 0) return {};
    size_t at = 0;
    for (int chars = 0; at < script.size(); ++at) {
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). In "a;é;b", position
        // 5 stops at byte 5, the 'b', because é takes bytes 2 and 3.
        if ((static_cast<unsigned char>(script[at]) & 0xC0) != 0x80 && ++chars == position) break;
    }
    if (at >= script.size()) return {};
    // Searching from the byte before `at` lets a ';' at the position itself end its own statement.
    // For "a;é;b", position 4 gives "é;" and position 5 gives "b".
    const size_t semicolon = script.rfind(';', at == 0 ? 0 : at - 1);
    size_t begin = (semicolon == std::string::npos || semicolon >= at) ? 0 : semicolon + 1;
    size_t end = script.find(';', at);
    // The closing ';' stays in the result; a last statement without one runs to the end of the
    // text.
    end = end == std::string::npos ? script.size() : end + 1;
    while (begin < end && std::isspace(static_cast<unsigned char>(script[begin]))) ++begin;
    return script.substr(begin, end - begin);
}

bool RunScriptFile(RunContext& ctx, const std::string& fileName, bool skipWhenEmpty,
                   const std::string& announce) {
    ctx.qryTargetTmp->close();
    const std::string path = core::joinPath(ctx.programDir, fileName);
    auto listed = [&](const std::string& statement, const std::string& reason) {
        Finding f;
        f.table = fileName;
        f.kind = finding::kScript;
        f.statement = statement;
        f.reason = reason;
        ctx.rehearsal->problems.push_back(std::move(f));
        ctx.host->appendLog("\r\n脚本文件[ " + path + " ]执行失败：" + reason);
        return false;
    };
    std::string text;
    try {
        text = scriptText(readWholeFile(path));
    } catch (const RunError& e) {
        // Outside a rehearsal, a missing or unreadable file ends the run.
        if (!ctx.rehearsal) throw;
        return listed("", e.what());
    }
    if (skipWhenEmpty) {
        // The check is on the text scriptText returns; an empty file returns true with no announce
        // line.
        if (text.empty()) return true;
        if (!announce.empty()) ctx.host->appendLog(announce);
    }
    try {
        ctx.conTarget->execute(text);
    } catch (const db::WaitStopped&) {
        throw;  // a stop, not a fault of the script
    } catch (const db::DbError& e) {
        if (ctx.rehearsal && failureOfTheData(std::current_exception()))
            return listed(statementAt(text, e.position()), e.what());
        // The server's text names no file: the operator must know which script to mend.
        throw RunError("脚本文件[ " + path + " ]执行失败：" + e.what());
    }
    return true;
}

void RunMigrationSteps(RunContext& ctx, const std::string& storedStep,
                       const std::string& storedTable, bool resume) {
    ctx.host->clearLog();
    for (const std::string& note : ctx.runNotes) ctx.host->appendLog(note);
    StepSequence s(ctx, storedStep, resume);

    if (s.passes("11")) {
        // The import keeps the stored table name: it is where a resumed import restarts.
        s.begin("11", false);
        s.log("开始导入表数据。");
        WarnUnknownSkipListNames(ctx);
        ImportTables(ctx, ResumeState{resume, storedStep, storedTable});
        s.log("\r\n表数据导入完成。");
        logReport(ctx);
    }
    // Step "12" does no work: passing it only records "12", so a resume from there skips the
    // import.
    s.step("12", [] {});
    s.repair("13", {[&] { RepairContacts(ctx); }}, {"\r\n修复联系人相关数据完成。"});
    s.repair("14", {[&] { RepairAccountSettings(ctx); }, [&] { RepairMasterData(ctx); }},
             {"\r\n修复帐套设置完成。", "\r\n修复资料数据完成。"});
    s.repair("15", {[&] { RepairEmployeeDuties(ctx); }}, {"\r\n修复员工职务数据完成。"});
    s.repair("19", {[&] { RepairFixedAssetInitData(ctx); }}, {"\r\n修复固定资产初始化数据完成。"});
    s.script("20", "sql/updatewgitemdata.sql", "\r\n修复工资项目及类别数据完成。");
    s.script("21", "sql/updatecreditemdata.sql", "\r\n修复财务初始化数据完成。");
    s.script("22", "sql/updatetreedata.sql", "\r\n修复树型结构资料数据完成。");
    // The guard is checked first, so a resume past "97" queries neither database. Without
    // approval, begin is not called and the record keeps the previous step.
    if (s.passes("97") && s.approvalWanted()) {
        s.begin("97");
        RunScriptFile(ctx, "sql/updateapproved.sql", true, "\r\n正在修复审批数据。");
    }
    s.step("98",
           [&] { RunScriptFile(ctx, "sql/updateend.sql", true, "\r\n正在做最后的数据修复。"); });
}

}  // namespace engine
