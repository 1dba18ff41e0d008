#pragma once
#include <cctype>
#include <string>

namespace tdsserver {

// SQL Server names and keywords compare without case, in ASCII.
inline std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace tdsserver
