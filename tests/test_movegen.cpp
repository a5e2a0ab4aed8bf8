// Move generation, evasions, legality tests and move execution, checked by
// perft against reference counts and by properties over random legal play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/perft.h"
#include "board_fixtures.h"
#include "shell/notation.h"

namespace {

Board& setup(const char* fen) {
    static Board b;
    board_from_fen(b, fen);
    return b;
}

std::vector<Move> moves_of(const MoveList& l) { return {l.moves.begin(), l.moves.begin() + l.count}; }

std::vector<Move> sorted(std::vector<Move> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> texts(const MoveList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.count; ++i) {
        char t[8];
        move_text(l.moves[i], t, sizeof t);
        out.emplace_back(t);
    }
    return out;
}

// The legal moves of b as sorted texts, for comparison with a list written by hand.
std::vector<std::string> sorted_legal_texts(Board& b, MoveList& l) {
    list_legal_moves(l, b);
    std::vector<std::string> got = texts(l);
    std::sort(got.begin(), got.end());
    return got;
}

// The legal moves by brute force: every pseudo-legal move, played and judged from scratch.
std::vector<Move> legal_by_playing(Board& b) {
    MoveList all;
    all.count = 0;
    list_moves(all, b);
    std::vector<Move> out;
    for (Move m : moves_of(all))
        if (move_is_legal_exact(m, b)) out.push_back(m);
    return out;
}

}  // namespace

struct PerftCase {
    const char* fen;
    int depth;
    std::uint64_t nodes;
};

// Reference counts from fairy-stockfish 11.1 (Debian package, UCI_Variant xiangqi,
// "go perft"), a separate implementation of the rules. The positions come from
// random games and hand-made checks: pins, cannon screens, facing kings, double checks.
const PerftCase perft_cases[] = {
    {START_FEN, 1, 44},
    {START_FEN, 2, 1920},
    {START_FEN, 3, 79666},
    {START_FEN, 4, 3290240},
    {"3a2b2/4ak3/6n1r/4p1p2/2P2c3/9/P3P1P1p/4B4/2R1A3C/1N1A1KB2 b - - 0 1", 4, 519768},
    {"1nb2a1nr/r2k5/5a2b/4p3p/p1p6/2P1P3P/P7C/9/R6N1/1cBAKAB1R b - - 0 1", 4, 995003},
    {"2bC2b2/2r6/3ak4/1c3P2p/pn7/9/P1p1pR2P/6N1B/4A4/1Nc1K3R b - - 0 1", 4, 1627655},
    {"3ak1bn1/1r7/1C1a4b/4p1p1p/r1pc5/9/2P1P1P1P/B4R3/5R3/1N1AKABN1 w - - 0 1", 4, 2848411},
    {"3akabnr/7n1/9/9/R5p1p/5p3/8P/1R3A3/9/3A1KB2 w - - 0 1", 4, 264974},
    {"1r2k2n1/4a4/9/p1p1p1p2/2b3b1R/2R1P4/P5P1P/4B4/4AC3/3A1Kr2 w - - 0 1", 3, 0},
    {"1nba2b2/4k4/8n/1rp3p2/4RcC2/8P/6P2/BrRKB4/4A4/5A1N1 b - - 0 1", 4, 73791},
    {"2ba5/4k4/8b/4R4/8p/6P2/3p4n/2r6/5K3/5AB2 b - - 0 1", 4, 19121},
    {"5ab2/3k5/1P2br3/9/8p/P5B2/6p2/5N3/5K1rc/9 w - - 0 1", 4, 11788},
    {"1n1akab2/9/4b1n2/3P2p1R/2p6/2P6/1C2c1P2/4r4/4K4/5ABN1 w - - 0 1", 4, 82306},
    {"9/3k5/b1C2a3/6p1p/9/2p1R4/9/9/2N6/4Krc1r w - - 0 1", 4, 40390},
    {"r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3", 4, 1790484},
    {"2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20", 4, 299288},
    {"3ak4/4a4/4b4/2c6/9/9/9/4C4/4R4/3AK4 w - - 0 1", 4, 236413},
    {"3k5/9/9/9/4c4/9/4R4/9/4A4/4K4 w - - 0 1", 4, 10812},
    // Double checks: a rook and a knight; a rook and a cannon on one line.
    {"R3k4/9/4n4/9/4C4/9/9/9/9/3K5 b - - 0 1", 3, 76},
    {"4k4/9/4R4/9/9/4C4/9/2r6/4A4/3AK4 b - - 0 1", 3, 898},
};

