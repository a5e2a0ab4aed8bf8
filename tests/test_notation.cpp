// Coordinate notation: point and move texts both ways, and variations.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "shell/notation.h"

namespace {

TEST(ShellNotation, PointTexts) {
    // A point of file f (a..i) and rank r is (r + 3) * 16 + f + 3 (board/board.h):
    // a0 51, i9 (12 * 16 + 11) 203, e0 55, h2 (5 * 16 + 10) 90; 0 for no point.
    const struct {
        const char* text;
        Square square;
    } cases[] = {{"a0", 51}, {"i9", 203}, {"e0", 55}, {"h2", 90}, {"j0", 0}, {"a10", 0},
                 {"A0", 0},  {"a", 0},    {"", 0},    {"a/", 0},  {"`0", 0}, {"e0 ", 0}};
    for (const auto& c : cases) EXPECT_EQ(square_parse(c.text), c.square) << '"' << c.text << '"';
    for (const auto& c : cases) {
        if (c.square == 0) continue;
        char out[3];
        ASSERT_TRUE(square_text(c.square, out, sizeof out));
        EXPECT_STREQ(out, c.text);
    }
    char small[2] = {'x', 'x'};
    EXPECT_FALSE(square_text(51, small, sizeof small));
    EXPECT_EQ(small[0], 'x');
}

TEST(ShellNotation, MoveTexts) {
    // A move is from * 128 + to, each point numbered rank * 9 + file: h2 is 25, e2 22,
    // h9 88, g7 69, i9 89; so h2e2 is 3222, h9g7 11333, a0i9 89; 0 for no move.
    const struct {
        const char* text;
        Move move;
    } cases[] = {{"h2e2", 3222}, {"h9g7", 11333}, {"a0i9", 89}, {"a0a0", 0}, {"null", 0},
                 {"h2e", 0},     {"h2", 0},       {"", 0},      {"h2j2", 0}, {"z2e2", 0},
                 // Only four characters are read.
                 {"h2e2h9g7", 3222}, {"h2e2x", 3222}};
    for (const auto& c : cases) EXPECT_EQ(move_parse(c.text), c.move) << '"' << c.text << '"';
}

TEST(ShellNotation, WritingMoves) {
    char out[6];
    ASSERT_TRUE(move_text(3222, out, sizeof out));
    EXPECT_STREQ(out, "h2e2");
    ASSERT_TRUE(move_text(0, out, sizeof out));
    EXPECT_STREQ(out, "null");
    // Every point round-trips through a move text.
    for (int from = 0; from < 90; ++from) {
        const Move m = static_cast<Move>(from * 128 + (89 - from));
        if (m == 0) continue;
        ASSERT_TRUE(move_text(m, out, sizeof out));
        EXPECT_EQ(move_parse(out), m) << out;
    }
    char small[5];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(move_text(3222, small, sizeof small));
    EXPECT_EQ(std::string(small, sizeof small), "xxxxx");
}

TEST(ShellNotation, Variations) {
    char out[512];
    const Move line[] = {3222, 11333, 0};
    ASSERT_TRUE(pv_text(line, out, sizeof out));
    EXPECT_STREQ(out, "h2e2 h9g7");
    const Move empty[] = {0};
    std::strcpy(out, "junk");
    ASSERT_TRUE(pv_text(empty, out, sizeof out));
    EXPECT_STREQ(out, "");
    Move longest[64];
    for (int i = 0; i < 63; ++i) longest[i] = 3222;
    longest[63] = 0;
    ASSERT_TRUE(pv_text(longest, out, sizeof out));
    EXPECT_EQ(std::strlen(out), 63 * 5 - 1);
    char small[511];
    EXPECT_FALSE(pv_text(line, small, sizeof small));
}

}  // namespace
