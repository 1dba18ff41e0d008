/*
 * Tests account-code validation and the naming helpers around it. The main test is table-driven:
 * each case has a code, an optional data directory and an expected message; with no directory it
 * calls the one-argument check the import dialog uses, and with one it calls the restore check.
 * Further tests cover the database name built from a code, quoting of SQL string literals,
 * proposing a code from a data file's name (every proposal must pass the check), and the log file
 * paths expected beside a data file.
 */
#include <gtest/gtest.h>

#include <string>

#include "source/AccountCode.h"
#include "source/DataFileNames.h"
#include "source/ServerStatements.h"

namespace {

using source::AccountCodeField;

// Marks an accepted code, as opposed to one of the refusal messages below.
constexpr const char* kPasses = "";
constexpr const char* kEmpty = "账套代号不允许为空！请使用数字、字母、汉字！";
constexpr const char* kBlank = "账套代号不能包含空格符！请使用数字、字母、汉字！";
constexpr const char* kDot = "账套代号不允许含'.'号！请使用数字、字母、汉字！";
constexpr const char* kStar = "账套代号不允许含'*'符号！请使用数字、字母、汉字！";
constexpr const char* kUnderscore = "账套代号不允许含'_'符号！请使用数字、字母、汉字！";
constexpr const char* kHyphen = "账套代号不允许含'-'符号！请使用数字、字母、汉字！";
constexpr const char* kBar = "帐套代号中不允许包括'|'号！请使用数字、字母、汉字！";
constexpr const char* kQuote = "帐套代号中不允许包括单引号！请使用数字、字母、汉字！";
constexpr const char* kParen = "帐套代号中不允许包括'('或')'号！请使用数字、字母、汉字！";
constexpr const char* kBackslash = "帐套代号中不允许包括''号！请使用数字、字母、汉字！";
constexpr const char* kNoDirectory = "数据目录不能为空！";
constexpr const char* kTooLong = "帐套代号长度不能大于20(一个汉字2个长度)！";

struct Case {
    const char* code;
    // nullptr selects the one-argument overload, so that case never takes part in the directory
    // test.
    const char* directory;  // nullptr: the import dialog's check
    const char* expected;   // kPasses when the code is accepted
};

// The cases also fix the order of the rules: an all-whitespace code counts as empty rather than
// blank, and the length limit counts bytes. Twenty ASCII digits pass and twenty-one fail; ten
// Chinese characters (20 bytes) pass, eleven (22) fail, and ten plus "A" (21) fail.
const Case kCases[] = {
    {"ABC", nullptr, kPasses},
    {"ABC", "/data", kPasses},
    {"", nullptr, kEmpty},
    {" \t ", nullptr, kEmpty},
    {" ABC", nullptr, kBlank},
    {"ABC ", nullptr, kBlank},
    {"A BC", nullptr, kBlank},
    {"\tABC", nullptr, kBlank},
    {"ABC\r\n", nullptr, kBlank},
    {"A\tBC", nullptr, kBlank},
    {"a.b", nullptr, kDot},
    {"a.b(c)", nullptr, kDot},  // only the first failing rule is reported
    {"a*b", nullptr, kStar},
    {"a_b", nullptr, kUnderscore},
    {"a-b", nullptr, kHyphen},
    {"a|b", nullptr, kBar},
    {"a'b", nullptr, kQuote},
    {"a(b", nullptr, kParen},
    {"ab)", nullptr, kParen},
    {"a\\b", nullptr, kBackslash},
    // Chinese characters whose second byte in code page 936 is 5C, 5F, 7C.
    {"账乗", nullptr, kBackslash},
    {"乢", nullptr, kUnderscore},
    {"亅", nullptr, kBar},
    {"账套代号恢复引入文件", nullptr, kPasses},     // 20 bytes
    {"账套代号恢复引入文件目", nullptr, kTooLong},  // 22 bytes
    {"12345678901234567890", nullptr, kPasses},
    {"123456789012345678901", nullptr, kTooLong},
    {"账套代号恢复引入文件A", nullptr, kTooLong},
    // The restore dialog's directory test comes after the character rules and
    // before the length rule.
    {"ABC", "", kNoDirectory},
    {"ABC", " \t", kNoDirectory},
    {"123456789012345678901", "", kNoDirectory},
    {"123456789012345678901", "/data", kTooLong},
    {"a.b", "", kDot},
    {" ", "", kEmpty},
};

TEST(AccountCode, RulesInOrder) {
    for (const Case& c : kCases) {
        // Labels a failure with the code and its directory, or "import" when the one-argument
        // check is used.
        SCOPED_TRACE(std::string("code [") + c.code + "] directory [" +
                     (c.directory ? c.directory : "import") + "]");
        auto refusal = c.directory ? source::CheckAccountCode(c.code, c.directory)
                                   : source::CheckAccountCode(c.code);
        if (std::string(c.expected).empty()) {
            // gtest evaluates the streamed message only when the expectation fails, so
            // refusal->message is read only when a refusal is actually present.
            EXPECT_FALSE(refusal) << refusal->message;
            continue;
        }
        // ASSERT ends the whole test at the first missing refusal, so the cases after it go
        // unchecked.
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message, c.expected);
        // The empty-directory message is the only one reported against the DataDirectory field;
        // every other refusal points at the code.
        EXPECT_EQ(refusal->field, std::string(c.expected) == kNoDirectory
                                      ? AccountCodeField::DataDirectory
                                      : AccountCodeField::AccountCode);
    }
}