TEST(Perft, MatchesReferenceCounts) {
    for (const PerftCase& c : perft_cases) EXPECT_EQ(perft(setup(c.fen), c.depth), c.nodes) << c.fen;
}

namespace {

// Perft by brute force: the legal moves of every node found by playing each pseudo-legal move.
std::uint64_t perft_by_playing(Board& b, int depth) {
    if (depth == 0) return 1;
    const std::vector<Move> legal = legal_by_playing(b);
    if (depth == 1) return legal.size();
    std::uint64_t nodes = 0;
    for (Move m : legal) {
        UndoInfo u;
        play_move(b, m, u);
        nodes += perft_by_playing(b, depth - 1);
        unplay_move(b, m, u);
    }
    return nodes;
}

// The generators at one node, against brute force: the legal moves are exactly those
// found by playing every pseudo-legal move; the captures are exactly the pseudo-legal
// moves onto an enemy piece; when the side to move is not in check, the quiet checks are
// exactly the legal moves onto an empty point that leave the enemy king attacked, found
// by playing them.
void expect_generators_exact(Board& b) {
    MoveList all, caps, checks, legal;
    all.count = 0;
    list_moves(all, b);
    EXPECT_LT(all.count, MAX_MOVES) << board_fen(b);  // room left for the sort sentinel
    const std::vector<Move> by_playing = sorted(legal_by_playing(b));
    list_legal_moves(legal, b);
    EXPECT_EQ(sorted(moves_of(legal)), by_playing) << board_fen(b);
    list_captures(caps, b);
    std::vector<Move> captures;
    for (Move m : moves_of(all))
        if (b.squares[move_to_square(m)] != 0) captures.push_back(m);
    EXPECT_EQ(sorted(moves_of(caps)), sorted(captures)) << board_fen(b);

    // The quiet checks are generated out of check only: not when attacked, nor when the
    // kings face each other (a set-up position may hold them so, the mover to answer it).
    const Square k = b.piece_list[b.side][0], other = b.piece_list[1 - b.side][0];
    const bool facing = square_file(k) == square_file(other) && path_is_clear(b, k, other);
    if (board_in_check(b) || facing) return;
    std::vector<Move> want;
    for (Move m : by_playing) {
        if (b.squares[move_to_square(m)] != 0) continue;
        UndoInfo u;
        play_move(b, m, u);
        const bool check = board_in_check(b);
        unplay_move(b, m, u);
        if (check) want.push_back(m);
    }
    list_checks(checks, b);
    EXPECT_EQ(sorted(moves_of(checks)), want) << board_fen(b);
}

// Runs expect_generators_exact at every node of the legal tree to the given depth.
void expect_generators_exact_below(Board& b, int depth) {
    expect_generators_exact(b);
    if (depth == 0 || ::testing::Test::HasFailure()) return;
    for (Move m : legal_by_playing(b)) {
        UndoInfo u;
        play_move(b, m, u);
        expect_generators_exact_below(b, depth - 1);
        unplay_move(b, m, u);
    }
}

}  // namespace

