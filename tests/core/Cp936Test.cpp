#include <gtest/gtest.h>

#include "core/Cp936.h"
#include "core/Cp936Pairs.h"
#include "core/TextError.h"

namespace {

TEST(Cp936, UserDefinedCharactersRoundTripAsTheirBytes) {
    const std::string utf8 =
        "\xE8\xB4\xA6\xEE\x9C\xB4\xE5\xA5\x97\xEE\x80\x99";  // 账 U+E734 套 U+E019
    const std::string bytes = "\xD5\xCB\xA7\x6E\xCC\xD7\xAA\xBA";
    EXPECT_EQ(core::toCp936(utf8), bytes);
    EXPECT_EQ(core::fromCp936(bytes), utf8);
}

TEST(Cp936, FourByteGb18030SequencesDecode) {
    // U+20000 is four bytes in GB18030 and absent from code page 936.
    EXPECT_EQ(core::fromCp936("a\x95\x32\x82\x36"
                              "b"),
              "a\xF0\xA0\x80\x80"
              "b");
}

TEST(Cp936, BadInputIsRefusedOrReplaced) {
    EXPECT_THROW(core::fromCp936("ab\xFF"), core::TextError);
    EXPECT_EQ(core::fromCp936Lossy("ab\xFF"
                                   "c"),
              "ab\xEF\xBF\xBD"
              "c");
    EXPECT_THROW(core::toCp936("\xF0\x9F\x98\x80"), core::TextError);  // an emoji
}

// The table of pairs answers as the full decoder does, or leaves the value to it.
TEST(Cp936, PairTableAgreesWithTheDecoder) {
    const core::Cp936Pairs& pairs = core::Cp936Pairs::instance();
    size_t known = 0;
    std::string out;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x30; trail <= 0xFF; ++trail) {
            const std::string bytes = {'a', static_cast<char>(lead), static_cast<char>(trail), 'z'};
            out = "prefix";
            if (!pairs.decode(bytes, out)) {
                EXPECT_EQ(out, "prefix");
                continue;
            }
            ++known;
            ASSERT_EQ(out, "prefix" + core::fromCp936(bytes)) << std::hex << lead << " " << trail;
        }
    }
    // Nearly all of the 126 x 191 pairs are characters.
    EXPECT_GT(known, 21000u);

    struct Case {
        const char* bytes;
        bool decoded;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xD5\xCB\xCC\xD7", true},           // 账套
        {"\xD5\xCB\xCC", false},              // a lead byte at the end
        {"\x80", false},                      // the euro sign, one byte
        {"a\x95\x32\x82\x36", false},         // four bytes of GB18030
        {"\xD5\xCB\xA7\x6E\xCC\xD7", false},  // a user-defined character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        out.clear();
        EXPECT_EQ(pairs.decode(c.bytes, out), c.decoded);
        if (c.decoded) EXPECT_EQ(out, core::fromCp936(c.bytes));
    }
}

}  // namespace
