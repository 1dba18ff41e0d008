/*
 * Restores a legacy backup archive as a new source database on top of SourceFlow. select reads the
 * archive's header, check applies the code and choice rules, and restore hands SourceFlow the
 * archive, the trimmed code and two steps. The preparation step makes the data directory usable.
 * The make step unpacks the archive into a fixed backup-set file in that directory, reads the
 * set's file list, and sends RESTORE with several tries, each after a pause. The unpacked set is
 * removed only after a successful restore.
 */
#include "RestoreFlow.h"

#include <filesystem>
#include <stdexcept>

#include "AccountCode.h"
#include "ServerStatements.h"
#include "archive/TQXZip.h"
#include "core/MessageBox.h"
#include "core/TextRules.h"
#include "db/SourceConnection.h"
#include "db/SourceQuery.h"

namespace source {

namespace {

// Every try is preceded by a pause, so five failures take at least 5 × 5000 ms = 25 s before the
// error box.
constexpr int kRestoreAttempts = 5;
constexpr int kPauseBeforeAttemptMs = 5000;
// The unpacked set always has this one name in the data directory, so an earlier one there is
// replaced.
constexpr const char* kTemporaryBackupSet = "cwtemp.mdf";

}  // namespace

std::optional<TBackupFileInfo> RestoreFlow::select(const std::string& path) {
    TBackupFileInfo info;
    info.ArchiveId = TBackupFileInfo::kArchiveId;
    info.SplitId = TBackupFileInfo::kSplitId;
    // The ".BAK" test is case-sensitive and matches anywhere in the path. The header is read only
    // when it passes.
    if (path.find(".BAK") != std::string::npos && info.Read(path)) return info;
    flow_.tell({core::kHintCaption, "该文件不是MSSQL版《Quoxel财务》的备份文件！",
                core::MessageIcon::Warning});
    return std::nullopt;
}

std::optional<SourceFlowResult> RestoreFlow::check(const RestoreRequest& request) {
    return flow_.check(CheckAccountCode(request.code, request.dataDirectory), request.archive,
                       "请选择备份文件！");
}

SourceFlowResult RestoreFlow::restore(const RestoreRequest& request) {
    try {
        // The trimmed directory is captured by reference: prepareDirectory appends "/" to it, and
        // because the flow runs prepare before make, the unpack step sees the completed path.
        std::string directory = core::trimBlanks(request.dataDirectory);
        return flow_.run({request.archive,
                          {"错误", "备份文件不存在!", core::MessageIcon::Error},
                          core::trimBlanks(request.code),
                          [&] { return prepareDirectory(directory); },
                          [&](const std::string& name) {
                              return unpackAndRestore(request.archive, directory, name);
                          }});
    } catch (const std::exception& error) {
        flow_.tell({core::kHintCaption, "恢复账套失败！", core::MessageIcon::Warning});
        return SourceFlowResult::failed(error.what());
    }
}

std::optional<SourceFlowResult> RestoreFlow::prepareDirectory(std::string& directory) {
    std::error_code failed;
    // With an error_code, exists does not throw; a check that errors counts as a missing
    // directory.
    if (!std::filesystem::exists(directory, failed)) {
        if (flow_.messages().show(core::kHintCaption, "数据目录不存在,是否创建？",
                                  core::MessageIcon::Information,
                                  core::MessageButtons::YesNo) != core::MessageAnswer::Yes)
            return SourceFlowResult::failed();
        // One level only: a missing parent is the operator's mistake, not ours to make.
        if (!std::filesystem::create_directory(directory, failed) || failed) {
            flow_.tell({"错误", "创建指定的数据目录失败!", core::MessageIcon::Error});
            return SourceFlowResult::failed(directory + ": " + failed.message());
        }
    }
    // The paths below are built by concatenation: data directory "/d" becomes "/d/", so the set
    // lands at "/d/cwtemp.mdf".
    if (directory.back() != '/') directory += '/';
    return std::nullopt;
}

SourceFlowResult RestoreFlow::unpackAndRestore(const std::string& archive,
                                               const std::string& directory,
                                               const std::string& name) {
    std::string backupSet = directory + kTemporaryBackupSet;
    bool unzipped = false;
    archive::TQXZip zip(flow_.messages());
    std::error_code ignored;
    try {
        // The old set is removed first, so the existence check after unzipping only passes for a
        // file this unzip wrote.
        if (std::filesystem::exists(backupSet, ignored)) std::filesystem::remove(backupSet);
        unzipped = zip.UnZip(archive, backupSet, BackupProductVersion);
    } catch (const std::exception& error) {
        flow_.tell({core::kHintCaption, "解压缩时出错!", core::MessageIcon::Error});
        return SourceFlowResult::failed(error.what());
    }
    // The component has said why when it wrote nothing; a backup set it did not
    // finish is not restored either.
    if (!unzipped || !std::filesystem::exists(backupSet, ignored))
        return SourceFlowResult::failed(zip.FailureReason());
    SourceFlowResult restored = RestoreFromBackupFile(backupSet, directory, name);
    // On a failed restore the unpacked set is left in the directory.
    if (restored.status != SourceFlowStatus::Done) return restored;
    std::filesystem::remove(backupSet, ignored);
    return restored;
}

SourceFlowResult RestoreFlow::RestoreFromBackupFile(const std::string& backupFile,
                                                    const std::string& directory,
                                                    const std::string& name) {
    db::SourceQuery& query = flow_.query();
    query.close();
    query.setText(FileListSql(backupFile));
    query.open();
    if (query.eof()) throw std::runtime_error("the backup set lists no files");
    const std::string dataFile = query.value(0).toText();
    // Only the first two rows are read: the data file, then the log file when the set lists one.
    query.next();
    const std::optional<std::string> logFile =
        query.eof() ? std::nullopt : std::optional<std::string>(query.value(0).toText());
    const std::string statement = RestoreSql(name, backupFile, directory, dataFile, logFile);
    // The pause comes before every try, the first included. Only after the last failure is the
    // operator told.
    for (int attempt = 1;; ++attempt) {
        flow_.wait(kPauseBeforeAttemptMs);
        try {
            flow_.connection().execute(statement);
            break;
        } catch (const std::exception& error) {
            if (attempt < kRestoreAttempts) continue;
            flow_.tell({core::kHintCaption, "恢复时,创建帐套数据库失败! 请检查磁盘是否足够!",
                        core::MessageIcon::Error});
            query.close();
            return SourceFlowResult::failed(error.what());
        }
    }
    query.close();
    return SourceFlowResult::done(name);
}

}  // namespace source