TEST(Perft, OddButAcceptedPositionsStaySafe) {
    // Positions legal play never reaches; set-up accepts them, so every routine must cope
    // (the sanitizer build runs them) and still be exact.
    const char* fens[] = {
        "4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1",
        "4k4/9/9/9/9/9/9/9/9/4KC3 w - - 0 1",
        "9/9/9/9/3k5/4K4/9/9/9/9 b - - 0 1",
        "3k5/9/9/9/9/9/9/9/PPPPP4/4K4 w - - 0 1",
        "3k5/9/9/9/9/9/9/9/9/pp1K3pp b - - 0 1",
        "2c1k1c2/9/9/9/9/9/4A4/9/RRRR1RRRR/RRR1K1RRR w - - 0 1",
        "4k4/4K4/9/9/9/9/9/9/9/9 w - - 0 1",
        "9/9/9/9/9/2k6/9/A3B4/4K4/9 w - - 0 1",
        "3k5/4A4/9/9/9/9/9/9/9/4K4 b - - 0 1",
        // Three cannons: two on the Black king's rank with the points between empty, one
        // behind a knight that screens the king's file from a rook.
        "C3k3C/9/9/9/C3N4/9/9/9/4R4/3K5 w - - 0 1",
    };
    std::uint64_t leaves = 0;
    int quiet_checks = 0;
    for (const char* fen : fens) {
        Board& b = setup(fen);
        const std::uint64_t n = perft(b, 3);
        EXPECT_EQ(n, perft_by_playing(b, 3)) << fen;
        leaves += n;
        expect_generators_exact_below(b, 2);
        MoveList checks;
        list_checks(checks, b);
        quiet_checks += checks.count;
    }
    // The positions are not all dead ends: there is something to count and to check.
    EXPECT_GT(leaves, 1000u);
    EXPECT_GT(quiet_checks, 0);
}

// Two places where the generators once disagreed with the rules, in set-up positions
// that play never reaches.
TEST(Perft, OddPositionGapsOfTheGenerators) {
    // A White king in Black's palace beside the Black king: e9e8 puts the kings on one rank,
    // not facing by the rules (kings face on a file only), so it is legal.
    Board& b = setup("4k4/3K5/9/9/9/9/9/9/9/9 b - - 0 1");
    MoveList l;
    EXPECT_EQ(sorted_legal_texts(b, l), (std::vector<std::string>{"e9e8", "e9f9"}));
    // An advisor on e3, off its points, between an own rook on e1 and the enemy king on e8:
    // e3d2 and e3f2 give check by discovery, and list_checks must list them.
    Board& c = setup("2c3c2/4k4/9/9/9/9/4A4/9/RRR1RRRRR/RRR1K1RRR w - - 0 1");
    MoveList checks;
    list_checks(checks, c);
    const std::vector<Move> got = moves_of(checks);
    for (const char* m : {"e3d2", "e3f2"}) EXPECT_EQ(std::count(got.begin(), got.end(), move_parse(m)), 1) << m;
}

TEST(MoveGen, StartPositionLists) {
    Board& b = setup(START_FEN);
    MoveList l;
    l.count = 0;
    list_moves(l, b);
    EXPECT_EQ(l.count, 44);
    list_captures(l, b);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"b2b9", "h2h9"}));
    list_quiet_moves(l, b);
    EXPECT_EQ(l.count, 42);
}

struct PieceMovesCase {
    const char* fen;
    const char* from;
    std::vector<std::string> moves;  // pseudo-legal, in generation order
};

TEST(MoveGen, PieceMovesInOrder) {
    const PieceMovesCase cases[] = {
        {"3k5/9/9/9/9/9/9/9/9/3AK4 w", "d0", {"d0e1"}},
        {"3k5/9/9/9/9/9/9/9/4A4/4K4 w", "e1", {"e1d0", "e1f0", "e1d2", "e1f2"}},
        // A knight's leg blocks the two moves that share it.
        {"3k5/9/9/9/9/9/9/9/1P7/1NB1K4 w", "b0", {}},
        {"3k5/9/9/9/9/9/9/9/1P7/1N2K4 w", "b0", {"b0d1"}},
        {"3k5/9/9/9/9/9/9/9/9/1N2K4 w", "b0", {"b0d1", "b0a2", "b0c2"}},
        {"3k5/9/9/9/9/4P4/9/9/9/4K4 w", "e4", {"e4e5"}},
        {"3k5/9/9/9/4P4/9/9/9/9/4K4 w", "e5", {"e5e6", "e5f5", "e5d5"}},
        {"3k5/9/9/9/9/9/9/2B6/9/4K4 w", "c2", {}},
        {"3k5/9/9/9/9/9/9/4B4/3P5/4K4 w", "e2", {"e2g0", "e2c4", "e2g4"}},
        // A cannon with a screen and nothing behind it to the edge has no capture there.
        {"3k5/9/9/9/9/9/9/9/9/CP2K4 w", "a0", {"a0a1", "a0a2", "a0a3", "a0a4", "a0a5", "a0a6", "a0a7", "a0a8", "a0a9"}},
    };
    for (const PieceMovesCase& c : cases) {
        Board& b = setup(c.fen);
        MoveList l;
        l.count = 0;
        list_moves(l, b);
        std::vector<std::string> got;
        const Square from = square_parse(c.from);
        for (const std::string& t : texts(l))
            if (square_parse(t.substr(0, 2).c_str()) == from) got.push_back(t);
        EXPECT_EQ(got, c.moves) << c.fen;
    }
}

