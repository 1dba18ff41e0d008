/*
 * Sets up a run over a scratch target named prefix + "_t" and a source named prefix + "_s" built
 * with sourceRows, reached through the given test server. The constructor opens both connections,
 * lends them and the four queries to ctx, points the program directory at home so settings files
 * land there, and records every resume write the run makes. storeResume fakes the record an
 * earlier run of the same pair would have left, and stepWrites reads back the recorded step
 * writes.
 */
#include "RunEnvironment.h"

#include "core/ResumeLocation.h"
#include "core/Settings.h"
#include "engine/TargetRun.h"
#include "support/TdsTestServer.h"

namespace enginetest {

RunEnvironment::RunEnvironment(const std::string& prefix, int sourceRows,
                               const support::TdsTestServer& server)
    : target(prefix + "_t"),
      source(prefix + "_s", sourceRows),
      qrySourceData(conSource),
      qrySourceTmp(conSource),
      qryTargetData(conTarget),
      qryTargetTmp(conTarget) {
    // Both connections are opened before they are lent to ctx, so ctx only ever holds open
    // connections.
    conSource.open(source.connectionString(server));
    conTarget.open(target.connectionString());
    ctx.lendConnections(conSource, conTarget, qrySourceData, qrySourceTmp, qryTargetData,
                        qryTargetTmp);
    ctx.sourceDatabase = source.name();
    ctx.targetDatabase = target.name();
    ctx.programDir = home.path();
    ctx.host = &host;
    // Records every resume key and value in call order; the lambda captures this, so the writes
    // land in this environment's resumeWrites.
    ctx.onResumeWritten = [this](const std::string& key, const std::string& value) {
        resumeWrites.emplace_back(key, value);
    };
}

std::string RunEnvironment::section() const {
    // The section depends only on the two database names in ctx, so storeResume and a later run
    // share it as long as those names are left unchanged.
    return core::resumeSection(ctx.sourceDatabase, ctx.targetDatabase);
}

core::Settings RunEnvironment::settings() const {
    return core::Settings(core::settingsPath(home.path()));
}

// Writes the run identity and the run id "earlier-run" both to the settings and into the target,
// then the history step and table name, so the record in the settings and the one in the target
// agree.
void RunEnvironment::storeResume(const std::string& step, const std::string& table) {
    core::Settings s = settings();
    // The record of an earlier run of this pair: its identity, and its run id
    // also in the target, as that run left them.
    const core::RunIdentity identity{ctx.sourceServer, ctx.sourceDatabase, ctx.targetServer,
                                     ctx.targetDatabase};
    core::writeRunIdentity(s, section(), identity, "earlier-run");
    engine::writeTargetRun(conTarget, "earlier-run", identity);
    s.writeHistoryStep(section(), step);
    s.writeHistoryTableName(section(), table);
}

std::vector<std::string> RunEnvironment::stepWrites() const {
    std::vector<std::string> steps;
    // Keeps only the values written under the history-step key, in the order the run wrote them.
    for (const auto& [key, value] : resumeWrites) {
        if (key == core::settings::kHistoryStep) steps.push_back(value);
    }
    return steps;
}

}  // namespace enginetest
