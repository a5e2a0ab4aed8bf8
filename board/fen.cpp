// Reading a FEN text into a Board and deriving every other field from the squares.
#include <cstring>

#include "board/moves.h"
#include "platform/diag.h"

namespace {

// The position of a letter is the piece index, so this order must match slot_range and
// piece_code_of_index. The two colours of a kind sit next to each other.
constexpr const char* PIECE_LETTERS = "PpBbAaNnCcRrKk";

// First and last slot of each piece index; slots of one kind and colour step by 2.
struct SlotRange {
    int first, last;
};
// For example, {24, 32} gives slots 24, 26, 28, 30 and 32, enough for five pawns; the other colour
// takes the odd slots in between.
constexpr std::array<SlotRange, PIECE_INDEX_COUNT> slot_range = {{
    {24, 32}, {25, 33}, {8, 10}, {9, 11}, {4, 6}, {5, 7}, {12, 14},
    {13, 15}, {20, 22}, {21, 23}, {16, 18}, {17, 19}, {2, 2}, {3, 3},
}};

[[noreturn]] void bad_fen(int pos) { fatal_message("board_from_fen(): bad FEN (pos=%d)\n", pos); }
[[noreturn]] void illegal_position() { fatal_message("board_init_list(): illegal position\n"); }

}  // namespace

void board_clear(Board& b) {
    // Everything starts as border and the 90 real points are then opened, so a scan that leaves
    // the board meets a non-zero value and stops.
    b.squares.fill(EDGE);
    b.square_slot.fill(EDGE);
    for (int i = 0; i < 90; ++i) {
        b.squares[square_from_90[i]] = 0;
        b.square_slot[square_from_90[i]] = 0;
    }
    b.slot_square.fill(0);
    // No side yet: a caller must set one before init_list(), which uses it as an array index.
    b.side = -1;
    b.reversible_plies = 0;
}

int piece_from_char(char c) {
    // strchr also finds the terminating zero, which would give an index past the last letter.
    if (c == 0) return 0;
    const char* p = std::strchr(PIECE_LETTERS, c);
    return p == nullptr ? 0 : piece_code_of_index[p - PIECE_LETTERS];
}

void board_assign_slot(Board& b, int code, Square s) {
    if (!piece_is_valid(code) || code == 0) return;
    const SlotRange r = slot_range[piece_index_of[code]];
    // Takes the first free slot. If all slots of the kind are in use, the loop ends without
    // assigning one and nothing is reported.
    for (int slot = r.first; slot <= r.last; slot += 2) {
        if (b.slot_square[slot] == 0) {
            b.slot_square[slot] = s;
            b.square_slot[s] = slot;
            return;
        }
    }
}

namespace {

// Every field but the squares and the side, derived from them; false for a position
// the board cannot hold.
bool init_list(Board& b) {
    b.list_index.fill(-1);
    b.piece_count.fill(0);
    // Zero marks a free slot, so old entries must go before slots are handed out.
    b.slot_square.fill(0);
    for (int i = 0; i < 90; ++i) {
        const Square s = square_from_90[i];
        b.square_slot[s] = 0;
        const int code = b.squares[s];
        if (code == 0) continue;
        if (!piece_is_valid(code)) return false;
        board_assign_slot(b, code, s);
    }

    b.rank_bits.fill(0);
    b.file_bits.fill(0);
    for (int i = 0; i < 90; ++i) {
        const Square s = square_from_90[i];
        if (b.squares[s] == 0) continue;
        // Each occupied point is recorded twice, once in its rank and once in its file, so both
        // sets must change together with the squares.
        b.rank_bits[square_rank(s)] |= square_rank_mask[s];
        b.file_bits[square_file(s)] |= square_file_mask[s];
    }

    for (int c = 0; c < 2; ++c) {
        auto& list = b.piece_list[c];
        int n = 0;
        for (int i = 0; i < 90; ++i) {
            const Square s = square_from_90[i];
            const int code = b.squares[s];
            if (code == 0 || piece_colour(code) != c || (code & PAWN)) continue;
            // Tested before writing; index 16 is kept for the terminating zero.
            if (n == 16) return false;
            b.list_index[s] = n;
            list[n++] = s;
            ++b.piece_count[piece_index_of[code]];
        }
        // Exactly one king per side. Later code reads entry 0 of the list as the king without
        // checking.
        if (b.piece_count[W_KING + c] != 1) return false;
        list[n] = 0;
        b.piece_list_size[c] = n;
        // Stable insertion sort by descending type index: king first.
        for (int i = 1; i < n; ++i) {
            const Square s = list[i];
            const int t = piece_type_index_of[b.squares[s]];
            int j = i;
            // The strict comparison keeps pieces of equal type in board order, and each shifted
            // piece has its list_index updated along with it.
            for (; j > 0 && piece_type_index_of[b.squares[list[j - 1]]] < t; --j) {
                list[j] = list[j - 1];
                b.list_index[list[j]] = j;
            }
            list[j] = s;
            b.list_index[s] = j;
        }

        auto& pawns = b.pawn_list[c];
        int p = 0;
        for (int i = 0; i < 90; ++i) {
            const Square s = square_from_90[i];
            const int code = b.squares[s];
            if (code != pawn_code[c]) continue;
            if (p == 5) return false;
            // For a pawn, list_index refers to the pawn list, not to the piece list.
            b.list_index[s] = p;
            pawns[p++] = s;
            ++b.piece_count[piece_index_of[code]];
        }
        pawns[p] = 0;
        b.pawn_list_size[c] = p;
        // Each list may pass its own limit and still be too long together: 12 pieces and 5 pawns
        // make 17.
        if (n + p > 16) return false;
    }

    b.last_capture_square = 0;
    b.pst_score = board_pst_sum(b);
    // Reads reversible_plies, so that field must be set before this function runs, like the
    // squares and the side.
    b.history_size = b.reversible_plies;
    b.key = board_compute_key(b);
    b.move_stack[0] = 0;
    // The side to move must not be able to take the enemy king at once. This comes last because
    // the king is looked up in the lists built above.
    if (square_attacked(b, b.piece_list[1 - b.side][0], b.side)) return false;
    return true;
}

}  // namespace