TEST(MoveGen, PinnedPiecesKeepToTheirLine) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;  // every legal move, sorted, worked out by hand
    };
    const Case cases[] = {
        // Rook pin on the king's file: the rook on e2 keeps exactly its moves along the
        // file, to e1 and up to the capture on e5, none along rank 2. The king steps to
        // d0, f0 and e1 (behind its rook, away from the Black king's file by the rook).
        {"4k4/9/9/9/4r4/9/9/4R4/9/4K4 w", {"e0d0", "e0e1", "e0f0", "e2e1", "e2e3", "e2e4", "e2e5"}},
        // Rook pin on the king's rank: the rook on e0 keeps e0f0, e0g0 and the capture
        // e0h0, none off rank 0; the king has d1 only (e0 is its own rook's).
        {"5k3/9/9/9/9/9/9/9/9/3KR2r1 w", {"d0d1", "e0f0", "e0g0", "e0h0"}},
        // Cannon pin: the knight on e2 is one of the two screens between the cannon on e7
        // and the king, and every knight move leaves the file: it has no move. The pawn on
        // e3, the other screen, steps to e4 and stays one. The king steps aside or to e1,
        // where the two screens still stand between.
        {"4k4/9/4c4/9/9/9/4P4/4N4/9/4K4 w", {"e0d0", "e0e1", "e0f0", "e3e4"}},
        // The facing king pins: the knight on e2 has no move; the king steps aside or to e1.
        {"4k4/9/9/9/9/9/9/4N4/9/4K4 w", {"e0d0", "e0e1", "e0f0"}},
    };
    for (const Case& c : cases) {
        Board& b = setup(c.fen);
        MoveList l;
        EXPECT_EQ(sorted_legal_texts(b, l), c.moves) << c.fen;
    }
}

TEST(MoveGen, SortKeepsEqualScoresInOrderAndRootOrderPutsHighPointsFirst) {
    MoveList l;
    l.count = 0;
    const Move ms[] = {move_parse("a0a1"), move_parse("h2e2"), move_parse("a9a8"), move_parse("b0c2"), move_parse("i9i8")};
    for (Move m : ms) move_list_add(l, m);
    const std::int16_t scores[] = {5, 7, 5, 9, 7};
    for (int i = 0; i < 5; ++i) l.scores[i] = scores[i];
    move_list_sort(l);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"b0c2", "h2e2", "i9i8", "a0a1", "a9a8"}));

    move_list_score_by_code(l);
    move_list_sort(l);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"a9a8", "i9i8", "a0a1", "b0c2", "h2e2"}));
}

TEST(Evasions, RepliesToTheShapesOfCheck) {
    struct Case {
        const char* fen;
        std::vector<std::string> replies;  // every legal reply, sorted
    };
    // Expected replies from fairy-stockfish's legal move list (see Perft above).
    const Case cases[] = {
        // Rook on the king's file: never the step straight away along the file.
        {"4k4/9/9/9/4r4/9/9/9/4K4/9 w", {"e1d1", "e1f1"}},
        // Cannon check: capture the cannon, or move the own screen off the line.
        {"4k4/9/9/4c4/9/4R4/9/9/9/4K4 w",
         {"e0d0", "e0f0", "e4a4", "e4b4", "e4c4", "e4d4", "e4e6", "e4f4", "e4g4", "e4h4", "e4i4"}},
        // Knight check: block its leg or step aside.
        {"3k5/9/9/9/5R3/9/9/9/6n2/4K4 w", {"e0e1", "e0f0", "f5f1"}},
        // Double check by a rook and a cannon: the only reply blocks the rook and unscreens the cannon.
        {"R3k4/9/4n4/9/4C4/9/9/9/9/3K5 b", {"e7d9"}},
    };
    for (const Case& c : cases) {
        Board& b = setup(c.fen);
        MoveList l;
        EXPECT_EQ(sorted_legal_texts(b, l), c.replies) << c.fen;
    }
}

