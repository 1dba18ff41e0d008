/*
 * Builds and runs the target-side statements for one table's import: switching its triggers,
 * emptying it, opening an empty query on it that rows are appended to, choosing the source rows
 * statement, and setting its serial sequence from the largest copied key. Triggers and emptying
 * also cover the special rule's companion table when one is named, and a special emptying rule
 * replaces the delete statements.
 */
#include "TableStatements.h"

#include "RunContext.h"
#include "SourceStatements.h"
#include "SqlLiteral.h"
#include "SqlName.h"
#include "TablePlan.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

// `state` goes into the statement verbatim, and both tables' statements share one text, so one
// execute switches them together.
std::string triggersText(const TablePlan& plan, const char* state) {
    std::string text = "alter table " + plan.targetSql + " " + state + " trigger all;";
    if (const char* companion = plan.special.companion)
        text += std::string("alter table ") + companion + " " + state + " trigger all;";
    return text;
}

void setTriggers(RunContext& ctx, const TablePlan& plan, const char* state) {
    ctx.conTarget->execute(triggersText(plan, state));
}

std::string emptyingText(const TablePlan& plan) {
    // A special emptying rule yields no text; emptyTargetTable runs its function instead.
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

void openTargetTable(RunContext& ctx, const TablePlan& plan, const std::string& before) {
    db::TargetQuery& target = *ctx.qryTargetData;
    target.close();
    // `before` is prefixed to the select, and "where 1<0" returns the table's columns with no row,
    // so the query only serves to append rows.
    target.setText(before + "select * from " + plan.targetSql + " where 1<0");
    target.open();
}

std::string rowsStatement(const RunContext& ctx, const std::string& sourceSql) {
    // A rehearsal with a sample size reads only that many first rows.
    if (ctx.rehearsal && ctx.rehearsal->sampleRows)
        return sourcesql::FirstRows(sourceSql, *ctx.rehearsal->sampleRows);
    return sourcesql::AllRows(sourceSql);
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
    // When "public." appears, everything up to the first dot is cut, so "public.t_seq" becomes
    // "t_seq".
    if (name.find("public.") != std::string::npos) name = name.substr(name.find('.') + 1);
    const std::string literal = quoteSqlLiteral(name);
    // setval refuses a value below the sequence's minimum (keys of 0 or below):
    // then, as when there is no key at all, the sequence starts afresh.
    return "select case when max(" + field + ") >= " + sequence.min + " then setval(" + literal +
           ", max(" + field + ")) else setval(" + literal + ", " + sequence.start +
           ", false) end from " + plan.targetSql + ";";
}

}  // namespace engine
