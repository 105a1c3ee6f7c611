/*
 * Checks text conversion between UTF-8, the CP1251 code page and UTF-16. It covers round trips,
 * and characters CP1251 cannot hold, which are an error unless a replacement is given. It also
 * covers the TROVIX_CODEPAGE variable read by ToAnsi and FromAnsi, and U+FFFD standing in for
 * malformed input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/CodePage.h"

using namespace trovix;

TEST(CodePageTest, Cp1251RoundTripAndUnrepresentableCharacters) {
    const std::string utf8 = "Перенос ёЁ №1";
    const std::string cp = ConvertText(utf8, "UTF-8", "CP1251");
    EXPECT_EQ(cp, "\xCF\xE5\xF0\xE5\xED\xEE\xF1 \xB8\xA8 \xB9" "1");
    EXPECT_EQ(ConvertText(cp, "CP1251", "UTF-8"), utf8);
    EXPECT_THROW(ConvertText("漢", "UTF-8", "CP1251"), std::runtime_error);
    EXPECT_EQ(ConvertText("a漢b", "UTF-8", "CP1251", '?'), "a?b");

    setenv("TROVIX_CODEPAGE", "CP1251", 1);
    EXPECT_EQ(FromAnsi(ToAnsi(utf8)), utf8);
    // Each of the 13 characters of the text is a single byte in CP1251, though its UTF-8 form is
    // longer.
    EXPECT_EQ(ToAnsi(utf8).size(), 13u);
    unsetenv("TROVIX_CODEPAGE");
}

TEST(CodePageTest, Utf16RoundTripAndMalformedInput) {
    const std::string utf8 = "Склад №1 😀 a";
    const std::u16string wide = ToUtf16(utf8);
    EXPECT_EQ(wide, u"Склад №1 😀 a");
    EXPECT_EQ(FromUtf16(wide), utf8);
    EXPECT_EQ(ToUtf16("a\xFF" "b\xD0"), u"a\uFFFDb\uFFFD");   // bad byte, cut sequence
    EXPECT_EQ(ToUtf16("\xC0\xAF\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");  // overlong, surrogate
    EXPECT_EQ(FromUtf16(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}