// Positions set-up accepts but play never reaches: the kings already facing with a
// side to move (the mover is in check from the other king), two pawns giving check.
// The legal list must still be exactly the moves that leave the mover's king safe,
// or the engine could name a move that its own "position ... moves" then refuses.
TEST(MoveGen, LegalMovesOfPositionsPlayNeverReaches) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;  // every legal move, sorted
    };
    const Case cases[] = {
        // Facing: only a move that blocks the file or leaves it.
        {"4k4/9/9/9/9/9/9/9/9/2B1K4 w", {"c0e2", "e0d0", "e0f0"}},
        // The king's step away along the facing file keeps the kings facing.
        {"4k4/9/9/9/9/9/9/9/4K4/9 w", {"e1d1", "e1f1"}},
        {"CCCCCCCCC/3CkC3/9/9/9/9/9/9/9/4K4 w", {"e0d0", "e0f0"}},
        {"5k3/ab7/6P2/1c7/P5PC1/9/1n1Pr4/9/4rK3/1c7 w", {}},
        // Facing and a rook's check at once: blocking the rook is not enough.
        {"R3k4/9/2n6/1c7/9/7b1/3P4P/4K4/2p6/9 b", {}},
        // Two pawns giving check: taking one leaves the other's check.
        {"4Pkb2/5P3/4b2R1/6n2/2p2N3/9/8N/B2pBA3/5K3/p2p1A3 b", {"f9e9", "f9f8"}},
        {"9/3kP2P1/b2P3r1/9/P1b1p4/9/9/9/p5p2/5K1pp b", {"d8d7", "d8d9", "d8e8"}},
    };
    for (const Case& c : cases) {
        Board& b = setup(c.fen);
        MoveList l;
        EXPECT_EQ(sorted_legal_texts(b, l), c.moves) << c.fen;
        EXPECT_EQ(sorted(moves_of(l)), sorted(legal_by_playing(b))) << c.fen;
        EXPECT_EQ(perft(b, 1), c.moves.size()) << c.fen;
    }
}

// A position repeats one reached an even number of plies back, four or more, when no
// capture or null move lies between: a capture changes the material, and a null move is
// no move of the game, so a "repetition" across it is the search's own making.
TEST(Repetition, FourPliesBackAndNotAcrossCapturesOrNullMoves) {
    struct Case {
        std::vector<const char*> plies;  // "null" is a null move
        bool repeats;                    // after the last ply; never after an earlier one
    };
    const Case cases[] = {
        {{"h0g2", "h9g7", "g2h0", "g7h9"}, true},
        // A capture resets the count, and the four plies after it count again.
        {{"h2h9", "i9h9", "b0c2", "b9c7", "c2b0", "c7b9"}, true},
        {{"h0g2", "null", "g2h0", "h9g7", "h0g2"}, false},
        // The position after b0c2 b9c7, White to move, four plies back, but only across
        // null moves; the moves before them make the count reach four if a null move
        // failed to reset it.
        {{"b0c2", "b9c7", "null", "h9g7", "null", "g7h9"}, false},
        // After a null move the count starts again: four plies later a repetition counts.
        {{"null", "h9g7", "h0g2", "g7h9", "g2h0"}, true},
    };
    for (const Case& c : cases) {
        Board& b = setup(START_FEN);
        std::string played;
        for (std::size_t i = 0; i < c.plies.size(); ++i) {
            UndoInfo u;
            if (std::string(c.plies[i]) == "null") {
                play_null_move(b, u);
            } else {
                ASSERT_TRUE(is_legal(b, c.plies[i])) << played << c.plies[i];
                play_move(b, move_parse(c.plies[i]), u);
            }
            played += std::string(c.plies[i]) + " ";
            EXPECT_EQ(position_repeats(b), i + 1 == c.plies.size() && c.repeats) << played;
        }
    }
}

