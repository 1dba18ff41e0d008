/*
 * Tests the target backup: the rule for the backup file name and its date-time text, the choice of
 * pg_dump program, a real dump checked with pg_restore, and the error cases. The dump tests build
 * Connections on a fresh program directory and set its target fields before TargetBackup is
 * constructed. A backup goes into the directory's backup folder, or reports through the scripted
 * message box and returns no directory when the target cannot be reached.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "ServerFixture.h"
#include "app/Connections.h"
#include "app/TargetBackup.h"
#include "fixtures/ProgramDirectory.h"
#include "support/ScriptedMessageBox.h"

namespace {

// Fills only the calendar fields: tm_year counts from 1900 and tm_mon from 0, and nothing is
// normalised.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The name is the database name, an underscore, and the date-time text with its separators
// dropped.
TEST(TargetBackupTest, FileNameRule) {
    struct Case {
        const char* database;
        const char* dateTime;
        const char* name;
    } cases[] = {
        {"qxnew01", "2024-1-5 9:05:03", "qxnew01_202415_90503"},
        {"qxnew01 ", "2024-1-5 9:05:03", "qxnew01__202415_90503"},
        {"qx-new 01", "2024-01-05 09:05:03", "qxnew_01_20240105_090503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        EXPECT_EQ(app::backupFileName(c.database, c.dateTime), c.name);
    }
    // backupDateTimeText pads every field, so 9:05:03 on 2024-01-05 becomes 20240105_090503.
    EXPECT_EQ(
        app::backupFileName("qxnew01", app::backupDateTimeText(localTime(2024, 1, 5, 9, 5, 3))),
        "qxnew01_20240105_090503");
    // Unpadded dates would give 2024115 for both.
    EXPECT_NE(app::backupDateTimeText(localTime(2024, 1, 15, 1, 0, 0)),
              app::backupDateTimeText(localTime(2024, 11, 5, 1, 0, 0)));
}

TEST(TargetBackupTest, PgDumpFromTheServerBinDirectoryWhenItIsThere) {
    fixtures::ProgramDirectory dir;
    // PG_VERSION marks data as a server data directory, and the path handed in goes through
    // data/.. to reach bin.
    dir.write("data/PG_VERSION", "15\n");
    dir.write("bin/pg_dump", "#!/bin/sh\n");
    // A pg_dump file that is not executable is not used, and the bare program name is returned
    // instead.
    EXPECT_EQ(app::TargetBackup::pgDumpProgram(dir.file("data/../bin")), "pg_dump")
        << "not executable";
    QFile(QString::fromStdString(dir.file("bin/pg_dump")))
        .setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // Once executable it is used, and the returned path is the normalised bin/pg_dump, without
    // data/..
    EXPECT_EQ(app::TargetBackup::pgDumpProgram(dir.file("data/../bin")), dir.file("bin/pg_dump"));
    // A directory that does not exist also falls back to the bare name.
    EXPECT_EQ(app::TargetBackup::pgDumpProgram(dir.file("nowhere")), "pg_dump");
}

TEST(TargetBackupTest, DumpsTheTargetIntoTheBackupDirectory) {
    fixtures::TargetAccountSet target("qxbackup");
    fixtures::ProgramDirectory dir;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    app::Connections connections(dir.path(), messages);
    connections.target() = apptest::targetFields(target.name());

    app::TargetBackup backup(connections);
    const std::tm when = localTime(2024, 1, 5, 9, 5, 3);
    // The fixed time makes the file name predictable, and the returned directory is set only on
    // success.
    auto directory = backup.btnBackUpTargetClick(when);
    // On failure the first message box text is printed, since the boxes hold the reason.
    ASSERT_TRUE(directory) << (messages.shown.empty() ? "" : messages.shown[0].text);
    EXPECT_EQ(*directory, dir.file("backup"));
    std::string file = dir.file("backup/" + target.name() + "_20240105_090503");

    QProcess list;
    list.start("pg_restore", {"--list", QString::fromStdString(file)});
    ASSERT_TRUE(list.waitForFinished(60000));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    // pg_restore --list reads the dump's table of contents, so a known table in it proves the file
    // is a usable custom-format dump.
    EXPECT_TRUE(list.readAllStandardOutput().contains("TABLE public am_sysparam"));

    // The same second again replaces the file.
    ASSERT_TRUE(backup.btnBackUpTargetClick(when));
    // A second backup in the same second reuses the name, and the directory still holds one file.
    EXPECT_EQ(QDir(QString::fromStdString(*directory)).entryList(QDir::Files).size(), 1);
}

TEST(TargetBackupTest, NoBackupDirectoryOrAFailingDumpIsAnError) {
    fixtures::TargetAccountSet target("qxbackupfail");
    fixtures::ProgramDirectory dir;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    app::Connections connections(dir.path(), messages);
    connections.target() = apptest::targetFields(target.name());
    // A file where the backup directory belongs cannot be a directory.
    dir.write("backup", "");
    app::TargetBackup backup(connections);
    try {
        // The call with no time argument still reaches the directory step, because the target
        // database exists.
        backup.btnBackUpTargetClick();
        ADD_FAILURE() << "no error without a backup directory";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "无法创建目录" + dir.file("backup"));
    }

    // A database that vanished between the connection check and the dump.
    QFile::remove(QString::fromStdString(dir.file("backup")));
    // runPgDump is called directly with an empty password and a database that does not exist, so
    // pg_dump itself fails and that failure must come out as runtime_error.
    EXPECT_THROW(
        app::TargetBackup::runPgDump("pg_dump", apptest::conninfoValue("host", "127.0.0.1"),
                                     apptest::conninfoValue("port", "5432"),
                                     apptest::conninfoValue("user", "postgres"), "",
                                     "qx_no_such_database", dir.file("x")),
        std::runtime_error);
}

// An unknown database fails the connection check, so there is one message, no directory and no
// exception.
TEST(TargetBackupTest, AnUnreachableTargetOnlyShowsItsMessage) {
    fixtures::ProgramDirectory dir;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    app::Connections connections(dir.path(), messages);
    connections.target() = apptest::targetFields("qx_no_such_database");
    app::TargetBackup backup(connections);
    EXPECT_FALSE(backup.btnBackUpTargetClick());
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"目标数据库链接失败，请检查相关设置！"});
    // No backup folder exists afterwards, so the connection check comes before the folder is
    // created.
    EXPECT_FALSE(QDir(QString::fromStdString(dir.file("backup"))).exists());
}

}  // namespace
