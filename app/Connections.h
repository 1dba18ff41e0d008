#pragma once

#include <functional>
#include <string>

#include "SideFields.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "db/SourceConnection.h"
#include "db/SourceQuery.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {
struct RunContext;
}

namespace app {

// The source databases offered for a run, as the source server lists them.
inline constexpr const char* kSourceListSql =
    "select name as name from sysdatabases where dbid>4 and lower(name) like 'qx%_' order by name";

// The two connections of a front end with their queries, the field texts that
// feed them and the settings file they are saved to. Every opening builds its
// string from the trimmed fields; every successful opening saves that side's
// server, port and user (and the password in dev mode) as typed. Lives on the
// front end's main thread; during a run only the run touches the connections.
class Connections {
public:
    Connections(std::string programDir, core::MessageBox& messages);
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Reads the dev-mode flag, the server time-out, the jobs and both sides' fields from
    // config.ini (passwords only in dev mode); the database fields start empty.
    void loadFields();

    // Seconds a statement may wait without a byte from its server before it is
    // given up (0: no bound), for both connections. Throws std::invalid_argument
    // for a text that is not a whole number of seconds.
    void setServerTimeout(const std::string& seconds);
    int serverTimeout() const { return conSource.waitLimits().silenceSeconds; }

    // Tables a run copies at once: config.ini's [QX] Jobs, or what the command
    // line gave in its place. A Jobs value that is no whole number from 1 to 16
    // leaves jobsProblem() naming the file, the key and the value: the Start
    // checks refuse the run rather than run it with some other number.
    static constexpr int kMostJobs = 16;
    // Reads config.ini's Jobs again (loadFields does too): the window takes an
    // operator's correction at the next Start.
    void readJobs();
    void setJobs(int jobs);
    int jobs() const { return jobs_; }
    const std::string& jobsProblem() const { return jobsProblem_; }

    SideFields& source() { return source_; }
    SideFields& target() { return target_; }
    const SideFields& source() const { return source_; }
    const SideFields& target() const { return target_; }
    bool devMode() const { return devMode_; }
    const std::string& programDir() const { return programDir_; }
    core::Settings& settings() { return settings_; }
    core::MessageBox& messages() { return messages_; }

    // Shows the "not set" message of the first empty (trimmed) server, port, user
    // or password field of that side; false when one was empty.
    bool checkSourceServerFields();
    bool checkTargetServerFields();

    // Open a connection: refuse a port that is no number from 1 to 65535, close,
    // build the string from the trimmed fields with `database`, open. On any failure shows
    // `failureMessage`, hands the server's or system's own text to reportReason and returns false;
    // when the connection opened but config.ini could not be written, shows "设置文件无法保存！"
    // instead (with the file's path and the system's reason as the reason).
    bool openSource(const std::string& database, const char* failureMessage);
    bool openTarget(const std::string& database, const char* failureMessage);

    // The target's connection string on `database` from the trimmed fields, as
    // openTarget builds it (for the server's other databases).
    std::string targetConnectionString(const std::string& database) const;

    // Source on "master", as the database list and the restore/import dialogs do.
    bool openSourceMaster();

    // The database lists: check the fields, open on the system database, and
    // hand every account-set name to `add` in the server's order. False when a
    // field or the connection refused; a failing statement throws.
    bool listSourceDatabases(const std::function<void(const std::string&)>& add);
    bool listTargetDatabases(const std::function<void(const std::string&)>& add);
    // Only the list statement on the open source connection.
    void appendSourceDatabaseNames(const std::function<void(const std::string&)>& add);

    // Points a run at these connections and queries and the database texts, with
    // the forecast kept for the pair when there is one for it.
    void fillRunContext(engine::RunContext& ctx);

    void conSourceAfterConnect();
    void conTargetAfterConnect();

    // Closes both connections (the window's destroy).
    void closeAll() noexcept;

    // Told the reason behind each fixed failure message (the server's or system's
    // own text), right after the message was shown. May be empty.
    std::function<void(const std::string& reason)> reportReason;

    db::SourceConnection conSource;
    db::TargetConnection conTarget;
    db::SourceQuery qrySourceData{conSource};
    db::SourceQuery qrySourceTmp{conSource};
    db::TargetQuery qryTargetData{conTarget};
    db::TargetQuery qryTargetTmp{conTarget};

private:
    void warn(const char* text);
    void giveReason(const std::string& reason);
    void settingsNotSaved(const std::string& reason);
    // Shows `failureMessage` and names the port (the key and file where it came
    // from config.ini) when it is no number from 1 to 65535; false when it is one.
    bool portRefused(const SideFields& side, const std::string& loadedPort,
                     const core::SettingKey& key, const char* failureMessage);

    // What tells the two sides apart when one is opened.
    struct SideOpening {
        const SideFields& fields;
        const std::string& loadedPort;
        const core::SettingKey& portKey;
        std::string (*connectionString)(const std::string& server, const std::string& port,
                                        const std::string& user, const std::string& password,
                                        const std::string& database, const std::string& provider);
        const char* provider;
        std::function<void(const std::string& connectionString)> open;
    };
    // openSource and openTarget, for the side `side` describes.
    bool openSide(const SideOpening& side, const std::string& database, const char* failureMessage);

    std::string programDir_;
    core::MessageBox& messages_;
    core::Settings settings_;
    bool devMode_ = false;
    int jobs_ = 1;
    std::string jobsProblem_;
    SideFields source_;
    SideFields target_;
    // The ports as config.ini gave them, to tell the operator where a bad one is.
    bool loadedPort_ = false;
    std::string loadedSourcePort_;
    std::string loadedTargetPort_;
};

}  // namespace app
