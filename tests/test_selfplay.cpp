// The self-play data format: positions, games and shard headers written and read
// back, against a reading of the bytes made from the format's description alone
// (tests/selfplay_reader.h), and which scores are written. The games themselves,
// through the tool, are in test_selfplay_runs.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "search/params.h"
#include "search/repetition.h"
#include "search/search.h"
#include "shell/notation.h"
#include "tests/selfplay_reader.h"
#include "tools/selfplay.h"
#include "tools/selfplay_format.h"

namespace {

struct Case {
    const char* fen;
    int score;
    const char* move;
    int result;
};

// The search's score of a repeated position, Black to move, after the last four
// moves (oldest first) with their check marks: as the search judges a line.
int repetition_after(const char* fen, const char* const (&moves)[4], const bool (&checks)[4], int height) {
    static Board b;
    board_from_fen(b, fen);
    b.history_size = 4;
    for (int i = 0; i < 4; ++i) board_set_move_at(b, i, move_parse(moves[i]) | (checks[i] ? MOVE_CHECK_BIT : 0));
    return repetition_score(b, height);
}

// The start (32 pieces, the most a record holds), Black to move, a bare ending, extreme scores.
const Case cases[] = {
    {START_FEN, 25, "h2e2", RESULT_DRAW},
    {"r1bakab1r/9/1cn4cn/p1p1p1p1p/9/6P2/P1P1P3P/1C2C1N2/9/RNBAKAB1R b - - 0 1", -347, "i9h9", RESULT_RED_WON},
    {"4k4/9/9/9/9/9/9/9/9/3K5 w - - 0 1", 0, "d0d1", RESULT_BLACK_WON},
    {"3k5/4P4/9/9/9/9/9/9/9/5K3 b - - 0 1", 29743, "d9d8", RESULT_DRAW},
    {"3k5/9/9/9/9/9/2c6/9/9/5K3 w - - 0 1", -29743, "f0f1", RESULT_RED_WON},
};

std::string placement_and_side(const std::string& fen) { return fen.substr(0, fen.find(' ') + 2); }

SelfplayPosition position_of(const Case& c) {
    Board b;
    board_from_fen(b, c.fen);
    SelfplayPosition p;
    selfplay_position_set_board(p, b);
    p.score = c.score;
    p.move = move_parse(c.move);
    p.result = c.result;
    return p;
}

}  // namespace

TEST(SelfplayFormat, PositionsReadBackExactly) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const SelfplayPosition p = position_of(c);
        std::uint8_t bytes[SELFPLAY_RECORD_BYTES];
        selfplay_position_encode(p, bytes);
        // As the format's description reads them.
        EXPECT_EQ(selfplay_record_placement(bytes), placement_and_side(c.fen));
        EXPECT_EQ(selfplay_record_score(bytes), c.score);
        EXPECT_EQ(selfplay_record_move(bytes), move_parse(c.move));
        EXPECT_EQ(selfplay_record_result(bytes), c.result);
        // As the tool reads them.
        SelfplayPosition back;
        ASSERT_TRUE(selfplay_position_decode(bytes, back));
        EXPECT_EQ(back.pieces, p.pieces);
        EXPECT_EQ(back.side, p.side);
        EXPECT_EQ(back.score, c.score);
        EXPECT_EQ(back.move, move_parse(c.move));
        EXPECT_EQ(back.result, c.result);
        EXPECT_EQ(placement_and_side(selfplay_position_fen(back)), placement_and_side(c.fen));
    }
}

TEST(SelfplayFormat, BytesNoWriterMakesAreRefused) {
    std::uint8_t bytes[SELFPLAY_RECORD_BYTES];
    selfplay_position_encode(position_of(cases[1]), bytes);
    SelfplayPosition p;
    std::uint8_t bad[SELFPLAY_RECORD_BYTES];
    std::copy(bytes, bytes + sizeof bytes, bad);
    bad[11] |= 3 << 3;  // result 3
    EXPECT_FALSE(selfplay_position_decode(bad, p));
    std::copy(bytes, bytes + sizeof bytes, bad);
    bad[12] = 0x0E;  // piece nibble 14
    EXPECT_FALSE(selfplay_position_decode(bad, p));
    std::copy(bytes, bytes + sizeof bytes, bad);
    bad[11] |= 0x80;  // bit 95
    EXPECT_FALSE(selfplay_position_decode(bad, p));
}

