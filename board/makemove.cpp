// Playing and taking back moves, null moves, and the repetition test.
#include "board/board.h"

namespace {

// The list (piece or pawn) that holds a piece of this code and colour.
inline int* list_of(Board& b, int code, int colour) {
    return (code & PAWN) ? b.pawn_list[colour].data() : b.piece_list[colour].data();
}
// Returned by reference so that play_move and unplay_move can change the stored size itself.
inline int& list_size_of(Board& b, int code, int colour) {
    return (code & PAWN) ? b.pawn_list_size[colour] : b.piece_list_size[colour];
}

// Occupancy is kept twice, by rank and by file. Both words must change together, or slider
// captures would be looked up on a wrong line.
inline void set_bits(Board& b, Square s) {
    b.rank_bits[square_rank(s)] |= square_rank_mask[s];
    b.file_bits[square_file(s)] |= square_file_mask[s];
}
inline void clear_bits(Board& b, Square s) {
    b.rank_bits[square_rank(s)] &= square_rank_clear[s];
    b.file_bits[square_file(s)] &= square_file_clear[s];
}

// Moves the piece on `from` to the empty point `to`, with its list entry and slot.
inline void relocate(Board& b, Square from, Square to) {
    const int code = b.squares[from];
    // The square, its list entry, list_index and the slot must agree afterwards. Occupancy bits,
    // key and score are left to the caller, and any piece on `to` must already be off its list, or
    // its entry would stay behind.
    const int index = b.list_index[from];
    list_of(b, code, piece_colour(code))[index] = to;
    b.list_index[to] = index;
    b.list_index[from] = -1;
    b.squares[to] = code;
    b.squares[from] = 0;
    const int slot = b.square_slot[from];
    b.square_slot[to] = slot;
    b.square_slot[from] = 0;
    if (slot != 0) b.slot_square[slot] = to;
}

}  // namespace

// What unplay_move and unplay_null_move restore as it was, whatever the move changed.
static inline void save_state(const Board& b, UndoInfo& u) {
    u.saved_side = b.side;
    u.saved_reversible_plies = b.reversible_plies;
    u.saved_last_capture_square = b.last_capture_square;
    u.saved_pst_score = b.pst_score;
    u.saved_key = b.key;
}

void play_move(Board& b, Move m, UndoInfo& u) {
    const Square f = move_from_square(m), t = move_to_square(m);
    const int p = b.squares[f];
    const int pi = piece_index_of[p];
    u.captured = false;
    save_state(b, u);

    // The key from before the move is pushed, so key_stack[history_size - k] is the position k
    // plies back.
    b.key_stack[b.history_size++] = b.key;
    b.side ^= 1;
    b.last_capture_square = 0;
    b.key ^= zobrist_side;
    ++b.reversible_plies;

    clear_bits(b, f);
    const int q = b.squares[t];
    if (q == 0) {
        // A capture skips this because the victim's bits on t stay valid for the mover.
        set_bits(b, t);
    } else {
        const int qc = piece_colour(q);
        const int qi = piece_index_of[q];
        u.captured = true;
        u.capture_square = t;
        u.captured_piece = q;
        u.captured_list_index = b.list_index[t];
        u.captured_slot = b.square_slot[t];
        if (u.captured_slot != 0) b.slot_square[u.captured_slot] = 0;
        b.square_slot[t] = 0;
        b.squares[t] = 0;
        int* list = list_of(b, q, qc);
        int& size = list_size_of(b, q, qc);
        // Closes the gap without changing the order and carries the ending 0 along. With {a, b, c,
        // 0} and index 1, i = 1 takes c, i = 2 takes the 0, and size then falls to 2. The 0 is no
        // square, so it gets no list_index.
        for (int i = u.captured_list_index; i < size; ++i) {
            list[i] = list[i + 1];
            if (list[i] != 0) b.list_index[list[i]] = i;
        }
        --size;
        b.list_index[t] = -1;
        --b.piece_count[qi];
        b.pst_score -= board_square_values[qi][square_to_90[t]];
        b.key ^= zobrist_piece(qi, square_to_90[t]);
        b.last_capture_square = t;
        b.reversible_plies = 0;
    }
    relocate(b, f, t);
    b.pst_score += board_square_values[pi][square_to_90[t]] - board_square_values[pi][square_to_90[f]];
    b.key ^= zobrist_piece(pi, square_to_90[f]) ^ zobrist_piece(pi, square_to_90[t]);
}

void unplay_move(Board& b, Move m, const UndoInfo& u) {
    const Square f = move_from_square(m), t = move_to_square(m);
    // The mover must leave t first: relocate clears t's square, index and slot, which the captured
    // piece then gets back.
    relocate(b, t, f);
    set_bits(b, f);
    if (!u.captured) {
        clear_bits(b, t);
    } else {
        const int q = u.captured_piece;
        const int qc = piece_colour(q);
        b.squares[t] = q;
        int* list = list_of(b, q, qc);
        int& size = list_size_of(b, q, qc);
        // Reopens the gap from the end, so that no entry is overwritten before it is copied. {a,
        // c, 0} with index 1 becomes {a, t, c, 0}, the order play_move found.
        for (int i = size; i > u.captured_list_index; --i) {
            list[i] = list[i - 1];
            b.list_index[list[i]] = i;
        }
        list[++size] = 0;
        list[u.captured_list_index] = t;
        b.list_index[t] = u.captured_list_index;
        ++b.piece_count[piece_index_of[q]];
        b.square_slot[t] = u.captured_slot;
        if (u.captured_slot != 0) b.slot_square[u.captured_slot] = t;
    }
    b.side = u.saved_side;
    b.reversible_plies = u.saved_reversible_plies;
    b.last_capture_square = u.saved_last_capture_square;
    b.pst_score = u.saved_pst_score;
    b.key = u.saved_key;
    --b.history_size;
}

void play_null_move(Board& b, UndoInfo& u) {
    u.captured = false;
    save_state(b, u);
    b.key_stack[b.history_size++] = b.key;
    b.side ^= 1;
    b.key ^= zobrist_side;
    // Zero keeps position_repeats from looking back past the null move.
    b.reversible_plies = 0;
    b.last_capture_square = 0;
}

void unplay_null_move(Board& b, const UndoInfo& u) {
    // pst_score needs no restoring, as a null move moves no piece.
    b.side = u.saved_side;
    b.reversible_plies = u.saved_reversible_plies;
    b.last_capture_square = u.saved_last_capture_square;
    b.key = u.saved_key;
    --b.history_size;
}

bool position_repeats(const Board& b) {
    const int r = b.reversible_plies, h = b.history_size;
    // Starts at 4 because each side needs two plies to go out and come back, and steps by 2 so
    // that the same side is to move. With r = 6 it tests 4 and 6 plies back.
    for (int k = 4; k <= r && k <= h; k += 2)
        if (b.key_stack[h - k] == b.key) return true;
    return false;
}
