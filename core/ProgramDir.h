#pragma once

#include <string>

namespace core {

// Directory of the running executable (config.ini, sql/, log/, backup/ live there
// unless a front end names another), without a trailing separator.
std::string executableDir();

// Why `dir` cannot be the program directory (empty or blank, missing, not a
// directory), with the system's reason; empty when it can.
std::string programDirProblem(const std::string& dir);

// `dir` joined with a relative path such as "sql/updatebegin.sql".
std::string joinPath(const std::string& dir, const std::string& relative);

}  // namespace core