TEST(SelfplayFormat, ShardHeaderReadsBack) {
    SelfplayHeader h;
    h.seed = 0x0123456789ABCDEFULL;
    h.games = 200;
    h.nodes = 5000;
    h.random_plies = 4;
    h.max_plies = 300;
    h.resign_score = 800;
    h.resign_plies = 6;
    h.network = 0xA1B2C3D4;
    std::uint8_t bytes[SELFPLAY_HEADER_BYTES];
    selfplay_header_write(h, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "TVSP");
    EXPECT_EQ(bytes[8], 0xEF);   // little-endian seed
    EXPECT_EQ(bytes[15], 0x01);
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 5000);
    EXPECT_EQ(bytes[32], 0xD4);  // the network's checksum, little-endian, after the version 1 fields
    EXPECT_EQ(bytes[35], 0xA1);
    SelfplayHeader back;
    ASSERT_TRUE(selfplay_header_read(bytes, back));
    EXPECT_TRUE(selfplay_header_equal(back, h));
    bytes[4] = 1;  // the version before the network field
    EXPECT_FALSE(selfplay_header_read(bytes, back));
}

// Games written one after the other read back whole; a shard cut anywhere keeps
// exactly the games before the cut, as a resumed run needs.
TEST(SelfplayFormat, GamesReadBackAndACutKeepsTheWholeOnes) {
    std::vector<SelfplayGameBlock> games(3);
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
    for (std::uint32_t i = 0; i < games.size(); ++i) {
        games[i].number = i;
        games[i].result = static_cast<int>(i % 3);
        games[i].end = SELFPLAY_END_RESIGNATION - static_cast<int>(i);
        for (std::uint32_t k = 0; k < 2 * i + 1; ++k) games[i].positions.push_back(position_of(cases[(i + k) % 5]));
        const std::vector<std::uint8_t> g = selfplay_game_bytes(games[i]);
        bytes.insert(bytes.end(), g.begin(), g.end());
        ends.push_back(bytes.size());
    }
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::size_t used = 0;
        const std::vector<SelfplayGameBlock> back = selfplay_games_read(bytes.data(), cut, used);
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        ASSERT_EQ(back.size(), whole) << "cut at " << cut;
        EXPECT_EQ(used, whole == 0 ? 0 : ends[whole - 1]);
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].number, i);
            EXPECT_EQ(back[i].result, games[i].result);
            EXPECT_EQ(back[i].end, games[i].end);
            ASSERT_EQ(back[i].positions.size(), games[i].positions.size());
            for (std::size_t k = 0; k < back[i].positions.size(); ++k) {
                EXPECT_EQ(back[i].positions[k].pieces, games[i].positions[k].pieces);
                EXPECT_EQ(back[i].positions[k].score, games[i].positions[k].score);
                // Every position of a game carries the game's result.
                EXPECT_EQ(back[i].positions[k].result, games[i].result);
            }
        }
    }
}

// Only evaluations are written: a mate score or a repetition's rule score
// (perpetual check, chase) says what the rules decide, which no evaluation of the
// position can learn. The rule scores are the search's own, at every height it
// reaches and from both sides.
TEST(SelfplayFilter, EvaluationsKeptMateAndRuleScoresDropped) {
    for (const int score : {0, 25, -347, 800, -2400, CHASE_VALUE - 1, -(CHASE_VALUE - 1), CHASE_VALUE + 1,
                            NNUE_SCORE_BOUND, -NNUE_SCORE_BOUND})
        EXPECT_TRUE(selfplay_score_recorded(score)) << score;
    for (const int score : {MATE_VALUE - 1, MATE_VALUE - 2 * MAX_HEIGHT, -MATE_VALUE, -(MATE_VALUE - 2 * MAX_HEIGHT)})
        EXPECT_FALSE(selfplay_score_recorded(score)) << "mate " << score;

    const char* const bare = "4k4/9/9/9/9/9/9/9/9/3K5 b - - 0 1";
    const char* const shuffle[4] = {"a0a1", "a9a8", "a1a0", "a8a9"};
    // Black to move: the second and fourth moves are White's.
    const bool white_checks[4] = {false, true, false, true}, black_checks[4] = {true, false, true, false};
    for (int height = 0; height <= MAX_HEIGHT; ++height) {
        const int checked = repetition_after(bare, shuffle, white_checks, height);
        const int checker = repetition_after(bare, shuffle, black_checks, height);
        ASSERT_GT(checked, 0);
        ASSERT_LT(checker, 0);
        for (const int score : {checked, -checked, checker, -checker})
            EXPECT_FALSE(selfplay_score_recorded(score)) << "perpetual check " << score << " at height " << height;
    }
    // A knight chases a rook; the chased side wins.
    const char* const chase[4] = {"b8c7", "d3d5", "c7b7", "d5c5"};
    const int chased = repetition_after("4k4/9/1r7/9/2N6/9/9/9/9/3K5 b - - 0 1", chase, {}, 2);
    ASSERT_GT(chased, 0);
    EXPECT_FALSE(selfplay_score_recorded(chased)) << "chase " << chased;
    EXPECT_FALSE(selfplay_score_recorded(-chased)) << "chase " << -chased;
}
