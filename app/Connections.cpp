/*
 * Keeps a front end's source and target connections in step with their field texts and config.ini.
 * loadFields reads the fields, the time-out and the jobs count from the settings. openSource and
 * openTarget both go through openSide, which checks the port, builds a connection string from the
 * trimmed fields and opens it. The after-connect callbacks wired in the constructor then write
 * that side's fields back to the settings. Each failure shows a fixed warning through the message
 * box and then passes the underlying text to reportReason. The list methods open a system database
 * and walk a temporary query, and fillRunContext lends the connections and queries to a run.
 */
#include "Connections.h"

#include <charconv>
#include <exception>
#include <stdexcept>

#include "Messages.h"
#include "core/TextError.h"
#include "core/TextRules.h"
#include "db/ConnectionStrings.h"
#include "engine/RunContext.h"

namespace app {

namespace {
constexpr const char* kSourceProvider = "SQLOLEDB.1";
constexpr const char* kTargetProvider = "MSDASQL.1";

// LIKE 'qx%_' keeps lowercased names that start with qx and have at least one more character, so
// "QX_1" is listed and "qx" alone is not.
constexpr const char* kTargetListSql =
    "select datname as name from pg_database where lower(datname) like 'qx%_' order by datname";

// Holds a reference to a SideFields member, so it is only valid while that side lives; the check
// arrays below are built and used within one call.
struct FieldCheck {
    const std::string& text;
    const char* message;
};
}  // namespace

Connections::Connections(std::string programDir, core::MessageBox& messages)
    : programDir_(std::move(programDir)),
      messages_(messages),
      settings_(core::settingsPath(programDir_)) {
    // Both callbacks capture this, so they stay tied to this object; they are how a successful
    // opening saves that side's fields.
    conSource.setAfterConnect([this] { conSourceAfterConnect(); });
    conTarget.setAfterConnect([this] { conTargetAfterConnect(); });
}

void Connections::loadFields() {
    namespace k = core::settings;
    devMode_ = settings_.devMode();
    try {
        // Only std::invalid_argument falls back to the default. An exception thrown by
        // settings_.read itself leaves loadFields.
        setServerTimeout(settings_.read(k::kSourceTimeout));
    } catch (const std::invalid_argument&) {
        // A value nobody could mean keeps the default bound rather than none.
        setServerTimeout(k::kSourceTimeout.defaultValue);
    }
    // readJobs catches everything it meets and records it in jobsProblem_, so a bad Jobs entry
    // never stops the fields below from loading.
    readJobs();
    source_.server = settings_.read(k::kSourceServer);
    source_.port = settings_.read(k::kSourcePort);
    source_.user = settings_.read(k::kSourceUser);
    // Outside dev mode the passwords start empty, so checkSourceServerFields and
    // checkTargetServerFields refuse until one is typed.
    source_.password = devMode_ ? settings_.read(k::kSourcePassword) : std::string();
    target_.server = settings_.read(k::kTargetServer);
    target_.port = settings_.read(k::kTargetPort);
    target_.user = settings_.read(k::kTargetUser);
    target_.password = devMode_ ? settings_.read(k::kTargetPassword) : std::string();
    // Kept so portRefused can tell a bad port still as the file gave it from one the operator
    // typed.
    loadedSourcePort_ = source_.port;
    loadedTargetPort_ = target_.port;
    loadedPort_ = true;
}

void Connections::setServerTimeout(const std::string& seconds) {
    const std::string text = core::trimBlanks(seconds);
    int value = 0;
    // " 30 " trims to 30 and is accepted. "30s" stops at 's' and fails the end check, "-5" parses
    // but is below 0, and an out-of-range number sets error; all three throw.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        throw std::invalid_argument("not a whole number of seconds: '" + seconds + "'");
    // Read-modify-write changes only silenceSeconds and keeps each connection's other wait limits;
    // both sides get the same bound.
    db::WaitLimits limits = conSource.waitLimits();
    limits.silenceSeconds = value;
    conSource.setWaitLimits(limits);
    limits = conTarget.waitLimits();
    limits.silenceSeconds = value;
    conTarget.setWaitLimits(limits);
}

void Connections::readJobs() {
    namespace k = core::settings;
    std::string jobs;
    try {
        jobs = settings_.read(k::kJobs);
    } catch (const std::exception& e) {
        // Unreadable since the window opened: the run is refused with the system's reason.
        jobsProblem_ = e.what();
        return;
    }
    const std::string jobsText = core::trimBlanks(jobs);
    int value = 0;
    auto [end, error] = std::from_chars(jobsText.data(), jobsText.data() + jobsText.size(), value);
    // With "0", "17" or "two", jobsProblem_ names the file, key and value, and jobs_ keeps its
    // previous value. With "4", setJobs(4) also clears any earlier problem.
    if (jobsText.empty() || error != std::errc() || end != jobsText.data() + jobsText.size() ||
        value < 1 || value > kMostJobs) {
        jobsProblem_ = settings_.path() + ": [" + k::kJobs.section + "] " + k::kJobs.key + "=" +
                       jobs + " 不是 1 到 " + std::to_string(kMostJobs) + " 之间的整数。";
    } else {
        setJobs(value);
    }
}

void Connections::setJobs(int jobs) {
    jobs_ = jobs;
    // Clearing here lets a count from the command line override a broken Jobs entry.
    jobsProblem_.clear();
}

void Connections::warn(const char* text) {
    messages_.show(core::kHintCaption, text, core::MessageIcon::Warning, core::MessageButtons::Ok);
}

void Connections::settingsNotSaved(const std::string& reason) {
    // The server was reached; only the settings could not be saved. Saying the
    // connection failed would send the operator after the wrong problem.
    warn(messages::kSettingsNotSaved);
    giveReason(reason);
}

void Connections::giveReason(const std::string& reason) {
    // With no reportReason set, the reason is dropped and only the fixed message was shown.
    if (reportReason) reportReason(reason);
}

bool Connections::checkSourceServerFields() {
    namespace m = messages;
    // Checked in this order and only the first empty field is reported. For example, an empty port
    // and an empty user give just the port's message.
    const FieldCheck checks[] = {{source_.server, m::kSourceServerNotSet},
                                 {source_.port, m::kSourcePortNotSet},
                                 {source_.user, m::kSourceUserNotSet},
                                 {source_.password, m::kSourcePasswordNotSet}};
    for (const auto& check : checks) {
        if (core::trimBlanks(check.text).empty()) {
            warn(check.message);
            return false;
        }
    }
    return true;
}

bool Connections::checkTargetServerFields() {
    namespace m = messages;
    const FieldCheck checks[] = {{target_.server, m::kTargetServerNotSet},
                                 {target_.port, m::kTargetPortNotSet},
                                 {target_.user, m::kTargetUserNotSet},
                                 {target_.password, m::kTargetPasswordNotSet}};
    for (const auto& check : checks) {
        if (core::trimBlanks(check.text).empty()) {
            warn(check.message);
            return false;
        }
    }
    return true;
}

namespace {

// A port is a number from 1 to 65535: anything else would reach the server as
// something else (a port above 65535 wraps around to another one).
bool isPort(const std::string& text) {
    const std::string port = core::trimBlanks(text);
    // The length cap keeps std::stol in range. "65536" passes the digit check but is refused by
    // value, "+80" is refused by the digit check, and "080" is taken as 80.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
    }
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

}  // namespace

bool Connections::portRefused(const SideFields& side, const std::string& loadedPort,
                              const core::SettingKey& key, const char* failureMessage) {
    if (isPort(side.port)) return false;
    warn(failureMessage);
    // loadedPort_ is only set by loadFields. Comparing the untrimmed text means any edit to the
    // loaded port switches to the plain wording.
    if (loadedPort_ && side.port == loadedPort) {
        giveReason(settings_.path() + ": [" + key.section + "] " + key.key + "=" + side.port +
                   " 不是 1 到 65535 之间的端口号。");
    } else {
        giveReason("端口 \"" + side.port + "\" 不是 1 到 65535 之间的端口号。");
    }
    return true;
}

bool Connections::openSide(const SideOpening& side, const std::string& database,
                           const char* failureMessage) {
    using core::trimBlanks;
    const SideFields& f = side.fields;
    // The port is refused before a connection string is built or an open is tried.
    if (portRefused(f, side.loadedPort, side.portKey, failureMessage)) return false;
    std::string connectionString =
        side.connectionString(trimBlanks(f.server), trimBlanks(f.port), trimBlanks(f.user),
                              trimBlanks(f.password), trimBlanks(database), side.provider);
    try {
        side.open(connectionString);
    } catch (const core::SettingsWriteError& e) {
        settingsNotSaved(e.what());
        return false;
    } catch (const std::exception& e) {
        warn(failureMessage);
        giveReason(e.what());
        return false;
    }
    return true;
}

bool Connections::openSource(const std::string& database, const char* failureMessage) {
    return openSide(
        {source_, loadedSourcePort_, core::settings::kSourcePort, db::SqlServerConnectionString,
         kSourceProvider, [this](const std::string& s) { conSource.open(s); }},
        database, failureMessage);
}

bool Connections::openTarget(const std::string& database, const char* failureMessage) {
    return openSide(
        {target_, loadedTargetPort_, core::settings::kTargetPort, db::PgConnectionString,
         kTargetProvider, [this](const std::string& s) { conTarget.open(s); }},
        database, failureMessage);
}

// Builds the string as openSide does but skips the port check and does not open anything.
std::string Connections::targetConnectionString(const std::string& database) const {
    using core::trimBlanks;
    return db::PgConnectionString(trimBlanks(target_.server), trimBlanks(target_.port),
                                  trimBlanks(target_.user), trimBlanks(target_.password),
                                  trimBlanks(database), kTargetProvider);
}

bool Connections::openSourceMaster() {
    return checkSourceServerFields() && openSource("master", messages::kSourceListConnectFailed);
}

void Connections::appendSourceDatabaseNames(const std::function<void(const std::string&)>& add) {
    qrySourceTmp.setText(kSourceListSql);
    qrySourceTmp.open();
    // Names reach `add` in the order the statement sorts them; the query is closed after the last
    // row.
    for (; !qrySourceTmp.eof(); qrySourceTmp.next()) add(qrySourceTmp.asText("name"));
    qrySourceTmp.close();
}

bool Connections::listSourceDatabases(const std::function<void(const std::string&)>& add) {
    if (!openSourceMaster()) return false;
    appendSourceDatabaseNames(add);
    return true;
}

bool Connections::listTargetDatabases(const std::function<void(const std::string&)>& add) {
    if (!checkTargetServerFields()) return false;
    // The target list runs on the server's "postgres" database.
    if (!openTarget("postgres", messages::kTargetListConnectFailed)) return false;
    qryTargetTmp.setText(kTargetListSql);
    qryTargetTmp.open();
    for (; !qryTargetTmp.eof(); qryTargetTmp.next()) add(qryTargetTmp.asText("name"));
    qryTargetTmp.close();
    return true;
}

void Connections::fillRunContext(engine::RunContext& ctx) {
    ctx.lendConnections(conSource, conTarget, qrySourceData, qrySourceTmp, qryTargetData,
                        qryTargetTmp);
    ctx.sourceDatabase = source_.database;
    ctx.targetDatabase = target_.database;
    // Built from the untrimmed fields. The forecast below is looked up by these texts together
    // with the database names.
    ctx.sourceServer = source_.server + ":" + source_.port;
    ctx.targetServer = target_.server + ":" + target_.port;
    ctx.programDir = programDir_;
    ctx.DevMode = devMode_;
    ctx.jobs = jobs_;
    // Advice only: a missing, broken or other pair's forecast leaves the run without one.
    ctx.forecast = engine::loadForecastFor(
        engine::forecastPath(programDir_, ctx.sourceDatabase, ctx.targetDatabase),
        {ctx.sourceServer, ctx.sourceDatabase, ctx.targetServer, ctx.targetDatabase});
}

void Connections::conSourceAfterConnect() {
    namespace k = core::settings;
    // Written as typed, untrimmed. Outside dev mode no password is written to the file.
    settings_.write(k::kSourceServer, source_.server);
    settings_.write(k::kSourcePort, source_.port);
    settings_.write(k::kSourceUser, source_.user);
    if (devMode_) settings_.write(k::kSourcePassword, source_.password);
}

void Connections::conTargetAfterConnect() {
    namespace k = core::settings;
    settings_.write(k::kTargetServer, target_.server);
    settings_.write(k::kTargetPort, target_.port);
    settings_.write(k::kTargetUser, target_.user);
    if (devMode_) settings_.write(k::kTargetPassword, target_.password);
}

void Connections::closeAll() noexcept {
    // The queries are closed before the connections they were built on.
    qrySourceData.close();
    qrySourceTmp.close();
    qryTargetData.close();
    qryTargetTmp.close();
    conSource.close();
    conTarget.close();
}

}  // namespace app
