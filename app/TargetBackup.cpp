/*
 * Backs up the target database into the program's backup directory by running pg_dump as a child
 * process. The click handler opens the target, asks the server for its data_directory and looks
 * for pg_dump in the bin directory beside it. It then makes sure the backup directory exists,
 * names the file from the database field and the time, removes any file of that name, and runs the
 * dump with the connection passed through PG* environment variables. A dump failure becomes a
 * warning box and nullopt; success returns the directory; a directory that cannot be created
 * throws.
 */
#include "TargetBackup.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "ChildProcess.h"
#include "Connections.h"
#include "Messages.h"
#include "core/ProgramDir.h"
#include "core/TextRules.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Trims the C whitespace set from both ends; text that is all whitespace gives an empty string.
std::string trimmedSpace(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// '-' and ':' are dropped and spaces become '_', so "my db" with "YYYY-MM-DD hh:mm:ss" becomes
// "my_db_YYYYMMDD_hhmmss".
std::string backupFileName(const std::string& databaseField, const std::string& dateTimeText) {
    std::string name;
    for (char c : databaseField + " " + dateTimeText) {
        if (c == '-' || c == ':') continue;
        name += c == ' ' ? '_' : c;
    }
    return name;
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions.
std::string backupDateTimeText(const std::tm& local) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The server's pg_dump is used only when it is a regular executable file; otherwise the bare name
// is left for a PATH lookup, as it is for an empty directory.
std::string TargetBackup::pgDumpProgram(const std::string& serverBinDir) {
    const fs::path candidate = core::joinPath(serverBinDir, "pg_dump");
    std::error_code ignored;
    if (!serverBinDir.empty() && fs::is_regular_file(candidate, ignored) &&
        ::access(candidate.c_str(), X_OK) == 0) {
        return fs::absolute(candidate, ignored).lexically_normal().string();
    }
    return "pg_dump";
}

void TargetBackup::runPgDump(const std::string& program, const std::string& host,
                             const std::string& port, const std::string& user,
                             const std::string& password, const std::string& database,
                             const std::string& outputFile) {
    // "-F t" asks for tar format and "-f" names the output file; an empty password is passed as no
    // value rather than as an empty string.
    ChildProcess dump(
        program, {"-F", "t", "-f", outputFile},
        {{"PGHOST", host},
         {"PGPORT", port},
         {"PGUSER", user},
         {"PGDATABASE", database},
         {"PGPASSWORD", password.empty() ? std::nullopt : std::optional<std::string>(password)}});
    const ChildProcess::Ending end = dump.wait();
    if (!end.succeeded()) {
        // The dump's own error output is the reason when it has any; otherwise the signal or the
        // exit status is reported.
        std::string reason = trimmedSpace(end.errorOutput);
        if (reason.empty())
            reason = end.signal ? program + " killed by signal " + std::to_string(end.signal)
                                : program + " exit status " + std::to_string(end.exitCode);
        throw std::runtime_error(reason);
    }
}

// Takes the local time now and delegates, so the other overload can be given a fixed time.
std::optional<std::string> TargetBackup::btnBackUpTargetClick() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return btnBackUpTargetClick(local);
}

std::optional<std::string> TargetBackup::btnBackUpTargetClick(const std::tm& now) {
    const SideFields& t = connections_.target();
    if (!connections_.openTarget(t.database, messages::kTargetConnectFailed)) return std::nullopt;

    db::TargetQuery& query = connections_.qryTargetTmp;
    query.setText("show data_directory");
    query.open();
    // The bin directory is taken to sit beside the server's data directory; pgDumpProgram falls
    // back to the bare name when nothing runnable is found there.
    std::string binDir = query.asText("data_directory") + "/../bin";
    query.close();

    std::string directory = core::joinPath(connections_.programDir(), "backup");
    std::error_code failed;
    // An existing directory is used as it is; otherwise creating it must both succeed and report
    // no error.
    if (!fs::is_directory(directory, failed) &&
        (!fs::create_directory(directory, failed) || failed)) {
        throw std::runtime_error(std::string(messages::kCannotCreateDirectory) + directory);
    }

    std::string file =
        core::joinPath(directory, backupFileName(t.database, backupDateTimeText(now)));
    try {
        std::error_code ignored;
        // A file of the same name, from a backup in the same second, is removed first, and a
        // failed removal is ignored.
        fs::remove(file, ignored);
        using core::trimBlanks;
        // Blanks around the fields are trimmed before they reach pg_dump.
        runPgDump(pgDumpProgram(binDir), trimBlanks(t.server), trimBlanks(t.port),
                  trimBlanks(t.user), trimBlanks(t.password), trimBlanks(t.database), file);
    } catch (const std::exception& e) {
        connections_.messages().show(core::kHintCaption,
                                     std::string(messages::kBackupFailed) + e.what(),
                                     core::MessageIcon::Warning, core::MessageButtons::Ok);
        return std::nullopt;
    }
    return directory;
}

}  // namespace app
