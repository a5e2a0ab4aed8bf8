// Shared helpers for the board tests: FEN output, the mirrored position,
// field-by-field comparison, and random legal play.
#pragma once

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

#include "board/moves.h"

// Placement and side to move.
inline std::string board_fen(const Board& b) {
    const std::string fen = board_to_fen(b);
    return fen.substr(0, fen.find(" - "));
}

// The FEN of the mirrored position: colours exchanged, the board turned by 180
// degrees, the other side to move. Reads the placement and the side of any FEN
// (board_to_fen's or one written by hand); the counters are not kept.
inline std::string mirror_fen(const std::string& fen) {
    const std::size_t blank = fen.find(' ');
    std::string expanded;  // one character per point, '1' for an empty one
    for (char ch : fen.substr(0, blank)) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (std::isdigit(u)) expanded.append(static_cast<std::size_t>(ch - '0'), '1');
        else if (ch == '/') expanded += '/';
        else expanded += static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    // Reversing the whole text turns the board: the last rank first, each rank from file i.
    std::reverse(expanded.begin(), expanded.end());
    std::string out;
    int empty = 0;
    for (char ch : expanded) {
        if (ch == '1') {
            ++empty;
            continue;
        }
        if (empty != 0) out += static_cast<char>('0' + empty);
        empty = 0;
        out += ch;
    }
    if (empty != 0) out += static_cast<char>('0' + empty);
    const bool white = blank == std::string::npos || fen[blank + 1] == 'w';
    return out + (white ? " b" : " w") + " - - 0 1";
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

// Plays random legal moves from each varied position and calls visit(board)
// before every move; the board is restored move by move afterwards.
template <typename Visit>
void random_play(int games_per_fen, int max_plies, unsigned seed, Visit&& visit) {
    std::mt19937 rng(seed);
    static Board b;
    for (const char* fen : varied_fens) {
        for (int g = 0; g < games_per_fen; ++g) {
            board_from_fen(b, fen);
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