void board_init_list(Board& b) {
    if (!init_list(b)) illegal_position();
}

// Returns errors to the caller instead of ending the program. After an error the board is only
// partly set up and must not be used.
FenResult board_setup_fen(Board& b, const char* fen) {
    board_clear(b);
    int pos = 0;
    for (int rank = 9; rank >= 0; --rank) {
        int file = 0;
        while (file < 9) {
            const char c = fen[pos];
            if (c >= '1' && c <= '9') {
                const int n = c - '0';
                // With file = 7 a '3' would reach 10, past the nine files.
                if (file + n > 9) return FenResult{FenError::BAD_TEXT, pos};
                file += n;
            } else {
                // The end of the text also yields 0, so a short text is refused here before
                // anything behind it is read. The digit '0' is refused the same way.
                const int code = piece_from_char(c);
                if (code == 0) return FenResult{FenError::BAD_TEXT, pos};
                b.squares[square_of(file, rank)] = code;
                ++file;
            }
            ++pos;
        }
        if (rank > 0) {
            if (fen[pos] != '/') return FenResult{FenError::BAD_TEXT, pos};
            ++pos;
        }
    }
    if (fen[pos] != ' ') return FenResult{FenError::BAD_TEXT, pos};
    if (fen[pos + 1] == 'w') {
        b.side = WHITE;
    } else if (fen[pos + 1] == 'b') {
        b.side = BLACK;
    } else {
        return FenResult{FenError::BAD_TEXT, pos + 1};
    }
    // Nothing after the side letter is read, so counters in the text have no effect.
    b.reversible_plies = 0;
    if (!init_list(b)) return FenResult{FenError::ILLEGAL_POSITION, pos};
    return FenResult{FenError::NONE, pos};
}

void board_from_fen(Board& b, const char* fen) {
    const FenResult r = board_setup_fen(b, fen);
    if (r.error == FenError::BAD_TEXT) bad_fen(r.pos);
    if (r.error == FenError::ILLEGAL_POSITION) illegal_position();
}

// The reverse of piece_from_char(), for the code of a real piece; board_to_fen() handles empty
// points itself.
char piece_letter(int code) { return PIECE_LETTERS[piece_index_of[code]]; }

std::string board_to_fen(const Board& b, int quiet_plies, int move_number) {
    std::string fen;
    for (int rank = 9; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 9; ++file) {
            const int code = b.squares[square_of(file, rank)];
            if (code == 0) {
                ++empty;
                continue;
            }
            // A run of empty points is written when a piece ends it, or after the last file.
            // Pieces on files 0 and 4 alone give a letter, 3, a letter, 4. A run is at most 9, so
            // one digit is enough.
            if (empty > 0) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += piece_letter(code);
        }
        if (empty > 0) fen += static_cast<char>('0' + empty);
        if (rank > 0) fen += '/';
    }
    fen += b.side == WHITE ? " w - - " : " b - - ";
    // Both counters come from the caller, not from the board.
    return fen + std::to_string(quiet_plies) + " " + std::to_string(move_number);
}
