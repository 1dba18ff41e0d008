/*
 * Tests TQXZip, which packs a file into a backup archive and unpacks it again. An archive is a
 * 181-byte header of length-prefixed fields followed by a scrambled zlib stream. The test
 * support's scramblePayload, zlibUncompress and referenceArchive read and build archives without
 * the component, so the format is checked apart from the code under test. The tests cover round
 * trips at each compression level, exact header bytes, payloads at the 16384-byte block boundary,
 * refusals and damage, detection that source and target are the same file, and failures that leave
 * an existing target unchanged. They also cover checking an archive without writing it, and the
 * scrambling stream fed in pieces of any size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ArchiveTestSupport.h"
#include "archive/ArchiveError.h"
#include "archive/MemoryStream.h"
#include "archive/ScramblingStream.h"
#include "archive/TQXZip.h"

namespace {

using namespace archive;
using namespace archive_test;
using core::MessageAnswer;
using core::MessageButtons;

// The product version written into each header; unpacking asks for it back and refuses a different
// one.
constexpr const char* kVersion = "QXLedgerSuite";

class QXZipTest : public ArchiveTest {
protected:
    // Every box the component shows is recorded here, so tests can assert texts, captions and
    // icons.
    ScriptedMessageBox messages{ScriptedMessageBox::Unscripted::Yes};

    // Packs `input` at `type` through the properties, onto the hard disk.
    std::string pack(const std::string& input, TCompressType type = TCompressType::ctNormal,
                     const std::string& name = "archive.bak") {
        // The input always goes to input.dat, so each call replaces the previous input.
        writeFile(path("input.dat"), input);
        TQXZip zip(messages);
        zip.InFileName = path("input.dat");
        zip.OutFileName = path(name);
        zip.OutDiskType = TOutDiskType::odtHard;
        zip.SetCompressType(type);
        zip.ProductVersion = kVersion;
        zip.AccountCode = "001";
        zip.AccountName = "\xE5\x85\xAC\xE5\x8F\xB8\t\xE5\x90\x8D";  // 公司<tab>名
        // Zip() uses the properties set above; the helper returns the archive bytes even when
        // packing failed, leaving the EXPECT to report it.
        EXPECT_TRUE(zip.Zip());
        return readFile(path(name));
    }
};

class QXZipLevels : public QXZipTest, public ::testing::WithParamInterface<TCompressType> {};

// Indexes by the enum's integer value, so the names must follow the order of those values.
std::string levelName(const ::testing::TestParamInfo<TCompressType>& info) {
    static const char* names[] = {"None", "Normal", "Fastest", "Maximize"};
    return names[static_cast<int>(info.param)];
}

TEST_P(QXZipLevels, RoundTrip) {
    for (const std::string& input :
         {std::string(), randomBytes(1, 1), randomBytes(100000, 2), compressibleBytes(500000, 3)}) {
        SCOPED_TRACE(input.size());
        const std::string archive = pack(input, GetParam());
        // The bytes after the 181-byte header must unscramble and inflate to the input using only
        // the test support, which checks the format as well as the component's own reader.
        EXPECT_EQ(zlibUncompress(scramblePayload(archive.substr(181), false)), input);
        TQXZip zip(messages);
        ASSERT_TRUE(zip.UnZip(path("archive.bak"), path("output.dat"), kVersion));
        EXPECT_EQ(readFile(path("output.dat")), input);
        // Both files are removed so the next input does not meet an existing target and trigger
        // the overwrite question.
        std::filesystem::remove(path("archive.bak"));
        std::filesystem::remove(path("output.dat"));
    }
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(AllLevels, QXZipLevels,
                         ::testing::Values(TCompressType::ctNone, TCompressType::ctNormal,
                                           TCompressType::ctFastest, TCompressType::ctMaximize),
                         levelName);

TEST_F(QXZipTest, HeaderBytesOfAKnownInput) {
    const std::string archive = pack("hello, ledger");
    std::string header(181, '\0');
    // Each header field is a length byte followed by its bytes: 0x20 is 32 for the 32-character
    // identification at offset 0, and 0x0D is 13 for the version at 33.
    header.replace(0, 33, "\x20QX20030412-2001-0415-QXSOFT-KTNM");
    header.replace(33, 14, "\x0DQXLedgerSuite");
    // The account code sits at offset 50 with length 3, and the account name at 83 with length 7,
    // counted in code-page-936 bytes rather than UTF-8. Every other byte stays zero.
    header.replace(50, 4,
                   "\x03"
                   "001");
    header.replace(83, 8, "\x07\xB9\xAB\xCB\xBE\t\xC3\xFB");  // code page 936
    EXPECT_EQ(archive.substr(0, 181), header);
    EXPECT_EQ(zlibUncompress(scramblePayload(archive.substr(181), false)), "hello, ledger");
}

// Even an empty input gives a zlib stream of a few bytes after the header, fewer than 16.
TEST_F(QXZipTest, EmptyFileGivesHeaderAndTinyStream) {
    const std::string archive = pack("");
    EXPECT_GT(archive.size(), 181u);
    EXPECT_LT(archive.size(), 181u + 16u);
}

TEST_F(QXZipTest, LongAccountNameIsCutTo64Bytes) {
    TQXZip zip(messages);
    zip.AccountName = std::string(70, 'n');
    zip.AccountCode = std::string(40, 'c');
    // InitFileHeaderInfo fills the header from the properties without packing, so the field limits
    // can be checked directly.
    zip.InitFileHeaderInfo();
    EXPECT_EQ(zip.Header().AccountName(), std::string(64, 'n'));
    EXPECT_EQ(zip.Header().AccountCode(), std::string(32, 'c'));
    // Byte 83 is the name's length byte, 64 after cutting, so the name fills bytes 84 to 147 and
    // byte 148 lies just past it.
    EXPECT_EQ(zip.Header().bytes[83], 64);
    EXPECT_EQ(zip.Header().bytes[148], 0);  // the reserved bytes stay untouched
}

// Archives whose payload ends exactly at or one byte past a block boundary,
// built independently of the component.
TEST_F(QXZipTest, PayloadsAtTheBlockBoundary) {
    // 16384 is the scrambling block size, so these payloads end exactly at a block boundary and
    // one byte past it.
    for (std::size_t payloadSize : {16384u, 16385u}) {
        SCOPED_TRACE(payloadSize);
        std::string input, stream;
        // Level 0 stores the input, so the stream is the input plus a small fixed overhead. The
        // loop steps the length down from payloadSize - 11 until the stream has exactly
        // payloadSize bytes, giving up after about 50 tries.
        for (std::size_t n = payloadSize - 11; n > payloadSize - 60 && stream.size() != payloadSize;
             --n) {
            input = randomBytes(n, 9);
            stream = zlibCompress(input, 0);
        }
        // If no length hit the size, the boundary case was not built and the test stops here.
        ASSERT_EQ(stream.size(), payloadSize);
        const std::string archive = referenceArchive(stream, kVersion);
        if (payloadSize == 16385) {
            EXPECT_EQ(archive.back(), stream.back());  // the 1-byte block adds 0
        }
        writeFile(path("edge.bak"), archive);
        TQXZip zip(messages);
        // UnZip with arguments reads the reference archive; it must handle a final block that is
        // full or a single byte.
        ASSERT_TRUE(zip.UnZip(path("edge.bak"), path("edge.out"), kVersion));
        EXPECT_EQ(readFile(path("edge.out")), input);
    }
}

TEST_F(QXZipTest, UnpackingTwiceGivesTheSameFile) {
    const std::string input = compressibleBytes(40000, 4);
    pack(input);
    // One TQXZip unpacks twice, so nothing left over from the first unpack may change the second.
    TQXZip zip(messages);
    for (const char* out : {"first.out", "second.out"}) {
        ASSERT_TRUE(zip.UnZip(path("archive.bak"), path(out), kVersion));
        EXPECT_EQ(readFile(path(out)), input);
    }
}

TEST_F(QXZipTest, RefusalsLeaveNoOutput) {
    pack("some backup");
    writeFile(path("notes.txt"), std::string(500, 'x'));
    // Only the 33 identification bytes are present, so the file looks like an archive but ends
    // inside its header.
    writeFile(path("header-only.bak"), std::string("\x20QX20030412-2001-0415-QXSOFT-KTNM", 33));
    writeFile(path("empty.bak"), "");
    struct Case {
        const char* name;
        std::string in;
        std::string version;
        bool floppy;
        std::vector<std::string> messages;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"other product version",
         path("archive.bak"),
         "QXLedgerSuitE",
         false,
         {"不同的Quoxel软件产品版本！"},
         "was made by another product version (\"QXLedgerSuite\"; \"QXLedgerSuitE\" is needed)"},
        {"empty product version",
         path("archive.bak"),
         "",
         false,
         {"不同的Quoxel软件产品版本！"},
         "another product version"},
        {"floppy output",
         path("archive.bak"),
         kVersion,
         true,
         {"本功能不能解压缩文件到软盘。"},
         "onto a floppy disk is not supported"},
        {"not an archive",
         path("notes.txt"),
         kVersion,
         false,
         {},
         "is not a backup archive: it does not begin with the archive identification"},
        {"empty file",
         path("empty.bak"),
         kVersion,
         false,
         {},
         "not a backup archive: the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        TQXZip zip(messages);
        zip.InFileName = c.in;
        zip.OutFileName = path("refused.out");
        zip.OutDiskType = c.floppy ? TOutDiskType::odtFloppy : TOutDiskType::odtHard;
        zip.ProductVersion = c.version;
        // UnZip() with no arguments takes input, output, disk type and version from the properties
        // set above.
        EXPECT_FALSE(zip.UnZip());
        EXPECT_TRUE(contains(zip.FailureReason(), c.reason));
        EXPECT_EQ(messages.texts(), c.messages);
        EXPECT_FALSE(fileExists(path("refused.out")));
        for (const auto& box : messages.shown) {
            EXPECT_EQ(box.caption, "QXZip");
            EXPECT_EQ(box.icon, core::MessageIcon::Information);
        }
    }
    TQXZip zip(messages);
    // A file that ends inside the header and a missing input are reported through expectFailure
    // with their reason text, not through the refusal path above.
    expectFailure([&] { zip.UnZip(path("header-only.bak"), path("refused.out"), kVersion); },
                  "is cut short: it ends after 33 bytes, inside its 181-byte header");
    expectFailure([&] { zip.UnZip(path("missing.bak"), path("refused.out"), kVersion); },
                  "Cannot open file \"" + path("missing.bak") + "\": No such file or directory");
}

TEST_F(QXZipTest, ExistingTargetIsReplacedOnlyOnYes) {
    writeFile(path("input.dat"), "new data");
    writeFile(path("archive.bak"), "precious");
    for (MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        messages.shown.clear();
        // The scripted box gives this pass's answer to the overwrite question.
        messages.answer = [answer](const ScriptedMessageBox::Shown&) { return answer; };
        TQXZip zip(messages);
        const bool packed = zip.Zip(path("input.dat"), path("archive.bak"), kVersion, "1", "n");
        ASSERT_EQ(messages.shown.size(), 1u);
        // The question names the target by file name only, not its full path.
        EXPECT_EQ(messages.shown[0].text,
                  "目标文件 : archive.bak 已经存在。\r目标文件的所有数据将会丢失。是否继续？");
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(packed, answer == MessageAnswer::Yes);
        // On No the old content survives and Zip returns false; on Yes it is replaced.
        EXPECT_EQ(readFile(path("archive.bak")) == "precious", answer == MessageAnswer::No);
    }
}

// Another spelling, a symbolic link or a hard link still name the source: the
// refusal comes before the overwrite question, and both files stay as they were.
TEST_F(QXZipTest, SourceAndTargetMayNotBeTheSameFile) {
    const std::string archive = pack("data");
    // A symbolic link to the input and a hard link to the archive name the same files under other
    // names.
    std::filesystem::create_symlink(path("input.dat"), path("input.link"));
    std::filesystem::create_hard_link(path("archive.bak"), path("archive.hard"));
    struct Case {
        const char* name;
        bool unzip;
        std::string target;
    };
    for (const Case& c : {Case{"zip, same text", false, path("input.dat")},
                          Case{"zip, another spelling", false, dir_ + "/tmp/../input.dat"},
                          Case{"zip, symbolic link", false, path("input.link")},
                          Case{"unzip, another spelling", true, dir_ + "/./archive.bak"},
                          Case{"unzip, hard link", true, path("archive.hard")}}) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        TQXZip zip(messages);
        const bool done = c.unzip ? zip.UnZip(path("archive.bak"), c.target, kVersion)
                                  : zip.Zip(path("input.dat"), c.target, kVersion, "1", "n");
        EXPECT_FALSE(done);
        // The refusal comes before the overwrite question, so this message is the only one.
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"源文件不能和目标文件文件名相同。"});
        EXPECT_TRUE(contains(zip.FailureReason(), "are the same file"));
        EXPECT_EQ(readFile(path("input.dat")), "data");
        EXPECT_EQ(readFile(path("archive.bak")), archive);
    }
    // Exactly the five entries set up above remain, so no refused case left a file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              5);  // tmp, input.dat, input.link, archive.bak, archive.hard
}

TEST_F(QXZipTest, DamagedPayloadFailsAndRemovesTheOutput) {
    const std::string archive = pack(compressibleBytes(300000, 5));
    std::string flipped = archive;
    // Flipping one bit in the middle damages the compressed data without changing the length.
    flipped[archive.size() / 2] ^= 0x20;
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"truncated", archive.substr(0, archive.size() - 100)},
                          Case{"header only", archive.substr(0, 181)}, Case{"corrupted", flipped},
                          Case{"last byte missing", archive.substr(0, archive.size() - 1)}}) {
        SCOPED_TRACE(c.name);
        writeFile(path("damaged.bak"), c.bytes);
        TQXZip zip(messages);
        EXPECT_THROW(zip.UnZip(path("damaged.bak"), path("damaged.out"), kVersion), ArchiveError);
        EXPECT_FALSE(fileExists(path("damaged.out")));
    }
}

// Reading an archive through checks all of it, whatever product made it, and
// leaves nothing behind.
TEST_F(QXZipTest, TestReadsThroughAndWritesNothing) {
    const std::string input = compressibleBytes(200000, 9);
    const std::string archive = pack(input);
    // Counts the directory's entries before Test, so the count afterwards shows that nothing was
    // written.
    const auto before = std::filesystem::directory_iterator(path(""));
    const std::size_t files = std::distance(before, std::filesystem::directory_iterator());
    TQXZip zip(messages);
    // A different ProductVersion and an OutFileName are set, yet Test ignores both: it checks any
    // product's archive and writes nowhere.
    zip.ProductVersion = "AnotherProduct";
    zip.OutFileName = path("never.out");
    // Test reads the whole stream and returns the unpacked size, here the 200000 input bytes.
    EXPECT_EQ(zip.Test(path("archive.bak")), std::optional<std::int64_t>(input.size()));
    EXPECT_EQ(zip.Header().ProductVersion(), kVersion);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(files));
    EXPECT_TRUE(messages.shown.empty());

    writeFile(path("cut.bak"), archive.substr(0, archive.size() - 100));
    // A cut archive throws, while a file that is not an archive returns nullopt with a reason, so
    // the two failures stay apart.
    EXPECT_THROW(zip.Test(path("cut.bak")), ArchiveError);
    writeFile(path("notes.txt"), "not an archive");
    EXPECT_EQ(zip.Test(path("notes.txt")), std::nullopt);
    EXPECT_TRUE(contains(zip.FailureReason(), "is not a backup archive"));
}

// Whatever stops a pack or an unpack, an existing target keeps its content and
// no partial file is left beside it.
TEST_F(QXZipTest, FailuresLeaveAnExistingTargetAsItWas) {
    const std::string input = randomBytes(200000, 6);
    const std::string archive = pack(input);
    std::string damaged = archive;
    damaged[archive.size() / 2] ^= 0x20;
    writeFile(path("damaged.bak"), damaged);
    writeFile(path("cut.bak"), archive.substr(0, archive.size() - 100));
    struct Case {
        const char* name;
        bool unzip;
        std::string in;
        std::string accountName;
        // A nonzero limit caps the size of files written while it is held, so writing past it
        // fails as on a full disk.
        rlim_t fileSizeLimit;  // 0: none
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"zip, input missing", false, path("missing.dat"), "n", 0, "No such file or directory"},
        {"zip, name outside code page 936", false, path("input.dat"), "\xF0\x9F\x98\x80", 0,
         "has a character outside code page 936"},
        {"zip, disk full", false, path("input.dat"), "n", 50000, "Cannot write file \""},
        {"unzip, disk full", true, path("archive.bak"), "", 50000, "Cannot write file \""},
        {"unzip, damaged", true, path("damaged.bak"), "", 0,
         "is damaged: its compressed data cannot be decoded"},
        {"unzip, cut short", true, path("cut.bak"), "", 0,
         "is cut short: it ends after " + std::to_string(archive.size() - 100) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a target holding "precious", which must survive the failure.
        writeFile(path("target"), "precious");
        messages.shown.clear();
        TQXZip zip(messages);
        {
            // The limit lives only inside this block, so it is lifted before the checks below read
            // files.
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit != 0) limit.emplace(c.fileSizeLimit);
            expectFailure(
                [&] {
                    if (c.unzip)
                        zip.UnZip(c.in, path("target"), kVersion);
                    else
                        zip.Zip(c.in, path("target"), kVersion, "1", c.accountName);
                },
                c.reason);
        }
        EXPECT_EQ(readFile(path("target")), "precious");
        // Output is written to a file whose name contains ".part-", and no such file may remain
        // after a failure.
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
                << entry.path();
        // The tmp directory must be empty too, so no temporary file is left anywhere.
        EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/tmp"));
    }
}

TEST_F(QXZipTest, SplitRecognition) {
    TQXZip zip(messages);
    EXPECT_EQ(zip.GetTempFileName(), "");  // no operation, no temporary file
    // A split volume begins with a length byte of 0x28 (40), a 40-character identifier and two
    // more bytes.
    writeFile(path("volume.bak"),
              std::string("\x28{QX7A1E3D90-5B2F-4C81-9E64-D0A7F3B2C518}\0\1", 43));
    // This file has the length byte but ends inside the identifier, so it is not recognised as a
    // volume.
    writeFile(path("short.bak"), std::string("\x28{QX7A1E3D90-5B2F", 18));
    pack("x");
    EXPECT_TRUE(zip.IsSplitFile(path("volume.bak")));
    EXPECT_FALSE(zip.IsSplitFile(path("short.bak")));
    // An ordinary archive and a missing file are both answered false rather than raising an error.
    EXPECT_FALSE(zip.IsSplitFile(path("archive.bak")));
    EXPECT_FALSE(zip.IsSplitFile(path("missing.bak")));
}

// Reads and writes of any size keep the block numbering of the payload.
TEST_F(QXZipTest, ScramblingInPiecesOfAnySize) {
    // Three full blocks plus 77 bytes, so the last block is partial in every pass.
    const std::string plain = randomBytes(3 * 16384 + 77, 8);
    const std::string expected = scramblePayload(plain, true);
    // Pieces of 1, 7, one byte under a block, one over and four blocks, so writes start and end
    // both inside blocks and across them.
    for (std::int64_t piece : {1, 7, 16383, 16385, 65536}) {
        SCOPED_TRACE(piece);
        MemoryStream memory;
        ScrambleGenerator generator;
        ScramblingStream stream(memory, generator);
        for (std::size_t at = 0; at < plain.size(); at += piece)
            stream.WriteBuffer(plain.data() + at, std::min<std::int64_t>(piece, plain.size() - at));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Memory()), memory.Size()),
                  expected);
        // After rewinding, reading in the same piece sizes must undo the scrambling block by block
        // and give back the plain bytes.
        stream.SetPosition(0);
        std::string back(plain.size(), '\0');
        for (std::size_t at = 0; at < back.size(); at += piece)
            stream.ReadBuffer(back.data() + at, std::min<std::int64_t>(piece, back.size() - at));
        EXPECT_EQ(back, plain);
    }
}

}  // namespace
