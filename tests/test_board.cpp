// Board record, set-up from FEN, hash keys and the start-up tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/moves.h"
#include "board_fixtures.h"
#include "shell/notation.h"

namespace {

Square sq(const char* name) { return square_parse(name); }

Board& setup(const char* fen) {
    static Board b;
    board_from_fen(b, fen);
    return b;
}

// Every piece on the board stands in its colour's list at its recorded place, and the
// lists hold nothing else: the board holds the pieces its points show.
void expect_lists_match_points(const Board& b, const char* fen) {
    int on_points = 0;
    for (int rank = 0; rank < 10; ++rank) {
        for (int file = 0; file < 9; ++file) {
            const Square s = square_of(file, rank);
            const int code = b.squares[s];
            if (code == 0) continue;
            ++on_points;
            const int c = piece_colour(code);
            const int i = b.list_index[s];
            ASSERT_GE(i, 0) << fen << " " << file << rank;
            const Square listed = (code & PAWN) != 0 ? b.pawn_list[c][i] : b.piece_list[c][i];
            EXPECT_EQ(listed, s) << fen << " " << file << rank;
        }
    }
    const int listed = b.piece_list_size[WHITE] + b.piece_list_size[BLACK] + b.pawn_list_size[WHITE] +
                       b.pawn_list_size[BLACK];
    EXPECT_EQ(listed, on_points) << fen;
    int counted = 0;
    for (int n : b.piece_count) counted += n;
    EXPECT_EQ(counted, on_points) << fen;
}

}  // namespace

TEST(BoardTables, PointNumberingRoundTrips) {
    for (int s = 0; s < 256; ++s) {
        const bool playable = (s >> 4) >= 3 && (s >> 4) <= 12 && (s & 15) >= 3 && (s & 15) <= 11;
        if (!playable) {
            EXPECT_EQ(square_to_90[s], 90) << s;
        } else {
            EXPECT_EQ(square_from_90[square_to_90[s]], s);
        }
    }
    for (int i = 90; i < 128; ++i) EXPECT_EQ(square_from_90[i], 0);
}

TEST(BoardTables, DeltaTablesHoldTheirPieces) {
    EXPECT_EQ(delta_attackers[16], PAWN | CANNON | ROOK | KING);
    EXPECT_EQ(delta_attackers[32], CANNON | ROOK);
    EXPECT_EQ(delta_attackers[33], KNIGHT);
    EXPECT_EQ(delta_attackers[34], BISHOP);
    EXPECT_EQ(delta_attackers[17], ADVISOR);
    EXPECT_EQ(delta_attackers[10], 0);
    EXPECT_EQ(delta_line_step[144], 16);
    EXPECT_EQ(delta_line_step[8], 1);
    EXPECT_EQ(delta_line_step[160], 0);
    // Every difference of two mailbox points stays inside the tables.
    EXPECT_EQ(delta_attackers[255], 0);
    EXPECT_EQ(delta_attackers[-255], 0);
}

TEST(BoardSetup, StartPosition) {
    const Board& b = setup(START_FEN);
    EXPECT_EQ(b.side, WHITE);
    EXPECT_EQ(b.history_size, 0);
    EXPECT_EQ(b.reversible_plies, 0);
    EXPECT_EQ(b.last_capture_square, 0);
    const std::array<int, 10> ranks = {511, 0, (1 << 7) | (1 << 1), 0b101010101, 0, 0, 0b101010101, (1 << 7) | (1 << 1), 0, 511};
    EXPECT_EQ(b.rank_bits, ranks);
    const char* pieces[] = {"e0", "a0", "i0", "b2", "h2", "b0", "h0", "d0", "f0", "c0", "g0"};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(b.piece_list[WHITE][i], sq(pieces[i])) << i;
    EXPECT_EQ(b.piece_list[WHITE][11], 0);
    const char* pawns[] = {"a3", "c3", "e3", "g3", "i3"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.pawn_list[WHITE][i], sq(pawns[i]));
    EXPECT_EQ(b.pawn_list[WHITE][5], 0);
    EXPECT_EQ(b.slot_square[2], sq("e0"));
    EXPECT_EQ(b.slot_square[3], sq("e9"));
    EXPECT_EQ(b.slot_square[16], sq("a0"));
    EXPECT_EQ(b.slot_square[18], sq("i0"));
}

