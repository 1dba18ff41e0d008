/*
 * Reads and writes the one-row record in lir2orbit.run_id of the run that last filled the target,
 * and makes new random run ids. Reading only checks and selects, while writing creates the schema
 * and table when missing.
 */
#include "TargetRun.h"

#include <cstdio>
#include <random>

#include "SqlLiteral.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

std::optional<TargetRun> readTargetRun(db::TargetConnection& connection) {
    db::TargetQuery query(connection);
    // Reading must not create anything: the run may yet be refused.
    query.setText("select to_regclass('lir2orbit.run_id') is not null as present");
    query.open();
    const bool present = query.fieldByName("present").boolValue();
    query.close();
    if (!present) return std::nullopt;
    // A table that is present but empty also gives nothing.
    query.setText(
        "select run_id, source, to_char(started, 'YYYY-MM-DD HH24:MI:SS') as started from "
        "lir2orbit.run_id limit 1");
    query.open();
    if (query.eof()) return std::nullopt;
    return TargetRun{query.asText("run_id"), query.asText("source"), query.asText("started")};
}

void writeTargetRun(db::TargetConnection& connection, const std::string& runId,
                    const core::RunIdentity& identity) {
    // The schema and table are created outside the transaction. The delete and insert run inside
    // one, so a committed write leaves exactly this row and a failed one leaves the previous row.
    connection.execute(
        "create schema if not exists lir2orbit;create table if not exists lir2orbit.run_id("
        "run_id varchar(64) not null, source text not null, started timestamptz not null "
        "default now());begin;delete from lir2orbit.run_id;insert into lir2orbit.run_id(run_id, "
        "source) values(" +
        quoteSqlLiteral(runId) + ", " +
        quoteSqlLiteral(identity.sourceServer + " / " + identity.sourceDatabase) + ");commit;");
}

std::string newRunId() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        // Each of the four draws is printed as 8 zero-padded hex digits, giving 32 in all.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        id += part;
    }
    return id;
}

}  // namespace engine
