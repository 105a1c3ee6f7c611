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
    EXPECT_EQ(ToAnsi(utf8).size(), 13u);
    unsetenv("TROVIX_CODEPAGE");
}
