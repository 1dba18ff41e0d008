/*
 * Checks that loadTableList reads the table list file into one trimmed name per line, whatever its
 * encoding (code page 936, UTF-8 or UTF-16 with byte-order marks) or line ends, and that it
 * refuses a missing file, a directory, a FIFO, binary content or bytes that are not code page 936
 * with a runtime_error naming the path and the reason. Each case writes the file into a fresh
 * temporary program directory before reading it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "app/LoadTableList.h"
#include "core/Cp936.h"
#include "fixtures/ProgramDirectory.h"

namespace {

// Encodes ASCII-only text as UTF-16 with a byte-order mark: each character is paired with a zero
// byte, in the order the chosen byte order needs.
std::string utf16(const std::string& ascii, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// Every case is written to the same file in turn, so each read sees only that case's bytes.
TEST(LoadTableListTest, ReadsLinesWithEitherLineEnd) {
    fixtures::ProgramDirectory dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "aa_billflow\r\nl_goods\r\n", {"aa_billflow", "l_goods"}},
        {"lf, last line without end", "aa_billflow\nl_goods", {"aa_billflow", "l_goods"}},
        {"empty line kept", "a\n\nb\n", {"a", "", "b"}},
        {"empty file", "", {}},
        {"code page 936", core::toCp936("表一\r\n"), {"表一"}},
        {"utf-8 with a byte-order mark", "\xEF\xBB\xBFl_goods\r\n表一\r\n", {"l_goods", "表一"}},
        {"blanks around a name", "  l_goods \t\r\n\tl_trader\n", {"l_goods", "l_trader"}},
        {"utf-16 little-endian with a byte-order mark",
         utf16("l_goods\r\nl_trader\r\n", true),
         {"l_goods", "l_trader"}},
        {"utf-16 big-endian with a byte-order mark", utf16("l_goods\n", false), {"l_goods"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("loadtable.txt", c.bytes);
        EXPECT_EQ(app::loadTableList(dir.file("loadtable.txt")), c.lines);
    }
}

// The message must carry both the file name and the system's reason text.
TEST(LoadTableListTest, MissingFileNamesTheFileAndTheReason) {
    fixtures::ProgramDirectory dir;
    try {
        app::loadTableList(dir.file("loadtable.txt"));
        FAIL() << "no error for a missing file";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("loadtable.txt"), std::string::npos) << what;
        EXPECT_NE(what.find("No such file"), std::string::npos) << what;
    }
}

TEST(LoadTableListTest, WhatIsNoListIsRefusedNamingTheFile) {
    fixtures::ProgramDirectory dir;
    const std::string path = dir.file("loadtable.txt");
    struct Case {
        const char* name;
        // Each case makes the offending object at the path itself, since a directory or FIFO
        // cannot be written as file content.
        void (*make)(const fixtures::ProgramDirectory&, const std::string&);
        const char* reason;
    } cases[] = {
        {"a directory", [](const auto&, const std::string& p) { ::mkdir(p.c_str(), 0700); },
         "directory"},
        // Opening a FIFO without a writer would wait forever.
        {"a FIFO", [](const auto&, const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "FIFO"},
        {"binary",
         [](const auto& d, const std::string&) {
             // The explicit length keeps the embedded zero bytes that would otherwise end the
             // literal.
             d.write("loadtable.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
         },
         "control characters"},
        {"bytes that are no code page 936",
         [](const auto& d, const std::string&) { d.write("loadtable.txt", "l_goods\n\x81\xFF\n"); },
         "code page 936"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left at the path; the rmdir after each case removes the
        // directory case's directory.
        std::remove(path.c_str());
        c.make(dir, path);
        try {
            app::loadTableList(path);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            // The full path, not just the file name, must appear in the message.
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
        ::rmdir(path.c_str());
    }
}

}  // namespace