// Properties over random legal play.
TEST(BoardProperties, MovesUndoExactlyAndKeepDerivedFieldsCurrent) {
    static Board before;
    random_play(4, 80, 1234, [&](Board& b) {
        EXPECT_EQ(b.key, board_compute_key(b));
        EXPECT_EQ(b.pst_score, board_pst_sum(b));
        MoveList l;
        l.count = 0;
        list_moves(l, b);
        board_clone(before, b);
        for (Move m : moves_of(l)) {
            UndoInfo u;
            const std::uint64_t predicted = board_key_after(b, m);
            play_move(b, m, u);
            const bool derived_ok =
                b.key == board_compute_key(b) && b.key == predicted && b.pst_score == board_pst_sum(b);
            unplay_move(b, m, u);
            ASSERT_TRUE(derived_ok) << board_fen(b);
            ASSERT_TRUE(boards_identical(before, b)) << board_fen(b);
        }
        UndoInfo u;
        play_null_move(b, u);
        EXPECT_FALSE(position_repeats(b));
        unplay_null_move(b, u);
        ASSERT_TRUE(boards_identical(before, b));
    });
}

TEST(BoardProperties, GeneratorsAndTestsAgree) {
    int in_check = 0, checking_moves = 0;
    random_play(3, 80, 99, [&](Board& b) {
        MoveList all, caps, quiet, legal;
        all.count = 0;
        list_moves(all, b);
        list_captures(caps, b);
        list_quiet_moves(quiet, b);
        std::vector<Move> joined = moves_of(caps);
        for (Move m : moves_of(quiet)) joined.push_back(m);
        EXPECT_EQ(sorted(joined), sorted(moves_of(all))) << board_fen(b);
        // The capture generator finds its targets its own way, yet keeps the order of the full
        // generator: captures of equal score are searched in that order.
        std::vector<Move> captures_in_all;
        for (Move m : moves_of(all))
            if (move_is_capture(m, b)) captures_in_all.push_back(m);
        EXPECT_EQ(moves_of(caps), captures_in_all) << board_fen(b);

        // Every move code is playable exactly when a generator lists it.
        const std::set<Move> listed(all.moves.begin(), all.moves.begin() + all.count);
        const std::set<Move> listed_quiet(quiet.moves.begin(), quiet.moves.begin() + quiet.count);
        for (int code = 0; code < (1 << 14); ++code) {
            const Move m = static_cast<Move>(code);
            ASSERT_EQ(move_is_playable(m, b), listed.count(m) == 1) << board_fen(b) << " " << code;
            ASSERT_EQ(quiet_move_is_playable(m, b), listed_quiet.count(m) == 1) << board_fen(b) << " " << code;
        }

        // The legal list is exact, in check or not, and mate means no legal move.
        list_legal_moves(legal, b);
        EXPECT_EQ(sorted(moves_of(legal)), sorted(legal_by_playing(b))) << board_fen(b);
        EXPECT_EQ(board_is_mated(b), board_in_check(b) && legal.count == 0) << board_fen(b);

        // In check the pseudo-legal evasions hold every legal reply.
        AttackInfo info;
        collect_checkers(info, b);
        if (info.checker_count > 0) {
            ++in_check;
            MoveList ev;
            list_evasions(ev, b, info);
            const std::set<Move> pseudo(ev.moves.begin(), ev.moves.begin() + ev.count);
            for (Move m : moves_of(legal)) EXPECT_EQ(pseudo.count(m), 1u) << board_fen(b);
        }

        // Gives-check agrees with playing the move and looking.
        for (Move m : moves_of(legal)) {
            const bool said = move_gives_check(m, b);
            UndoInfo u;
            play_move(b, m, u);
            const bool seen = board_in_check(b);
            unplay_move(b, m, u);
            ASSERT_EQ(said, seen) << board_fen(b) << " " << m;
            checking_moves += seen;
        }
    });
    // The walk met positions in check and moves that check, or the parts above on them
    // checked nothing.
    EXPECT_GT(in_check, 10);
    EXPECT_GT(checking_moves, 100);
}
