// The option table: lookups by name in any case, the three readers, values
// stored as given, and the fatal read of an unknown name.
#include <climits>

#include <gtest/gtest.h>

#include "shell/options.h"

namespace {

// Puts the option table back to its defaults before and after each test. The table belongs to the
// whole process, since option_setup() takes no object, so a value one test assigns would otherwise
// reach the next. Tests here change options by name through option_assign() and check the result
// through the typed readers.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { option_setup(); }
    void TearDown() override { option_setup(); }
};

TEST_F(OptionsTest, DefaultsAfterSetup) {
    EXPECT_EQ(option_value_int("Hash"), 128);
    EXPECT_STREQ(option_value_text("NullMove Pruning"), "Always");
    EXPECT_STREQ(option_value_text("BookFile"), "tvbook.obk");
    EXPECT_FALSE(option_value_flag("Ponder"));
    EXPECT_TRUE(option_value_flag("Eval Cache"));
    EXPECT_EQ(option_value_int("Eval Cache Size"), 16);
}

TEST_F(OptionsTest, NamesMatchInAnyCase) {
    EXPECT_TRUE(option_assign("hash", "64"));
    EXPECT_EQ(option_value_int("HASH"), 64);
    EXPECT_TRUE(option_assign("nullmove PRUNING", "Fail High"));
    EXPECT_STREQ(option_value_text("NullMove Pruning"), "Fail High");
    // The whole name must match: a trailing blank or a prefix is another name.
    EXPECT_FALSE(option_assign("Hash ", "8"));
    EXPECT_FALSE(option_assign("Has", "8"));
    EXPECT_FALSE(option_assign("Nothing", "8"));
    // Still 64 from the first assignment: the refused names each carried 8, and none of them
    // reached Hash.
    EXPECT_EQ(option_value_int("Hash"), 64);
}

TEST_F(OptionsTest, ExtendedHistoryThresholdIsLikeAnyOther) {
    EXPECT_EQ(option_value_int("Extended History Threshold"), 15);
    EXPECT_TRUE(option_assign("extended history threshold", "40"));
    EXPECT_EQ(option_value_int("Extended History Threshold"), 40);
}

// Case is ignored but the whole text must match, so "true " with its trailing blank reads as
// false. Unrecognised text is false too, not an error.
TEST_F(OptionsTest, FlagsReadTrueYesAndOneOnly) {
    const struct {
        const char* text;
        bool flag;
    } cases[] = {{"true", true}, {"TRUE", true}, {"Yes", true}, {"1", true},  {"false", false},
                 {"no", false},  {"0", false},   {"on", false}, {"", false},  {"true ", false}};
    for (const auto& c : cases) {
        option_assign("Ponder", c.text);
        EXPECT_EQ(option_value_flag("Ponder"), c.flag) << '"' << c.text << '"';
    }
}

// Leading blanks and a sign are accepted and reading stops at the first non-digit: "12abc" gives
// 12, "abc" gives 0. Values beyond int are held at its limits.
TEST_F(OptionsTest, IntegersReadLikeDecimalConversion) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42},  {"  17", 17}, {"-3", -3},           {"+9", 9},
                 {"12abc", 12}, {"abc", 0},  {"", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    for (const auto& c : cases) {
        // Text such as "abc" is stored too, because conversion happens only when the value is
        // read.
        option_assign("Threads", c.text);
        EXPECT_EQ(option_value_int("Threads"), c.value) << '"' << c.text << '"';
        // The text itself is stored as given.
        EXPECT_STREQ(option_value_text("Threads"), c.text);
    }
}

// EXPECT_EXIT runs each read in a child process, so the exit does not end the test program. The
// message is a regular expression matched against stderr, hence the escaped parentheses.
TEST_F(OptionsTest, ReadingAnUnknownNameIsFatal) {
    EXPECT_EXIT(option_value_int("Hashes"), ::testing::ExitedWithCode(1),
                "option_get\\(\\): unknown option \"Hashes\"");
    EXPECT_EXIT(option_value_text("Nope"), ::testing::ExitedWithCode(1), "unknown option \"Nope\"");
    EXPECT_EXIT(option_value_flag(""), ::testing::ExitedWithCode(1), "unknown option \"\"");
}

}  // namespace
