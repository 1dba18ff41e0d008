/*
 * Derives names from a data file's path by cutting at the last "/" and the first ".". DataFileBase
 * gives the bare name, and both ProposedAccountCode and OldLogFiles build on it, so changing how
 * the base is cut changes the proposed code and the log paths together.
 */
#include "DataFileNames.h"

#include "AccountCode.h"
#include "core/TextRules.h"

namespace source {

namespace {

std::string_view directoryOf(std::string_view path) {
    // The directory keeps its trailing "/" so that OldLogFiles can append the base directly.
    // "/d/QX001_Alpha.MDF" gives "/d/", and a path without "/" gives an empty directory.
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view fileNameOf(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DataFileBase(std::string_view path) {
    std::string_view name = fileNameOf(path);
    auto dot = name.find('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string ProposedAccountCode(std::string_view path) {
    std::string name = DataFileBase(path);
    auto underscore = name.find('_');
    // substr clamps, so a name shorter than two characters simply fails the "QX" test. A "QX" name
    // without "_" is kept whole.
    if (core::equalsIgnoreCaseAscii(std::string_view(name).substr(0, 2), "QX") &&
        underscore != std::string::npos)
        name.erase(0, underscore + 1);
    // Only what the account-code rules accept is proposed: a character they
    // refuse is left out, and the code ends where it would grow too long.
    std::string code;
    for (size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        // The step is taken from the UTF-8 lead byte (one, two, three or four bytes), so a
        // multi-byte character is tried as a unit, never split.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::string candidate = code + name.substr(at, length);
        // The whole candidate is checked each time, so a refused character is skipped while the
        // characters after it are still tried.
        if (!CheckAccountCode(candidate)) code = std::move(candidate);
        at += length;
    }
    return code;
}

std::vector<std::string> OldLogFiles(std::string_view path) {
    std::string stem = std::string(directoryOf(path)) + DataFileBase(path);
    // "/d/QX001_Alpha.MDF" gives "/d/QX001_Alpha.LDF" and "/d/QX001_Alpha_log.LDF".
    return {stem + ".LDF", stem + "_log.LDF"};
}

}  // namespace source
