/*
 * Builds the insert statements for, and reads back, the target's record of import tables finished
 * by the current run; the constructor prepares the record, clears other runs' lines, and loads it
 * only when resuming.
 */
#include "DoneTables.h"

#include "RunContext.h"
#include "SqlLiteral.h"

namespace engine {

DoneTables::DoneTables(RunContext& ctx, bool resuming) : runId_(ctx.runId) {
    // Without a run id nothing is created or read, so contains() is false for every table and
    // recordText() is empty.
    if (runId_.empty()) return;
    const std::string run = quoteSqlLiteral(runId_);
    ctx.conTarget->execute(
        "create schema if not exists lir2orbit;create table if not exists lir2orbit.done_tables("
        "run_id varchar(64) not null, table_name text not null, primary key (run_id, "
        "table_name));delete from lir2orbit.done_tables where run_id <> " +
        run + ";");
    if (!resuming) return;
    db::TargetQuery& query = *ctx.qryTargetTmp;
    query.close();
    query.setText("select table_name from lir2orbit.done_tables where run_id = " + run);
    query.open();
    for (; !query.eof(); query.next()) done_.insert(query.asText("table_name"));
    query.close();
}

std::string DoneTables::recordText(const std::string& table) const {
    if (runId_.empty()) return {};
    return "insert into lir2orbit.done_tables(run_id, table_name) values(" +
           quoteSqlLiteral(runId_) + ", " + quoteSqlLiteral(table) + ") on conflict do nothing;";
}

}  // namespace engine