TEST(BoardSetup, ExtraPiecesGetNoSlot) {
    const Board& b = setup("5k3/9/9/9/9/9/9/9/R3R4/R2K5 w - - 0 1");
    EXPECT_EQ(b.square_slot[sq("a0")], 16);
    EXPECT_EQ(b.square_slot[sq("a1")], 18);
    EXPECT_EQ(b.square_slot[sq("e1")], 0);
    EXPECT_EQ(b.piece_count[W_ROOK], 3);
}

TEST(BoardSetup, AcceptsOddButPossiblePlacements) {
    const char* fens[] = {
        "4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1",              // kings facing
        "9/9/9/9/3k5/4K4/9/9/9/9 b - - 0 1",              // kings outside their palaces
        "3k5/9/9/9/9/9/9/9/PPPPP4/4K4 w - - 0 1",         // five pawns, behind their start rank
        "3k5/3P5/9/9/9/9/9/9/9/4K4 b - - 0 1",            // a pawn giving check, Black to move
    };
    static Board b;
    for (const char* fen : fens) {
        // Set up without ending the process, and the board holds what the FEN says.
        ASSERT_EQ(board_setup_fen(b, fen).error, FenError::NONE) << fen;
        EXPECT_EQ(board_to_fen(b), fen);
        expect_lists_match_points(b, fen);
    }
    // The pawn checks the king beside it; the side to move may be in check.
    EXPECT_TRUE(board_in_check(b));
}

struct BadFen {
    const char* fen;
    const char* message;
};

TEST(BoardSetupDeathTest, RejectsBadTextAndIllegalPositions) {
    const BadFen cases[] = {
        {"9/9/9/9/9/9/9/9/9/9 w", "board_init_list\\(\\): illegal position\n"},
        {"rnbakabnr1/9", "board_from_fen\\(\\): bad FEN \\(pos=9\\)\n"},
        {"rnbakabn/9", "board_from_fen\\(\\): bad FEN \\(pos=8\\)\n"},
        {"rnbak5/9", "board_from_fen\\(\\): bad FEN \\(pos=5\\)\n"},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR x", "bad FEN \\(pos=60\\)\n"},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR", "bad FEN \\(pos=59\\)\n"},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNRw", "bad FEN \\(pos=59\\)\n"},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABN0 w", "bad FEN \\(pos=58\\)\n"},
        {"4k4/9/9/9/9/9/9/9/PPPPPP3/4K4 w", "illegal position\n"},                // six pawns
        {"4k4/9/9/9/9/9/9/9/9/9 w", "illegal position\n"},                        // one king
        {"4k4/9/9/9/4R4/9/9/9/9/3K5 w", "illegal position\n"},                    // side to move gives check
        {"RRRRRRRRR/RRRRRRR2/4k4/9/9/9/9/9/9/4K4 b", "illegal position\n"},       // 17 pieces
    };
    for (const BadFen& c : cases) {
        EXPECT_EXIT(setup(c.fen), testing::ExitedWithCode(1), c.message) << c.fen;
    }
    // The same check with Black to move is legal: Black is in check and must answer it.
    const Board& b = setup("4k4/9/9/9/4R4/9/9/9/9/3K5 b");
    EXPECT_EQ(board_to_fen(b), "4k4/9/9/9/4R4/9/9/9/9/3K5 b - - 0 1");
    expect_lists_match_points(b, "4k4/9/9/9/4R4/9/9/9/9/3K5 b");
    EXPECT_TRUE(board_in_check(b));
}