TEST(AccountCode, CharacterWithoutCodePageFormIsRefused) {
    // Only the field is checked here, not the message text.
    auto refusal = source::CheckAccountCode("ab\xF0\x9F\x98\x80");  // an emoji
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->field, AccountCodeField::AccountCode);
}

TEST(AccountCode, DatabaseNameIsPrefixAndTrimmedCode) {
    // Leading and trailing whitespace, tabs included, is trimmed before the prefix is added.
    EXPECT_EQ(source::SourceDatabaseName(" ABC\t"), "QXLirToOrbit_ABC");
    EXPECT_EQ(source::SourceDatabaseName("账套"), "QXLirToOrbit_账套");
}

TEST(ServerStatements, QuotesAreDoubledInsideTheLiteral) {
    EXPECT_EQ(source::sqlString("/data/o'brien/x.bak"), "'/data/o''brien/x.bak'");
    // Each single quote is doubled and the whole is wrapped in quotes, so two quotes become four
    // inside, six in all.
    EXPECT_EQ(source::sqlString("''"), "''''''");
    EXPECT_EQ(source::sqlString(""), "''");
}

// The expected values show the rules. A leading QX (in any case) up to the first underscore is
// dropped; otherwise underscores are removed, as in AQX_1 giving AQX1. The name is cut at its
// first dot, with dots in the directory ignored. Refused characters are dropped, and the result is
// cut to 20 bytes: nine Chinese characters (18 bytes) plus A make 19, and one more Chinese
// character would make 21, so it is left out.
TEST(DataFileNames, ProposedCodeFromFileName) {
    struct NameCase {
        const char* path;
        const char* code;
    } cases[] = {
        {"/data/QX001_Alpha.MDF", "Alpha"},
        {"/data/QXLirToOrbit_ABC.MDF", "ABC"},
        {"/data/data.mdf", "data"},
        {"/data/qxabc.mdf", "qxabc"},
        {"Plain", "Plain"},
        {"/x.y/a.b.c", "a"},
        // What the account-code rules refuse is left out of the proposal.
        {"/data/.hidden", "hidden"},
        {"/data/qX9_a_b.mdf", "ab"},
        {"/data/AQX_1.mdf", "AQX1"},
        {"/data/X_Data.MDF", "XData"},
        {"/data/a b-(c)|d'e*f.MDF", "abcdef"},
        {"/data/ABCDEFGHIJKLMNOPQRSTUVWXYZ.MDF", "ABCDEFGHIJKLMNOPQRST"},
        {"/data/示范公司示范公司示范公司.MDF", "示范公司示范公司示范"},
        {"/data/示范公司示范公司示A示.MDF", "示范公司示范公司示A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string code = source::ProposedAccountCode(c.path);
        EXPECT_EQ(code, c.code);
        // Every proposal must itself pass the import dialog's check.
        EXPECT_FALSE(source::CheckAccountCode(code)) << "the dialog refuses what it proposed";
    }
}

TEST(DataFileNames, OldLogFilesLieBesideTheDataFile) {
    // The extension is replaced while the dot in the directory x.y is ignored; a name with no
    // extension after its leading dot has both endings appended.
    EXPECT_EQ(source::OldLogFiles("/d/x.y/QX001_A.MDF"),
              (std::vector<std::string>{"/d/x.y/QX001_A.LDF", "/d/x.y/QX001_A_log.LDF"}));
    EXPECT_EQ(source::OldLogFiles("/d/.hidden"),
              (std::vector<std::string>{"/d/.hidden.LDF", "/d/.hidden_log.LDF"}));
}

}  // namespace
