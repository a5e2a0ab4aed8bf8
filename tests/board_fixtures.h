// Shared helpers for the board tests: FEN output, the mirrored position,
// field-by-field comparison, random legal play, the legality of a move text,
// and positions and move lists that the shell tests share.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "shell/notation.h"

// Placement and side to move.
inline std::string board_fen(const Board& b) {
    const std::string fen = board_to_fen(b);
    return fen.substr(0, fen.find(" - "));
}

// The mirrored position: colours exchanged, the board turned half a circle (rank r,
// file f to 9-r, 8-f), the other side to move; the counters stay. The placement read
// backwards is the turned board, since runs of empty points turn with it.
inline std::string mirror_fen(const std::string& fen) {
    const std::size_t blank = fen.find(' ');
    std::string placement = fen.substr(0, blank);
    std::reverse(placement.begin(), placement.end());
    for (char& c : placement)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c))
                                                                         : std::toupper(static_cast<unsigned char>(c)));
    if (blank == std::string::npos) return placement;
    std::string rest = fen.substr(blank);
    if (rest.size() > 1) rest[1] = rest[1] == 'b' ? 'w' : 'b';
    return placement + rest;
}

// Every field that a move and its take-back must restore.
inline bool boards_identical(const Board& a, const Board& b) {
    return a.squares == b.squares && a.list_index == b.list_index && a.piece_list == b.piece_list &&
           a.piece_list_size == b.piece_list_size && a.pawn_list == b.pawn_list &&
           a.pawn_list_size == b.pawn_list_size && a.piece_count == b.piece_count && a.side == b.side &&
           a.reversible_plies == b.reversible_plies && a.history_size == b.history_size &&
           a.last_capture_square == b.last_capture_square && a.pst_score == b.pst_score && a.key == b.key &&
           a.slot_square == b.slot_square && a.square_slot == b.square_slot && a.rank_bits == b.rank_bits &&
           a.file_bits == b.file_bits;
}

// Positions from which random play starts: the opening and a few middle games and endings.
inline const char* const varied_fens[] = {
    START_FEN,
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3",
    "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20",
    "3ak1bn1/1r7/1C1a4b/4p1p1p/r1pc5/9/2P1P1P1P/B4R3/5R3/1N1AKABN1 w - - 0 1",
    "1n1akab2/9/4b1n2/3P2p1R/2p6/2P6/1C2c1P2/4r4/4K4/5ABN1 w - - 0 1",
    "3ak4/4a4/4b4/2c6/9/9/9/4C4/4R4/3AK4 w - - 0 1",
    "9/3k5/b1C2a3/6p1p/9/2p1R4/9/9/2N6/4Krc1r w - - 0 1",
};

// Plays random legal moves from each varied position, its evaluation readied
// (eval_prepare) as a "position" command readies it, and calls visit(board) before
// every move; the board is restored move by move afterwards.
template <typename Visit>
void random_play(int games_per_fen, int max_plies, unsigned seed, Visit&& visit) {
    std::mt19937 rng(seed);
    static Board b;
    for (const char* fen : varied_fens) {
        for (int g = 0; g < games_per_fen; ++g) {
            board_from_fen(b, fen);
            eval_prepare(b);
            for (int ply = 0; ply < max_plies; ++ply) {
                visit(b);
                MoveList list;
                list_legal_moves(list, b);
                if (list.count == 0) break;
                UndoInfo u;
                play_move(b, list.moves[rng() % list.count], u);
            }
        }
    }
}

// For its lifetime, board_square_values holds arbitrary values (seeded), in place of
// the evaluation's; what was there before comes back at its end.
struct ArbitrarySquareValues {
    const std::array<std::array<std::int16_t, 256>, PIECE_INDEX_COUNT> saved = board_square_values;
    explicit ArbitrarySquareValues(unsigned seed) {
        std::mt19937 rng(seed);
        for (auto& row : board_square_values)
            for (std::int16_t& v : row) v = static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000);
    }
    ~ArbitrarySquareValues() { board_square_values = saved; }
    ArbitrarySquareValues(const ArbitrarySquareValues&) = delete;
    ArbitrarySquareValues& operator=(const ArbitrarySquareValues&) = delete;
};

// The sum of board_square_values over the pieces, point by point (not through the
// board's piece lists).
inline int square_value_sum(const Board& b) {
    int sum = 0;
    for (int s = 0; s < 90; ++s) {
        const int code = b.squares[square_from_90[s]];
        if (code != 0) sum += board_square_values[piece_index_of[code]][s];
    }
    return sum;
}

// Whether the move text is a legal move of the position.
inline bool is_legal(Board& b, const std::string& text) {
    const Move m = move_parse(text.c_str());
    MoveList legal;
    list_legal_moves(legal, b);
    for (int i = 0; i < legal.count; ++i)
        if (legal.moves[i] == m) return true;
    return false;
}

// The start position after h2e2, and after h2e2 h9g7.
inline constexpr const char* AFTER_H2E2 = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 0 1";
inline constexpr const char* AFTER_H2E2_H9G7 = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 0 1";
// Knights out and back: four plies that return to the start position.
inline constexpr const char* KNIGHT_SHUFFLE[4] = {"h0g2", "h9g7", "g2h0", "g7h9"};

inline std::string shuffle_moves(int plies) {
    std::string s;
    for (int i = 0; i < plies; ++i) {
        if (i > 0) s += ' ';
        s += KNIGHT_SHUFFLE[i % 4];
    }
    return s;
}