// The same cases without ending the process: what a front end that may send a bad FEN
// gets told, and a good FEN after them still sets the board up.
TEST(BoardSetup, SaysWhatIsWrongWithoutEnding) {
    struct Case {
        const char* fen;
        FenError error;
        int pos;
    };
    const Case cases[] = {
        {"9/9/9/9/9/9/9/9/9/9 w", FenError::ILLEGAL_POSITION, -1},
        {"rnbakabnr1/9", FenError::BAD_TEXT, 9},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR x", FenError::BAD_TEXT, 60},
        {"4k4/9/9/9/4R4/9/9/9/9/3K5 w", FenError::ILLEGAL_POSITION, -1},
        {START_FEN, FenError::NONE, -1},
    };
    static Board b;
    for (const Case& c : cases) {
        const FenResult r = board_setup_fen(b, c.fen);
        EXPECT_EQ(r.error, c.error) << c.fen;
        if (c.pos >= 0) {
            EXPECT_EQ(r.pos, c.pos) << c.fen;
        }
    }
    EXPECT_EQ(b.key, board_compute_key(b));
    EXPECT_EQ(b.piece_list_size[WHITE], 11);
}

TEST(BoardKeys, SideAndMoveOrder) {
    Board& b = setup(START_FEN);
    const std::uint64_t white = b.key;
    Board& black = setup("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b");
    EXPECT_EQ(white ^ black.key, zobrist_side);

    // Two move orders reaching one placement give one key.
    auto play_all = [](Board& x, std::initializer_list<const char*> moves) {
        UndoInfo u;
        for (const char* m : moves) play_move(x, move_parse(m), u);
        return x.key;
    };
    static Board a, c;
    board_from_fen(a, START_FEN);
    board_from_fen(c, START_FEN);
    EXPECT_EQ(play_all(a, {"h2e2", "h9g7", "b0c2"}), play_all(c, {"b0c2", "h9g7", "h2e2"}));
}

// The board sums its table of piece-square values, whatever values it holds, at set-up
// and move by move; setting a position up leaves the table as it was: filling it is
// the evaluation's business (eval_prepare).
TEST(BoardSquareValues, SumsTheTableAndSetUpLeavesItAsItWas) {
    const ArbitrarySquareValues values(20240901);
    const auto table = board_square_values;
    std::mt19937 rng(5);
    for (const char* fen : varied_fens) {
        SCOPED_TRACE(fen);
        Board& b = setup(fen);
        EXPECT_TRUE(board_square_values == table) << "set-up changed the table";
        EXPECT_EQ(b.pst_score, square_value_sum(b));
        EXPECT_EQ(board_pst_sum(b), square_value_sum(b));
        for (int ply = 0; ply < 60; ++ply) {
            MoveList list;
            list_legal_moves(list, b);
            if (list.count == 0) break;
            const Move m = list.moves[rng() % list.count];
            const int before = b.pst_score;
            UndoInfo u;
            play_move(b, m, u);
            ASSERT_EQ(b.pst_score, square_value_sum(b)) << board_fen(b);
            unplay_move(b, m, u);
            ASSERT_EQ(b.pst_score, before);
            play_move(b, m, u);
        }
    }
}

// Setting a position up writes nothing but the board: boards set up on several threads
// at once are those set up on one (the match tool starts its games so; named Threads*
// so that the ThreadSanitizer run includes it).
TEST(ThreadsBoard, SetUpOnSeveralThreadsAtOnce) {
    const ArbitrarySquareValues values(77);
    std::vector<std::string> fens;
    for (const char* fen : varied_fens) {
        fens.emplace_back(fen);
        fens.push_back(mirror_fen(fen));
    }
    std::vector<std::unique_ptr<Board>> expected;
    for (const std::string& fen : fens) {
        expected.push_back(std::make_unique<Board>());
        board_from_fen(*expected.back(), fen.c_str());
    }
    std::vector<int> mismatches(4, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 100; ++round) {
                    const std::size_t k = (round * (t + 1) + t) % fens.size();
                    auto b = std::make_unique<Board>();  // zeroed, as expected's are past their lists' ends
                    if (board_setup_fen(*b, fens[k].c_str()).error != FenError::NONE ||
                        !boards_identical(*b, *expected[k]))
                        ++mismatches[t];
                }
            });
        }
    }
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
