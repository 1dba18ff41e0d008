/*
 * Tests run core::IniFile and core::Settings against a real file in a temporary directory made for
 * each test. They check that reads fall back to defaults, that section and key names match
 * whatever their case, that writes keep the rest of the file byte for byte with its own line ends,
 * and that text is stored in code page 936. Several tests fork children that write the same file,
 * either to be killed by a signal mid-write or to race each other. The parent then checks that the
 * file reads whole and that no key is lost.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TextError.h"

namespace fs = std::filesystem;

namespace {

// The directory name holds the process id and the test name, so concurrent test processes never
// share a config.ini.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ini-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
    }
    // remove_all also takes any temporary file a killed writer left beside config.ini.
    void TearDown() override { fs::remove_all(dir_); }

    std::string contents() const {
        // Binary mode keeps CR and CR LF bytes as they are, so expected texts can be compared
        // exactly.
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole file with these exact bytes, so a test can start from any line-end style.
    void put(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

    fs::path dir_;
    std::string path_;
};

TEST_F(IniFileTest, MissingFileOrKeyGivesDefaultAndFirstWriteCreatesFile) {
    core::IniFile ini(path_);
    // A read of a missing file gives the default and must not create the file; only the first
    // write does.
    EXPECT_EQ(ini.readString("QX", "Dev", "F"), "F");
    EXPECT_FALSE(fs::exists(path_));
    ini.writeString("SOURCECONFIG", "SQLIP", " 127.0.0.1 ");
    // Section and key match regardless of case, and the value keeps its leading and trailing
    // spaces.
    EXPECT_EQ(ini.readString("sourceconfig", "sqlip", ""), " 127.0.0.1 ");
    EXPECT_EQ(ini.readString("SOURCECONFIG", "SQLPort", "1433"), "1433");
}

TEST_F(IniFileTest, WritesKeepOtherSectionsKeysAndComments) {
    put("; installed by "
        "setup\r\n[QX]\r\nDev=T\r\n\r\n[TARGETCONFIG]\r\nSQLIP=10.0.0.1\r\nSQLPort=5432\r\n");
    core::IniFile ini(path_);
    // The existing key is rewritten in place under the spelling this write gives (SQLPORT), while
    // the section header keeps the file's spelling.
    ini.writeString("targetconfig", "SQLPORT", "5433");
    // A new key in an existing section goes after that section's last key, before the blank line
    // that ends it.
    ini.writeString("QX", "Extra", "1");
    // A section not yet in the file is appended at the end after a blank line, using the file's CR
    // LF ending.
    ini.writeString("qxacc01Toqxnew01", "HistoryStep", "11");
    EXPECT_EQ(contents(),
              "; installed by "
              "setup\r\n[QX]\r\nDev=T\r\nExtra=1\r\n\r\n[TARGETCONFIG]\r\nSQLIP=10.0.0.1\r\n"
              "SQLPORT=5433\r\n\r\n[qxacc01Toqxnew01]\r\nHistoryStep=11\r\n");
}

TEST_F(IniFileTest, TextIsStoredInCodePage936) {
    core::IniFile ini(path_);
    ini.writeString(
        "\xE8\xB4\xA6"
        "ToB",
        "HistoryTabName", "\xE8\xB4\xA6");  // 账
    // A new file gets LF endings, and the three UTF-8 bytes of the character become two bytes in
    // the file; the read turns them back into UTF-8.
    EXPECT_EQ(contents(),
              "[\xD5\xCB"
              "ToB]\n"
              "HistoryTabName=\xD5\xCB\n");
    EXPECT_EQ(ini.readString("\xE8\xB4\xA6"
                             "ToB",
                             "HistoryTabName", ""),
              "\xE8\xB4\xA6");
}

TEST_F(IniFileTest, DevModeOnlyForCapitalT) {
    core::Settings settings(path_);
    EXPECT_FALSE(settings.devMode());
    // Only the exact value T turns dev mode on: lower case, F and a trailing space all read as
    // false.
    for (auto [value, expected] :
         {std::pair{"T", true}, {"t", false}, {"F", false}, {"T ", false}}) {
        SCOPED_TRACE(value);
        settings.write(core::settings::kDev, value);
        EXPECT_EQ(settings.devMode(), expected);
    }
}

// A writer stopped by a signal at any moment leaves either the old or the new
// file, never a torn one. Termination signals end it between writes, so it also
// leaves no temporary copy; a killed writer cannot clean up.
TEST_F(IniFileTest, SignalledWriterNeverLeavesAHalfWrittenFile) {
    struct Case {
        const char* name;
        int signal;
        int rounds;
        bool cleansUp;
    } cases[] = {
        {"SIGKILL", SIGKILL, 20, false},
        {"SIGTERM", SIGTERM, 10, true},
        {"SIGINT", SIGINT, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A 20000-byte value makes each rewrite long, so a signal is likely to land in the middle
        // of one.
        core::IniFile(path_).writeString("S", "Pad", std::string(20000, 'x'));
        for (int round = 0; round < c.rounds; ++round) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                core::IniFile ini(path_);
                // The child writes forever and is ended only by the signal; it never returns to
                // the test code.
                for (int i = 0;; ++i) ini.writeString("S", "Counter", std::to_string(i));
            }
            ::usleep(2000 + round * 500);
            ::kill(child, c.signal);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
            core::IniFile ini(path_);
            // A torn file would cut or lose the Pad value; its full 20000 bytes show the file is
            // whole.
            ASSERT_EQ(ini.readString("S", "Pad", "").size(), 20000u) << "round " << round;
        }
        if (!c.cleansUp) continue;
        // After SIGTERM or SIGINT, config.ini must be the only entry left in the directory.
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename(), "config.ini") << "left behind: " << entry.path();
    }
}

TEST_F(IniFileTest, SectionNamedWithABracketIsFoundAgain) {
    // A database name may hold "]": the resume section must still be one section.
    core::Settings settings(path_);
    // resumeSection joins the two names with To, as the header searched for below shows.
    const std::string section = core::resumeSection("qx[a]b", "qx]new");
    // Three writes store 11, 12 and 13; each must find the same section again, so the read gives
    // the last value.
    for (int i = 0; i < 3; ++i) settings.writeHistoryStep(section, "1" + std::to_string(i + 1));
    EXPECT_EQ(settings.historyStep(section), "13");
    const std::string text = contents();
    size_t headers = 0;
    // The search restarts one byte past each match, so every copy of the header is counted.
    for (size_t at = text.find("[qx[a]bToqx]new]"); at != std::string::npos;
         at = text.find("[qx[a]bToqx]new]", at + 1))
        ++headers;
    EXPECT_EQ(headers, 1u) << text;
}

TEST_F(IniFileTest, RewriteKeepsTheModeAndANewFileIsPrivate) {
    core::IniFile(path_).writeString("S", "A", "1");
    // A file created by a write is readable and writable by its owner only.
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // Once the mode is widened to group read, a later rewrite must keep that mode.
    fs::permissions(path_, shared);
    core::IniFile(path_).writeString("S", "A", "2");
    EXPECT_EQ(fs::status(path_).permissions(), shared);
    EXPECT_EQ(core::IniFile(path_).readString("S", "A", ""), "2");
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    fs::create_directory(path_);  // even root cannot replace a directory with a file
    try {
        core::IniFile(path_).writeString("S", "A", "1");
        FAIL() << "no error";
    } catch (const core::SettingsWriteError& e) {
        // The error text is the path, a colon, a space and the system's reason.
        EXPECT_EQ(std::string(e.what()), path_ + ": Is a directory");
    }
}

// Files edited on other systems: every line end reads alike, a write keeps the
// file's own, and a section written twice reads as one with its later keys winning.
TEST_F(IniFileTest, AnyLineEndAndARepeatedSectionReadAsOne) {
    struct Case {
        const char* name;
        std::string text;
        std::string afterWrite;  // after HistoryStep=12 and a new key
    } cases[] = {
        {"CR LF", "[A]\r\nHistoryStep=11\r\nX=1\r\n", "[A]\r\nHistoryStep=12\r\nX=1\r\nNew=n\r\n"},
        {"LF", "[A]\nHistoryStep=11\nX=1\n", "[A]\nHistoryStep=12\nX=1\nNew=n\n"},
        {"CR", "[A]\rHistoryStep=11\rX=1\r", "[A]\rHistoryStep=12\rX=1\rNew=n\r"},
        {"no end on the last line", "[A]\nHistoryStep=11\nX=1",
         "[A]\nHistoryStep=12\nX=1\nNew=n\n"},
        {"repeated section",
         "[A]\r\nHistoryStep=10\r\nX=1\r\n[B]\r\nY=2\r\n[a]\r\nHistoryStep=11\r\n",
         "[A]\r\nHistoryStep=10\r\nX=1\r\n[B]\r\nY=2\r\n[a]\r\nHistoryStep=12\r\nNew=n\r\n"},
    };
    // Each case starts from its own file. The rewritten text must use the file's existing line end
    // for every line it adds, and LF when the last line has none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text);
        core::IniFile ini(path_);
        EXPECT_EQ(ini.readString("A", "HistoryStep", ""), "11");
        EXPECT_EQ(ini.readString("A", "X", ""), "1");
        ini.writeString("A", "HistoryStep", "12");
        ini.writeString("A", "New", "n");
        EXPECT_EQ(contents(), c.afterWrite);
        EXPECT_EQ(ini.readString("a", "historystep", ""), "12");
        const bool repeated = std::string(c.name) == "repeated section";
        // The repeated-section case has [A] and [a]; the later one holds the value read and
        // written, and the repetition is reported once.
        EXPECT_EQ(ini.repeatedSections(),
                  repeated ? std::vector<std::string>{"A"} : std::vector<std::string>{});
    }
}

// Two processes writing one file: each write reads the file afresh under the
// lock, so neither loses the other's keys.
TEST_F(IniFileTest, ProcessesWritingAtOnceKeepEachOthersKeys) {
    // Four children each add 60 keys of their own, 240 in all; the padding keeps each rewrite long
    // enough for the writers to overlap.
    constexpr int kWriters = 4;
    constexpr int kKeys = 60;
    core::IniFile(path_).writeString("S", "Pad", std::string(20000, 'x'));
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            core::IniFile ini(path_);
            for (int k = 0; k < kKeys; ++k)
                ini.writeString("S", "W" + std::to_string(w) + "K" + std::to_string(k), "v");
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // Every child must exit normally with status 0.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    core::IniFile ini(path_);
    int lost = 0;
    // A key that reads back as anything but v, the empty default included, counts as lost.
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            lost +=
                ini.readString("S", "W" + std::to_string(w) + "K" + std::to_string(k), "") != "v";
    EXPECT_EQ(lost, 0) << "keys lost out of " << kWriters * kKeys;
}

// A large file (sections of other pairs, comments) must not make every write of
// the resume record crawl: 40 writes into 10 MB stay well inside 10 seconds
// (before, each write split the file into lines and joined it again: 20 s).
TEST_F(IniFileTest, WritesIntoALargeFileStayQuick) {
    {
        // Sections of about 80 bytes are written until the file reaches 10 MiB, and the target
        // section comes last, so each write must find it at the end.
        std::ofstream out(path_, std::ios::binary);
        for (int section = 0; out.tellp() < 10 * 1024 * 1024; ++section)
            out << "[pad" << section
                << "]\r\nHistoryStep=00\r\nHistoryTabName=some_table_name\r\nSQLIP=127.0.0.1\r\n";
        out << "[aToB]\r\nHistoryStep=11\r\n";
    }
    core::IniFile ini(path_);
    const auto start = std::chrono::steady_clock::now();
    // The same key is written 40 times, and the whole loop is timed.
    for (int i = 0; i < 40; ++i) ini.writeString("aToB", "HistoryTabName", "t" + std::to_string(i));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(ini.readString("aToB", "HistoryTabName", ""), "t39");
    // A pad section still reading back shows the writes left the rest of the file alone.
    EXPECT_EQ(ini.readString("pad7", "SQLIP", ""), "127.0.0.1");
}

}  // namespace
