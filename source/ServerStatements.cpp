/*
 * Builds the T-SQL text for the restore and attach flows by concatenation. Every path and name
 * placed in a string literal goes through sqlString. In RestoreSql the database name also appears
 * bare, as the identifier after "Restore Database".
 */
#include "ServerStatements.h"

namespace source {

std::string sqlString(std::string_view text) {
    std::string out;
    // The reserve is exact when the text holds no quote; each quote adds one more character.
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        out += c;
        // For example, o'brien becomes 'o''brien'.
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

std::string DatabaseExistsSql(std::string_view name) {
    // SQL Server's system databases have dbids 1 to 4, so only user databases match. Lowering both
    // sides makes the match case-insensitive whatever the collation.
    return "select 1 from sysdatabases where dbid>4 and lower(name) = lower(" + sqlString(name) +
           ")";
}

std::string FileListSql(std::string_view backupFile) {
    return "RESTORE FILELISTONLY FROM disk = " + sqlString(backupFile);
}

std::string RestoreSql(const std::string& name, std::string_view backupFile,
                       const std::string& directory, std::string_view dataFile,
                       const std::optional<std::string>& logFile) {
    // With name QXLirToOrbit_ABC and directory "/d/", the data file is moved to
    // '/d/QXLirToOrbit_ABC.mdf'. `directory` must already end with "/".
    std::string statement = "Restore Database " + name + " from disk = " + sqlString(backupFile) +
                            " with replace, \n Move " + sqlString(dataFile) + " To " +
                            sqlString(directory + name + ".mdf");
    if (logFile)
        statement +=
            "\n ,Move " + sqlString(*logFile) + " To " + sqlString(directory + name + ".ldf");
    return statement;
}

std::string AttachSql(std::string_view name, std::string_view dataFile) {
    return "Exec sp_attach_single_file_db @dbname =" + sqlString(name) +
           ",@physname = " + sqlString(dataFile);
}

}  // namespace source
