// Quiet checking moves, found from the opponent's king outwards instead of
// testing every quiet move: the lines through the king tell which screens,
// discoveries and rook or cannon landings can check it, and the points around
// it which knight and pawn steps can.
//
// Every move is listed at most once: a move that checks in two ways (say a
// knight leaving the king's rank onto a cannon's screen point) belongs to one
// group only, and the others leave it out.

#include "board/moves.h"

namespace {

constexpr int TYPE_MASK = PAWN | BISHOP | ADVISOR | KNIGHT | CANNON | ROOK | KING;

// Directions from the king: along its rank, then along its file.
constexpr std::array<int, 4> LINE_STEPS = {-1, 1, -16, 16};
constexpr int RANK_DOWN = 0, RANK_UP = 1, FILE_DOWN = 2, FILE_UP = 3;
// Distance given to an occupied point that does not exist.
constexpr int BEYOND = 16;

// The first three occupied points from the king in one direction (0 where
// none) and the distances of the first two in steps (BEYOND where none).
struct LineView {
    Square b1, b2, b3;
    int d1, d2;
};

struct CheckContext {
    MoveList& list;
    const Board& b;
    int side;
    int enemy;
    int own_bit;
    int forward;
    Square king;  // the opponent's king
    int king_file;
    int king_rank;
    std::array<LineView, 4> lines;
    int rank_screens;  // bit 1 << file for each screen point on the king's rank
    int file_screens;  // bit 1 << rank for each screen point on the king's file
};

int piece_type(int code) { return code & TYPE_MASK; }

bool is_own(const CheckContext& c, Square p) { return (c.b.squares[p] & c.own_bit) != 0; }

bool is_own_piece(const CheckContext& c, Square p, int type) {
    return c.b.squares[p] == (type | c.own_bit);
}

bool shares_line_with_king(const CheckContext& c, Square p) {
    return square_file(p) == c.king_file || square_rank(p) == c.king_rank;
}

// A point between the king and an own cannon that is the first piece on that
// line: a piece put there becomes the cannon's only screen.
bool is_screen_point(const CheckContext& c, Square p) {
    if (square_rank(p) == c.king_rank) return (c.rank_screens >> square_file(p) & 1) != 0;
    if (square_file(p) == c.king_file) return (c.file_screens >> square_rank(p) & 1) != 0;
    return false;
}

// A knight standing on p would attack the king through a free leg.
bool knight_checks_from(const CheckContext& c, Square p) {
    int d = c.king - p;
    return (delta_attackers[d] & KNIGHT) != 0 && c.b.squares[p + knight_leg_of_delta[d]] == 0;
}

// A pawn of the mover standing on p would attack the king. Points beside the
// king are always across the river.
bool pawn_checks_from(const CheckContext& c, Square p) {
    return p + c.forward == c.king || p + 1 == c.king || p - 1 == c.king;
}

// Rook or cannon on f slides to the empty point l along a clear line.
bool slider_reaches(const Board& b, Square f, Square l) {
    if (square_file(f) != square_file(l) && square_rank(f) != square_rank(l)) return false;
    int step = delta_line_step[l - f];
    for (Square p = f + step; p != l; p += step) {
        if (b.squares[p] != 0) return false;
    }
    return true;
}

bool knight_reaches(const Board& b, Square f, Square l) {
    int d = l - f;
    return (delta_attackers[d] & KNIGHT) != 0 && b.squares[f + knight_leg_of_delta[d]] == 0;
}

bool elephant_reaches(const Board& b, Square f, Square l) {
    int d = l - f;
    return (delta_attackers[d] & BISHOP) != 0 && b.squares[f + knight_leg_of_delta[d]] == 0 &&
           elephant_point[l] != 0;
}

bool advisor_reaches(Square f, Square l) {
    return (delta_attackers[l - f] & ADVISOR) != 0 && advisor_point[l] != 0;
}

void add_move(CheckContext& c, Square from, Square to) { move_list_add(c.list, make_move(from, to)); }

// Adds the move unless it uncovers the mover's own king.
void add_if_safe(CheckContext& c, Square from, Square to) {
    if (!move_exposes_king(c.b, from, to, c.side)) add_move(c, from, to);
}

void scan_lines(CheckContext& c) {
    for (int i = 0; i < 4; ++i) {
        LineView& v = c.lines[i];
        v = {0, 0, 0, BEYOND, BEYOND};
        int found = 0;
        int distance = 1;
        for (Square p = c.king + LINE_STEPS[i]; c.b.squares[p] != EDGE; p += LINE_STEPS[i], ++distance) {
            if (c.b.squares[p] == 0) continue;
            if (found == 0) {
                v.b1 = p;
                v.d1 = distance;
            } else if (found == 1) {
                v.b2 = p;
                v.d2 = distance;
            } else {
                v.b3 = p;
                break;
            }
            ++found;
        }
    }
    c.rank_screens = 0;
    c.file_screens = 0;
    for (int i = 0; i < 4; ++i) {
        if (c.lines[i].b1 == 0 || !is_own_piece(c, c.lines[i].b1, CANNON)) continue;
        for (Square p = c.king + LINE_STEPS[i]; p != c.lines[i].b1; p += LINE_STEPS[i]) {
            if (i < FILE_DOWN) {
                c.rank_screens |= 1 << square_file(p);
            } else {
                c.file_screens |= 1 << square_rank(p);
            }
        }
    }
}

// Pieces that can step onto the screen point l. Rooks are left out: on a
// screen point a rook checks by itself, and the direct checks list it.
void add_screen_moves(CheckContext& c, Square l, bool minor_pieces) {
    const auto& pieces = c.b.piece_list[c.side];
    for (int i = 1; pieces[i] != 0; ++i) {
        Square f = pieces[i];
        switch (piece_type(c.b.squares[f])) {
        case ROOK:
            break;
        case CANNON:
            if (!shares_line_with_king(c, f) && slider_reaches(c.b, f, l)) add_if_safe(c, f, l);
            break;
        case KNIGHT:
            if (knight_reaches(c.b, f, l)) add_if_safe(c, f, l);
            break;
        case BISHOP:
            if (minor_pieces && elephant_reaches(c.b, f, l)) add_if_safe(c, f, l);
            break;
        case ADVISOR:
            if (minor_pieces && advisor_reaches(f, l)) add_if_safe(c, f, l);
            break;
        default:
            break;
        }
    }
}

// Group 1: a piece becomes the only screen of an own cannon on the king's rank.
void add_rank_screens(CheckContext& c) {
    int pawn = pawn_code[c.side];
    for (int i : {RANK_DOWN, RANK_UP}) {
        const LineView& v = c.lines[i];
        if (v.b1 == 0 || !is_own_piece(c, v.b1, CANNON)) continue;
        for (Square l = c.king + LINE_STEPS[i]; l != v.b1; l += LINE_STEPS[i]) {
            add_screen_moves(c, l, false);
            // Next to the king the pawn checks by itself; the pawn checks list it.
            // A forward pawn step never uncovers its own king.
            if (l - c.king != LINE_STEPS[i] && c.b.squares[l - c.forward] == pawn) add_move(c, l - c.forward, l);
        }
    }
}

// Group 2: the same on the king's file. Towards the mover's own side elephants
// and advisors may reach the file too.
void add_file_screens(CheckContext& c) {
    int pawn = pawn_code[c.side];
    for (int i : {FILE_DOWN, FILE_UP}) {
        const LineView& v = c.lines[i];
        if (v.b1 == 0 || !is_own_piece(c, v.b1, CANNON)) continue;
        bool towards_own_side = LINE_STEPS[i] == -c.forward;
        for (Square l = c.king + LINE_STEPS[i]; l != v.b1; l += LINE_STEPS[i]) {
            add_screen_moves(c, l, towards_own_side);
            // Pawns step sideways onto the file once across the river; right in
            // front of the king the pawn checks by itself.
            if (own_half[c.side][l] != 0 || l == c.king - c.forward) continue;
            if (c.b.squares[l - 1] == pawn) add_if_safe(c, l - 1, l);
            if (c.b.squares[l + 1] == pawn) add_if_safe(c, l + 1, l);
        }
    }
}

// Moves of the own piece on p, which stands on the king's rank (on_rank) or
// file, that leave that line.
void add_moves_off_line(CheckContext& c, Square p, bool on_rank) {
    int code = c.b.squares[p];
    switch (piece_type(code)) {
    case ROOK:
    case CANNON:
        for (int step : on_rank ? std::array<int, 2>{-16, 16} : std::array<int, 2>{-1, 1}) {
            for (Square t = p + step; c.b.squares[t] == 0; t += step) add_if_safe(c, p, t);
        }
        break;
    case KNIGHT:
        // Checks from the landing point and screen points are listed by their
        // own groups.
        for (int i = 0; knight_destinations[p][i] != 0; ++i) {
            Square t = knight_destinations[p][i];
            if (c.b.squares[t] != 0 || !knight_reaches(c.b, p, t)) continue;
            if (knight_checks_from(c, t) || is_screen_point(c, t)) continue;
            add_if_safe(c, p, t);
        }
        break;
    case PAWN:
        if (on_rank) {
            if (c.b.squares[p + c.forward] == 0) add_move(c, p, p + c.forward);
        } else if (own_half[c.side][p] == 0) {
            if (c.b.squares[p + 1] == 0) add_if_safe(c, p, p + 1);
            if (c.b.squares[p - 1] == 0) add_if_safe(c, p, p - 1);
        }
        break;
    case BISHOP:
        for (int i = 0; elephant_destinations[p][i] != 0; ++i) {
            Square t = elephant_destinations[p][i];
            if (c.b.squares[t] == 0 && elephant_reaches(c.b, p, t)) add_if_safe(c, p, t);
        }
        break;
    case ADVISOR:
        // Every diagonal step onto an advisor's point; a set-up position may hold
        // an advisor off those points, from where it steps onto one.
        for (int step : {-17, -15, 15, 17}) {
            if (c.b.squares[p + step] == 0 && advisor_reaches(p, p + step)) add_if_safe(c, p, p + step);
        }
        break;
    case KING:
        for (int i = 0; king_destinations[p][i] != 0; ++i) {
            Square t = king_destinations[p][i];
            if (t - p == 16 || t - p == -16 || c.b.squares[t] != 0) continue;
            if (!king_destination_attacked(c.b, p, t, c.enemy)) add_move(c, p, t);
        }
        break;
    default:
        break;
    }
}

// Groups 3 and 4: an own piece leaves the line between the king and an own
// cannon behind two pieces, or an own rook behind one.
void add_discoveries(CheckContext& c, std::initializer_list<int> directions, bool on_rank) {
    for (int i : directions) {
        const LineView& v = c.lines[i];
        if (v.b3 != 0 && is_own_piece(c, v.b3, CANNON)) {
            if (is_own(c, v.b1)) add_moves_off_line(c, v.b1, on_rank);
            if (is_own(c, v.b2)) add_moves_off_line(c, v.b2, on_rank);
        } else if (v.b2 != 0 && is_own_piece(c, v.b2, ROOK) && is_own(c, v.b1)) {
            add_moves_off_line(c, v.b1, on_rank);
        }
    }
}

// Moves of the own piece on the leg point l of an own knight that would check
// the king but for that piece: every move of it checks.
void add_leg_clearing_moves(CheckContext& c, Square l) {
    switch (piece_type(c.b.squares[l])) {
    case CANNON:
        for (int step : LINE_STEPS) {
            for (Square t = l + step; c.b.squares[t] == 0; t += step) {
                if (!is_screen_point(c, t)) add_if_safe(c, l, t);
            }
        }
        break;
    case ROOK:
        // Landing on one of the king's lines the rook checks by itself.
        for (int step : LINE_STEPS) {
            for (Square t = l + step; c.b.squares[t] == 0; t += step) {
                if (!shares_line_with_king(c, t)) add_if_safe(c, l, t);
            }
        }
        break;
    case KNIGHT:
        for (int i = 0; knight_destinations[l][i] != 0; ++i) {
            Square t = knight_destinations[l][i];
            if (c.b.squares[t] != 0 || !knight_reaches(c.b, l, t)) continue;
            if (knight_checks_from(c, t) || is_screen_point(c, t)) continue;
            add_if_safe(c, l, t);
        }
        break;
    case PAWN: {
        Square ahead = l + c.forward;
        if (c.b.squares[ahead] == 0 && !shares_line_with_king(c, ahead)) add_move(c, l, ahead);
        if (own_half[c.side][l] != 0) break;
        for (Square t : {l + 1, l - 1}) {
            if (c.b.squares[t] == 0 && !pawn_checks_from(c, t) && !is_screen_point(c, t)) add_if_safe(c, l, t);
        }
        break;
    }
    default:
        break;
    }
}

// A rook or cannon that shares no line with the king lands on one of them:
// first on the king's rank (in the piece's file), then on its file.
void add_slider_checks(CheckContext& c, Square f, bool cannon) {
    int file = square_file(f);
    int rank = square_rank(f);
    struct Landing {
        Square to;
        int line;
        int distance;
    };
    const std::array<Landing, 2> landings = {{
        {square_of(file, c.king_rank), file < c.king_file ? RANK_DOWN : RANK_UP,
         file < c.king_file ? c.king_file - file : file - c.king_file},
        {square_of(c.king_file, rank), rank < c.king_rank ? FILE_DOWN : FILE_UP,
         rank < c.king_rank ? c.king_rank - rank : rank - c.king_rank},
    }};
    for (const Landing& x : landings) {
        const LineView& v = c.lines[x.line];
        bool checks = cannon ? (v.d1 < x.distance && x.distance < v.d2) : x.distance < v.d1;
        if (checks && slider_reaches(c.b, f, x.to)) add_if_safe(c, f, x.to);
    }
}

// Group 5: rooks, cannons and knights that check by themselves, and the
// pieces that stand on the leg of a knight that would otherwise check.
void add_direct_checks(CheckContext& c) {
    const auto& pieces = c.b.piece_list[c.side];
    std::array<Square, 4> legs_done{};
    int legs = 0;
    for (int i = 1; pieces[i] != 0; ++i) {
        Square f = pieces[i];
        int type = piece_type(c.b.squares[f]);
        if (type == ROOK || type == CANNON) {
            if (!shares_line_with_king(c, f)) add_slider_checks(c, f, type == CANNON);
        } else if (type == KNIGHT) {
            int d = c.king - f;
            if ((delta_attackers[d] & KNIGHT) != 0) {
                // Two knights can share one leg point; its moves are listed once.
                Square leg = f + knight_leg_of_delta[d];
                bool done = false;
                for (int j = 0; j < legs; ++j) done = done || legs_done[j] == leg;
                if (done || !is_own(c, leg)) continue;
                legs_done[legs++] = leg;
                add_leg_clearing_moves(c, leg);
                continue;
            }
            for (int j = 0; knight_destinations[f][j] != 0; ++j) {
                Square t = knight_destinations[f][j];
                if (c.b.squares[t] == 0 && knight_reaches(c.b, f, t) && knight_checks_from(c, t)) add_if_safe(c, f, t);
            }
        } else {
            break;
        }
    }
}

// Group 6: pawns across the river step next to the king.
void add_pawn_checks(CheckContext& c) {
    const auto& pawns = c.b.pawn_list[c.side];
    for (int i = 0; pawns[i] != 0; ++i) {
        Square p = pawns[i];
        if (own_half[c.side][p] != 0) continue;
        for (Square t : {p + c.forward, p + 1, p - 1}) {
            if (c.b.squares[t] == 0 && pawn_checks_from(c, t)) add_if_safe(c, p, t);
        }
    }
}

}  // namespace

void list_checks(MoveList& list, Board& b) {
    list.count = 0;
    int side = b.side;
    Square king = b.piece_list[1 - side][0];
    if (king == 0) return;
    CheckContext c{list, b, side, 1 - side, colour_bit[side], forward_step[side], king,
                   square_file(king), square_rank(king), {}, 0, 0};
    scan_lines(c);
    add_rank_screens(c);
    add_file_screens(c);
    add_discoveries(c, {RANK_DOWN, RANK_UP}, true);
    add_discoveries(c, {FILE_DOWN, FILE_UP}, false);
    add_direct_checks(c);
    add_pawn_checks(c);
}
