// Pseudo-legal move generation and move-list utilities.
#include "board/moves.h"

namespace {

enum GenMode { GEN_ALL, GEN_CAPTURES, GEN_QUIET };

constexpr std::array<int, 4> rook_steps = {-16, -1, 1, 16};
constexpr std::array<int, 4> advisor_steps = {-17, -15, 15, 17};

template <GenMode Mode>
struct Generator {
    MoveList& list;
    const Board& b;
    int enemy;  // colour bit of the side not to move

    // A king is never captured: a position where it could be is not one legal play reaches.
    bool capturable(int code) const { return (code & (enemy | KING)) == enemy; }

    void add(Square f, Square t) { list.moves[list.count++] = make_move(f, t); }

    void try_add(Square f, Square t) {
        const int code = b.squares[t];
        if (Mode != GEN_CAPTURES && code == 0) add(f, t);
        if (Mode != GEN_QUIET && capturable(code)) add(f, t);
    }

    // A rook captures the nearest piece on a line, a cannon the one beyond it.
    void capture_on_line(Square f, const LineTargets& line, int side, int step, bool cannon) {
        const int k = cannon ? line.second[side] : line.first[side];
        if (k != 0 && capturable(b.squares[f + k * step])) add(f, f + k * step);
    }

    void slider(Square f, bool cannon) {
        if (Mode == GEN_CAPTURES) {
            // Found through the occupancy of the piece's rank and file, in the order of rook_steps.
            const int file = square_file(f), rank = square_rank(f);
            const LineTargets& vertical = file_targets[rank][b.file_bits[file]];
            const LineTargets& horizontal = rank_targets[file][b.rank_bits[rank]];
            capture_on_line(f, vertical, LOW_SIDE, -16, cannon);
            capture_on_line(f, horizontal, LOW_SIDE, -1, cannon);
            capture_on_line(f, horizontal, HIGH_SIDE, 1, cannon);
            capture_on_line(f, vertical, HIGH_SIDE, 16, cannon);
            return;
        }
        for (int step : rook_steps) {
            Square t = f + step;
            for (; b.squares[t] == 0; t += step)
                if (Mode != GEN_CAPTURES) add(f, t);
            if (cannon) {
                if (b.squares[t] == EDGE) continue;
                for (t += step; b.squares[t] == 0; t += step) {}
            }
            if (Mode != GEN_QUIET && capturable(b.squares[t])) add(f, t);
        }
    }

    void run() {
        const int side = b.side;
        const auto& pieces = b.piece_list[side];
        const Square k = pieces[0];
        for (int i = 0; king_destinations[k][i] != 0; ++i) try_add(k, king_destinations[k][i]);
        for (int i = 1; pieces[i] != 0; ++i) {
            const Square f = pieces[i];
            const int code = b.squares[f];
            if (code & ROOK) {
                slider(f, false);
            } else if (code & CANNON) {
                slider(f, true);
            } else if (code & KNIGHT) {
                for (int j = 0; j < 8; ++j) {
                    const Square t = knight_destinations[f][j];
                    if (Mode == GEN_CAPTURES && !capturable(b.squares[t])) continue;  // the cheaper test first
                    if (b.squares[f + knight_leg_of_delta[t - f]] == 0) try_add(f, t);
                }
            } else if (code & ADVISOR) {
                // From the palace centre four diagonal steps, from a corner the step to the centre.
                for (int step : advisor_steps)
                    if (advisor_point[f + step]) try_add(f, f + step);
            } else {
                for (int j = 0; elephant_destinations[f][j] != 0; ++j) {
                    const Square t = elephant_destinations[f][j];
                    if (Mode == GEN_CAPTURES && !capturable(b.squares[t])) continue;
                    if (b.squares[f + knight_leg_of_delta[t - f]] == 0) try_add(f, t);
                }
            }
        }
        const auto& pawns = b.pawn_list[side];
        for (int i = 0; pawns[i] != 0; ++i) {
            const Square f = pawns[i];
            try_add(f, f + forward_step[side]);
            if (!own_half[side][f]) {
                try_add(f, f + 1);
                try_add(f, f - 1);
            }
        }
    }
};

template <GenMode Mode>
void generate(MoveList& list, const Board& b) {
    Generator<Mode>{list, b, colour_bit[1 - b.side]}.run();
}

}  // namespace

void list_moves(MoveList& list, const Board& b) { generate<GEN_ALL>(list, b); }

void list_captures(MoveList& list, const Board& b) {
    list.count = 0;
    generate<GEN_CAPTURES>(list, b);
}

void list_quiet_moves(MoveList& list, const Board& b) {
    list.count = 0;
    generate<GEN_QUIET>(list, b);
}

static bool leaves_king_safe(Move m, const Board& b) { return move_leaves_king_safe(m, b); }

// Kings facing each other on an open file with a side to move: set-up accepts
// this, play never reaches it. The mover is then in check from the other king,
// which the checker and king-safety tests do not see, so every move is judged
// by playing it: only one that ends the facing is legal.
static bool kings_face(const Board& b) {
    const Square k = b.piece_list[WHITE][0], other = b.piece_list[BLACK][0];
    return square_file(k) == square_file(other) && path_is_clear(b, k, other);
}

void list_legal_moves(MoveList& list, Board& b) {
    AttackInfo info;
    collect_checkers(info, b);
    if (info.checker_count > 0) {
        list_legal_evasions(list, b, info);
    } else {
        list.count = 0;
        list_moves(list, b);
        move_list_filter(list, b, leaves_king_safe, true);
    }
    if (!kings_face(b)) return;
    int n = 0;
    for (int i = 0; i < list.count; ++i) {
        if (!move_is_legal_exact(list.moves[i], b)) continue;
        list.moves[n] = list.moves[i];
        list.scores[n] = list.scores[i];
        ++n;
    }
    list.count = n;
}

void move_list_filter(MoveList& list, const Board& b, MoveTest test, bool wanted) {
    int n = 0;
    for (int i = 0; i < list.count; ++i) {
        if (test(list.moves[i], b) != wanted) continue;
        list.moves[n] = list.moves[i];
        list.scores[n] = list.scores[i];
        ++n;
    }
    list.count = n;
}

void move_list_sort(MoveList& list) {
    if (list.count < MAX_MOVES) list.scores[list.count] = -32768;
    for (int i = list.count - 2; i >= 0; --i) {
        const Move m = list.moves[i];
        const std::int16_t s = list.scores[i];
        int j = i;
        for (; j + 1 < list.count && list.scores[j + 1] > s; ++j) {
            list.moves[j] = list.moves[j + 1];
            list.scores[j] = list.scores[j + 1];
        }
        list.moves[j] = m;
        list.scores[j] = s;
    }
}

void move_list_copy(MoveList& dst, const MoveList& src) {
    dst.count = src.count;
    for (int i = 0; i < src.count; ++i) {
        dst.moves[i] = src.moves[i];
        dst.scores[i] = src.scores[i];
    }
}

void move_list_score_by_code(MoveList& list) {
    for (int i = 0; i < list.count; ++i)
        list.scores[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(-4 * list.moves[i]));
}
