/*
 * Checks UTF-8 upper-casing, which maps Cyrillic letters and passes bad bytes through unchanged.
 * Also checks ParamText: lookup, Set and removal by an empty value all act on the first line of a
 * name, new names go at the end, and lines without '=' are kept.
 */
#include <gtest/gtest.h>

#include "platform/ParamText.h"
#include "platform/Text.h"

using namespace trovix;

TEST(TextTest, UpperCaseFollowsUnicodeRulesForCyrillic) {
    EXPECT_EQ(UpperUtf8("картаб ё abc"), "КАРТАБ Ё ABC");
    EXPECT_EQ(UpperUtf8(std::string("a\xff" "b")), std::string("A\xff" "B"));
    EXPECT_TRUE(IEqualsUtf8("Привет", "ПРИВЕТ"));
}

TEST(ParamTextTest, LookupSetAndRemoveFollowTheFirstLineOfAName) {
    ParamText p("DB_TYPE=2\r\nDriverID=IB\r\nserver=a\r\nServer=b\r\nnoequals\r\n");
    EXPECT_EQ(p.Value("SERVER"), "a");
    p.Set("Server", "c");
    EXPECT_EQ(p.Line(2), "Server=c");
    EXPECT_EQ(p.Line(3), "Server=b");
    p.Set("server", "");
    EXPECT_EQ(p.Value("Server"), "b");
    p.Set("Password", "x=y");
    EXPECT_EQ(p.Value("password"), "x=y");
    EXPECT_EQ(p.Text(), "DB_TYPE=2\r\nDriverID=IB\r\nServer=b\r\nnoequals\r\nPassword=x=y\r\n");
    EXPECT_EQ(ParamText("").Text(), "");
    ParamText empty("A=\r\n");
    EXPECT_TRUE(empty.Has("a"));
    EXPECT_EQ(empty.Value("A"), "");
}
