/*
 * Runs the checks Start needs before a run and stops at the first refusal, which it shows as one
 * warning box. The result starts as Refused, so every early return reports a refusal; Passed is
 * set only at the end. The statements only read. Once both connections are open, any exception
 * closes both temporary queries, goes to the log through appendLog, shows the failure box and
 * yields Failed. Periods are read last, from the source and then the target.
 */
#include "StartChecks.h"

#include <exception>

#include "Connections.h"
#include "Messages.h"
#include "core/TextRules.h"
#include "db/DbError.h"
#include "engine/RunMessages.h"

namespace app {

namespace {

// Joins the values of the two parameters with '.', in paramid order, into a single text that is
// compared with the tool's version.
constexpr const char* kVersionSql =
    "select string_agg(datavalue,'.') as info from ( select datavalue from am_sysparam where "
    "paramid in (100,101) order by paramid) m ";

// SQLSTATEs of a statement naming a table or column the database lacks.
constexpr const char* kUndefinedTable = "42P01";
constexpr const char* kUndefinedColumn = "42703";

// Only these names are stored into the result; any other row is ignored.
constexpr const char* kPeriodNames[] = {"startyear", "startmonth",  "posyear",
                                        "posmonth",  "curraccyear", "curraccmonth"};

void warn(Connections& c, const std::string& text) {
    c.messages().show(core::kHintCaption, text, core::MessageIcon::Warning,
                      core::MessageButtons::Ok);
}

bool fieldsFilled(Connections& c) {
    namespace m = messages;
    // Each check refers to the field itself, so the trimmed test sees the current text, and the
    // array's order sets which message comes first.
    struct Check {
        const std::string& text;
        const char* message;
    };
    const SideFields& s = c.source();
    const SideFields& t = c.target();
    const Check checks[] = {
        {s.server, m::kSourceServerNotSet},     {s.port, m::kSourcePortNotSet},
        {s.user, m::kSourceUserNotSet},         {s.password, m::kSourcePasswordNotSet},
        {s.database, m::kSourceDatabaseNotSet}, {t.server, m::kTargetServerNotSet},
        {t.port, m::kTargetPortNotSet},         {t.user, m::kTargetUserNotSet},
        {t.password, m::kTargetPasswordNotSet}, {t.database, m::kTargetDatabaseNotSet},
    };
    for (const auto& check : checks) {
        // A field holding only blanks counts as unset.
        if (core::trimBlanks(check.text).empty()) {
            warn(c, check.message);
            return false;
        }
    }
    return true;
}

// A template, so the same reading serves both the source and the target query types.
template <typename Query>
PeriodParameters readPeriods(Query& query) {
    PeriodParameters periods;
    query.setText(kPeriodSql);
    query.open();
    for (; !query.eof(); query.next()) {
        std::string name = query.asText("name");
        for (const char* wanted : kPeriodNames) {
            // A name seen twice keeps its last value.
            if (name == wanted) periods[name] = query.asInteger("datavalue");
        }
    }
    query.close();
    return periods;
}

}  // namespace

StartCheckResult runStartChecks(Connections& c, const std::string& toolVersion,
                                const std::function<void(const std::string&)>& appendLog) {
    StartCheckResult result;
    // A bad number of jobs in config.ini is the operator's to fix, not ours to guess.
    if (!c.jobsProblem().empty()) {
        warn(c, c.jobsProblem());
        return result;
    }
    if (!fieldsFilled(c)) return result;
    if (!c.openSource(c.source().database, messages::kSourceConnectFailed)) return result;
    if (!c.openTarget(c.target().database, messages::kTargetConnectFailed)) return result;

    try {
        db::TargetQuery& target = c.qryTargetTmp;
        db::SourceQuery& source = c.qrySourceTmp;

        target.setText(kVersionSql);
        bool versionMatches = false;
        try {
            target.open();
            // No row, or a null "info", counts as a mismatch just like a different version.
            versionMatches = !target.eof() && !target.fieldByName("info").isNull() &&
                             target.asText("info") == toolVersion;
        } catch (const db::DbError& e) {
            // No am_sysparam (or not the product's): the database is no account set
            // of the new edition at all, which the version check refuses like any
            // other target not made for this tool; the server's text says why.
            if (e.sqlState() != kUndefinedTable && e.sqlState() != kUndefinedColumn) throw;
            // The server's text goes to the log and versionMatches stays false, so the version
            // refusal follows.
            appendLog(std::string(e.what()) + "\r\n");
        }
        // The query is closed on both the normal and the caught path before any warning.
        target.close();
        if (!versionMatches) {
            warn(c, std::string(messages::kVersionMismatchHead) + toolVersion +
                        messages::kVersionMismatchTail);
            return result;
        }

        source.setText(kAccountingSystemSql);
        source.open();
        // Any row means the accounting system is one of those accepted.
        bool accepted = !source.eof();
        source.close();
        if (!accepted) {
            warn(c, messages::kAccountingSystem);
            return result;
        }

        source.setText(kDepartmentSql);
        source.open();
        // Any row is a department name repeated under the same shopid, where a null shopid counts
        // as 0.
        bool duplicates = !source.eof();
        source.close();
        if (duplicates) {
            warn(c, messages::kDuplicateDepartments);
            return result;
        }

        // A value the statement's cast cannot turn into an integer fails it, and the outer catch
        // makes the result Failed.
        result.sourcePeriods = readPeriods(source);
        result.targetPeriods = readPeriods(target);
    } catch (const std::exception& e) {
        c.qrySourceTmp.close();
        c.qryTargetTmp.close();
        appendLog(std::string(e.what()) + "\r\n");
        warn(c, engine::messages::kFailed);
        result.outcome = StartCheckOutcome::Failed;
        return result;
    }
    result.outcome = StartCheckOutcome::Passed;
    return result;
}

}  // namespace app
