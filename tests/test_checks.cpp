// The quiet-check generator against a brute-force reference: every legal quiet
// move that gives check, and nothing else, each once.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board_fixtures.h"
#include "shell/notation.h"

namespace {

std::string text_of(Move m) {
    char text[8];
    return move_text(m, text, sizeof text) ? std::string(text) : std::string("?");
}

std::string texts_of(const std::vector<Move>& moves) {
    std::string s;
    for (Move m : moves) s += text_of(m) + " ";
    return s;
}

std::vector<Move> moves_of(const MoveList& list) {
    return std::vector<Move>(list.moves.begin(), list.moves.begin() + list.count);
}

// Does the move give check, found by playing it.
bool checks_when_played(Board& b, Move m) {
    UndoInfo u;
    play_move(b, m, u);
    bool check = board_in_check(b);
    unplay_move(b, m, u);
    return check;
}

// The legal quiet checking moves, sorted, by testing every legal move.
std::vector<Move> reference_checks(Board& b) {
    MoveList legal;
    list_legal_moves(legal, b);
    std::vector<Move> checks;
    for (Move m : moves_of(legal)) {
        if (b.squares[move_to_square(m)] != 0) continue;
        bool gives = move_gives_check(m, b);
        EXPECT_EQ(gives, checks_when_played(b, m)) << board_fen(b) << " " << text_of(m);
        if (gives) checks.push_back(m);
    }
    std::sort(checks.begin(), checks.end());
    return checks;
}

// Compares the generator with the reference; returns the number of checks.
int expect_checks_match(Board& b) {
    MoveList list;
    list_checks(list, b);
    std::vector<Move> got = moves_of(list);
    std::sort(got.begin(), got.end());
    const auto dup = std::adjacent_find(got.begin(), got.end());
    EXPECT_EQ(dup, got.end()) << board_fen(b) << " listed twice: " << (dup == got.end() ? "" : text_of(*dup));
    got.erase(std::unique(got.begin(), got.end()), got.end());
    std::vector<Move> want = reference_checks(b);
    if (got != want) {
        std::vector<Move> extra, missing;
        std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
        std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
        ADD_FAILURE() << board_fen(b) << "\n  listed, not a legal quiet check: " << texts_of(extra)
                      << "\n  legal quiet check, not listed: " << texts_of(missing);
    }
    return static_cast<int>(want.size());
}

// Starting points for random play: the opening, middle games and endings with
// cannons, rooks, knights and pawns close to a king, and set-ups for the rarer
// ways to check: two knights blocked on one leg point, a rook, cannon, knight
// or pawn on a knight's leg, elephants, advisors and pawns stepping onto a
// cannon's screen point, the own king between its cannon and one more piece.
const char* const PLAY_STARTS[] = {
    START_FEN,
    "r1bakab2/9/1c2n1nc1/p1p3p1p/4r4/2C3R2/P1P1P1P1P/1N2C1N2/9/R1BAKAB2 w - - 0 1",
    "3ak1b2/4a4/2N1b1c2/p1R3n1p/4P4/2c1C4/P5P1P/4B4/4A4/1r1AK4 w - - 0 1",
    "2bakab2/9/4c4/p3p3p/9/2n1r4/P1P3n1P/1C2B1c2/4A4/2B1K1R2 b - - 0 1",
    "3k5/4a4/3a3c1/5P3/1r7/2N6/9/4C4/4R4/3K5 w - - 0 1",
    "r3kab2/4a4/4b1n2/p1C1p3p/2N6/6P2/P3c3P/1R2B1N2/4A2r1/2BAK4 b - - 0 1",
    "4k4/3PaP3/4b4/9/4R4/9/9/4B4/r3A4/3AK4 w - - 0 1",
    "5k3/4P4/3N5/9/2p6/9/9/2c6/4K4/9 w - - 0 1",
    "4k4/2r6/4b4/6n2/9/4N4/9/4C4/9/3AK4 w - - 0 1",
    "3akab2/2NR1NN2/3N5/9/4C4/9/9/9/4A4/3AK4 w - - 0 1",
    "4k4/r8/7n1/5P3/3P5/6B2/9/B8/5K3/3AC4 w - - 0 1",
    "4k4/8r/1c7/9/4p4/9/2N6/9/4K4/R2AC4 w - - 0 1",
    "4C4/2NP5/4k4/9/1n7/9/9/7r1/9/3K5 w - - 0 1",
    "3a1a3/4k4/2NC5/6P2/c8/9/4C4/9/9/3K5 w - - 0 1",
    "3aka3/2NC5/3N5/9/9/2C6/9/9/4A4/3AK4 w - - 0 1",
    "3aka3/2NN5/3N5/9/9/2C6/9/9/4A4/3AK4 w - - 0 1",
    "R1N1kab2/9/4b4/p7p/9/9/P7P/4B4/4A4/2BAK4 w - - 0 1",
    "CrN1kab2/9/4b4/p7p/9/9/P7P/4B4/4A4/3AK4 w - - 0 1",
    "r2a1a3/4k4/2NP5/9/9/6C2/9/9/4A4/3AK4 w - - 0 1",
};

// Random legal play that keeps material on the board and drifts towards the
// enemy king, so that the positions are rich in ways to give check.
Move pick_move(const Board& b, const MoveList& legal, std::mt19937& rng) {
    Square enemy_king = b.piece_list[1 - b.side][0];
    std::array<int, MAX_MOVES> weights{};
    int total = 0;
    for (int i = 0; i < legal.count; ++i) {
        Square to = move_to_square(legal.moves[i]);
        int file_gap = std::abs(square_file(to) - square_file(enemy_king));
        int rank_gap = std::abs(square_rank(to) - square_rank(enemy_king));
        int w = b.squares[to] != 0 ? 1 : 3;
        if (file_gap <= 2 && rank_gap <= 3) w += 6;
        weights[i] = w;
        total += w;
    }
    int pick = std::uniform_int_distribution<int>(0, total - 1)(rng);
    int i = 0;
    while (pick >= weights[i]) pick -= weights[i++];
    return legal.moves[i];
}

TEST(QuietChecksProperty, EqualsLegalQuietMovesThatCheck) {
    std::mt19937 rng(20240611);
    int positions = 0;
    int checks = 0;
    Board b;
    for (const char* start : PLAY_STARTS) {
        for (const std::string& fen : {std::string(start), mirror_fen(start)}) {
            for (int game = 0; game < 6; ++game) {
                board_from_fen(b, fen.c_str());
                for (int ply = 0; ply < 60; ++ply) {
                    MoveList legal;
                    list_legal_moves(legal, b);
                    if (legal.count == 0) break;
                    if (!board_in_check(b)) {
                        ++positions;
                        checks += expect_checks_match(b);
                        if (::testing::Test::HasFailure()) return;
                    }
                    UndoInfo u;
                    play_move(b, pick_move(b, legal, rng), u);
                }
            }
        }
    }
    // The walk must really have met many positions, and many checks in them.
    EXPECT_GT(positions, 4000);
    EXPECT_GT(checks, 3000);
}

struct FixedCase {
    const char* what;
    const char* fen;
    std::vector<const char*> listed;
    std::vector<const char*> not_listed;
};

const FixedCase FIXED_CASES[] = {
    {"cannon on the king's file: a knight onto either screen point, a rook by itself",
     // Cannon e5 behind the empty points e6, e7, e8; knight c7 reaches e8 and e6,
     // rook a6 reaches e6 with an open file to the king.
     "4k4/9/2N6/R8/4C4/9/9/9/9/3K5 w - - 0 1",
     {"c7e8", "c7e6", "a6e6"},
     {"c7d5", "e5e6", "a6a7"}},
    {"cannon on the king's rank: screen points by file",
     // Cannon a8 behind b8, c8, d8; pawn c7 steps onto c8, pawn d7 onto d8
     // (which checks by itself), knight b6 reaches c8.
     "3a1a3/C3k4/2PP5/1N7/9/9/9/9/9/3K5 w - - 0 1",
     {"c7c8", "d7d8", "b6c8"},
     {"b6a4", "a8a9"}},
    {"own rook behind one own knight on the king's rank",
     "R1N1k4/9/9/9/9/9/9/9/9/3K5 w - - 0 1",
     {"c9a8", "c9e8", "c9b7", "c9d7"},
     {"a9b9", "a9a8"}},
    {"own cannon behind an enemy rook and an own knight on the king's rank",
     "CrN1k4/9/9/9/9/9/9/9/9/3K5 w - - 0 1",
     {"c9e8", "c9d7", "c9b7"},
     {"a9a8"}},
    {"own rook behind one own knight on the king's file",
     "4k4/9/9/9/4N4/9/9/4R4/9/3K5 w - - 0 1",
     {"e5d7", "e5f7", "e5c6", "e5g6", "e5c4", "e5g4", "e5d3", "e5f3"},
     {"e2e3", "e2e4", "e2d2"}},
    {"own rook behind a pawn across the river: sideways only",
     "3k5/9/9/3P5/9/9/9/9/3R5/4K4 w - - 0 1",
     {"d6c6", "d6e6"},
     {"d6d7", "d1d2"}},
    {"pawn on its own half in front of an own rook is never listed",
     "4k4/9/9/9/9/9/4P4/9/9/3KR4 w - - 0 1",
     {},
     {"e3e4"}},
    {"knight blocked by an own cannon on its leg: the cannon's moves clear it",
     // Knight c7 would check d9 but for the cannon on c8.
     "3k5/2C6/2N6/9/9/9/9/9/9/4K4 w - - 0 1",
     {"c8c9", "c8a8", "c8e8", "c8i8"},
     {}},
    {"cannon on a knight's leg",
     // Knight c8 would check e9 but for the cannon on d8.
     "4k4/2NC5/9/9/9/9/9/9/9/3K5 w - - 0 1",
     {"d8d7", "d8d2", "d8e8", "d8i8"},
     {}},
    {"two knights blocked on one leg point by a third; its move to f7 also checks by itself",
     "4k4/2NN5/3N5/9/9/9/9/9/9/3K5 w - - 0 1",
     {"d8f7", "d8f9"},
     {}},
    {"a leg-clearing knight move onto a file not of a screen point, with screens on the king's file",
     // Knight g8 is blocked by the knight on f8; cannon e5 has screen points
     // e6..e8. f8g6 clears the leg and lands on no screen point (file g's bit
     // equals rank 7's, so a test that mixes file and rank bits drops it).
     "4k4/5NN2/9/9/4C4/9/9/9/9/3K5 w - - 0 1",
     {"f8g6", "f8e6", "f8d7"},
     {}},
    {"pawns across the river step next to the king",
     "4k4/3P5/9/9/9/9/9/9/9/3K5 w - - 0 1",
     {"d8d9", "d8e8"},
     {"d8c8"}},
    {"a rook pinned against its king does not give its direct check",
     "3rk4/9/9/9/9/9/9/3R5/9/3K5 w - - 0 1",
     {},
     {"d2e2"}},
    {"an advisor set up outside its palace, screening a rook, has no step to its palace centre",
     "3k5/9/9/9/3A5/9/9/9/3R5/5K3 w - - 0 1",
     {},
     {"d5e1"}},
};

TEST(QuietChecksFixed, EdgeCases) {
    Board b;
    for (const FixedCase& c : FIXED_CASES) {
        SCOPED_TRACE(c.what);
        board_from_fen(b, c.fen);
        ASSERT_FALSE(board_in_check(b)) << c.fen;
        MoveList list;
        list_checks(list, b);
        std::vector<Move> got = moves_of(list);
        for (const char* text : c.listed) {
            EXPECT_EQ(std::count(got.begin(), got.end(), move_parse(text)), 1) << c.fen << " " << text;
        }
        for (const char* text : c.not_listed) {
            EXPECT_EQ(std::count(got.begin(), got.end(), move_parse(text)), 0) << c.fen << " " << text;
        }
        expect_checks_match(b);
    }
}

}  // namespace
