#pragma once

#include <optional>
#include <string>

#include "SourceFlow.h"
#include "TBackupFileInfo.h"

namespace source {

struct RestoreRequest {
    std::string archive;        // the backup archive (or the first volume of a split one)
    std::string dataDirectory;  // where the database's files go; created (one level) on Yes
    std::string code;           // the account code as typed
};

// Restoring a source account set from a backup archive of the legacy product, as
// the restore dialog and `lir2orbit-cli restore` do it: the archive is unpacked
// into "cwtemp.mdf" in the data directory and restored as "QXLirToOrbit_" + code
// with its files there. A SourceFlow whose preparation is the data directory and
// whose step unpacks and restores; the archive component's own notices go
// through `messages` too.
class RestoreFlow {
public:
    // The product version an archive must carry to be restored.
    static constexpr const char* BackupProductVersion = "QXLedgerSuite";

    RestoreFlow(db::SourceConnection& conSource, db::SourceQuery& qrySourceTmp,
                core::MessageBox& messages, Wait wait)
        : flow_(conSource, qrySourceTmp, messages, std::move(wait)) {}

    // The header of a chosen archive: nullopt, after "该文件不是MSSQL版《Quoxel财务》的
    // 备份文件！", when the path holds no ".BAK" or the file is no archive. A file that
    // cannot be opened raises archive::StreamError with the system's reason.
    std::optional<TBackupFileInfo> select(const std::string& path);

    // What is checked before the operator is asked to go on: the account-code rules
    // (with the data directory) and an archive chosen. nullopt when it may go on;
    // otherwise the refusal, already shown.
    std::optional<SourceFlowResult> check(const RestoreRequest& request);

    // The restore itself, from the archive's existence to the new database. The
    // pause before each of the five attempts goes through the wait.
    SourceFlowResult restore(const RestoreRequest& request);

private:
    // Creates a missing data directory (one level) when the operator agrees, and
    // ends the directory with "/".
    std::optional<SourceFlowResult> prepareDirectory(std::string& directory);
    // Unpacks the archive beside the database's files and restores it as name.
    SourceFlowResult unpackAndRestore(const std::string& archive, const std::string& directory,
                                      const std::string& name);
    SourceFlowResult RestoreFromBackupFile(const std::string& backupFile,
                                           const std::string& directory, const std::string& name);

    SourceFlow flow_;
};

}  // namespace source
