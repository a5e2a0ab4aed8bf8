// The tables of the positional terms: small ones computed at compile time,
// the line and screen tables and the king-danger values filled once at start-up.
#include "eval/eval_tables.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "eval/evaluate.h"
#include "eval/material.h"

namespace {

// These helpers work on the 0 to 89 numbering of square_to_90, not on mailbox squares.
constexpr int rank_of(int p) { return p / 9; }
constexpr int file_of(int p) { return p % 9; }
constexpr int point_at(int rank, int file) { return rank * 9 + file; }
// A half turn of the board: rank r becomes 9 - r and file f becomes 8 - f, so 0 and 89 change
// places. Applying it twice gives the point back.
constexpr int turned(int p) { return 89 - p; }
// The square mirrored across the river, files kept: the White king's zones read for Black.
constexpr Square upside_down(Square s) { return (15 - (s >> 4)) * 16 + (s & 15); }

// A per-square table from a rule over (rank, file); 0 off the board.
template <class T, class Rule>
constexpr SquareTable<T> per_square(Rule rule) {
    // The rule receives rank first and file second, the reverse of square_of's arguments.
    SquareTable<T> t{};
    for (int r = 0; r < 10; ++r)
        for (int f = 0; f < 9; ++f) t[square_of(f, r)] = static_cast<T>(rule(r, f));
    return t;
}

// A zone table for the White king's side and its upside-down copy for Black's.
template <class Rule>
constexpr ZoneTable king_zone(Rule rule) {
    // Rules are written once, for a king at the low ranks. Black's entry is read from the mirrored
    // square, so the value White has for d0 is Black's value for d9, on the same file.
    const SquareTable<std::int16_t> white = per_square<std::int16_t>(rule);
    ZoneTable t{};
    for (int s = 0; s < 256; ++s) {
        t[0][s] = white[s];
        t[1][s] = white[upside_down(s)];
    }
    return t;
}

// The same for zones that Black reads turned by 180 degrees.
template <class Rule>
constexpr ZoneTable king_zone_turned(Rule rule) {
    // Here left and right change places as well: White's value for d0 becomes Black's value for
    // f9.
    const SquareTable<std::int16_t> white = per_square<std::int16_t>(rule);
    ZoneTable t{};
    // Stops at 254, so entry 255, which lies off the board, keeps 0 for both sides.
    for (int s = 0; s < 255; ++s) {
        t[0][s] = white[s];
        t[1][s] = white[square_turned(s)];
    }
    return t;
}

// File e belongs to neither this group nor the next, so rules that give it a value test f == 4
// first.
constexpr bool files_a_d(int f) { return f <= 3; }
constexpr bool files_f_i(int f) { return f >= 5; }

}  // namespace

// ---------------------------------------------------------------- geometry

constexpr std::array<std::array<std::uint8_t, 128>, 91> point_relation = [] {
    // Indexed by the 0 to 89 numbering. Row 90 and the columns from 90 up stay REL_NONE, so an
    // off-board point has no relation to anything.
    std::array<std::array<std::uint8_t, 128>, 91> t{};
    for (auto& row : t) row.fill(REL_NONE);
    for (int p = 0; p < 90; ++p)
        for (int q = 0; q < 90; ++q) {
            // Differences run from p to q, so REL_ABOVE means that q has the higher rank.
            const int dr = rank_of(q) - rank_of(p), df = file_of(q) - file_of(p);
            const int ar = dr < 0 ? -dr : dr, af = df < 0 ? -df : df;
            int rel = REL_NONE;
            // Lines are settled before shapes, so the later tests see only points that differ in
            // both rank and file. From b0 to c2 the differences are 2 and 1, which gives
            // REL_KNIGHT; 3 and 1 match nothing.
            if (q == p) rel = REL_NONE;
            else if (df == 0) rel = dr < 0 ? REL_BELOW : REL_ABOVE;
            else if (dr == 0) rel = df < 0 ? REL_LEFT : REL_RIGHT;
            else if ((ar == 1 && af == 2) || (ar == 2 && af == 1)) rel = REL_KNIGHT;
            else if (ar == 2 && af == 2) rel = REL_ELEPHANT;
            else if (ar == 1 && af == 1) rel = REL_DIAGONAL;
            t[p][q] = static_cast<std::uint8_t>(rel);
        }
    return t;
}();

// Only the entry for the square's own rank is nonzero, so indexing with another piece's rank gives
// 0 unless both share it. The bit order is that of RankScreens::cannon_mask, file a being bit 8.
constexpr SquareTable<std::array<std::int16_t, 10>> rank_cannon_bits = [] {
    SquareTable<std::array<std::int16_t, 10>> t{};
    for (int r = 0; r < 10; ++r)
        for (int f = 0; f < 9; ++f) t[square_of(f, r)][r] = static_cast<std::int16_t>(1 << (8 - f));
    return t;
}();

// The same idea by file, with rank 0 as bit 9, to match FileScreens::cannon_mask.
constexpr SquareTable<std::array<std::int16_t, 9>> file_cannon_bits = [] {
    SquareTable<std::array<std::int16_t, 9>> t{};
    for (int r = 0; r < 10; ++r)
        for (int f = 0; f < 9; ++f) t[square_of(f, r)][f] = static_cast<std::int16_t>(1 << (9 - r));
    return t;
}();

// ---------------------------------------------------------------- rooks

constexpr SquareTable<std::int8_t> rook_trap = per_square<std::int8_t>([](int r, int) { return r >= 7 ? -40 : -10; });

// Each point other than the four back-rank advisor points gives 0, the palace centres included.
constexpr SquareTable<std::uint8_t> advisor_home = per_square<std::uint8_t>([](int r, int f) {
    // d0 and f9 are each side's left home point seen from its own side; f0 and d9 the right.
    if ((r == 0 && f == 3) || (r == 9 && f == 5)) return 1;
    if ((r == 0 && f == 5) || (r == 9 && f == 3)) return 2;
    return 0;
});

// The first entry pays for files f to i, the second for files a to d. A rook on h2 has {20, 0},
// and one on file e has nothing in either. Ranks 5 to 9 stay 0 and there is no copy for Black.
constexpr SquareTable<std::array<std::int8_t, 2>> gap_rook_bonus = [] {
    SquareTable<std::array<std::int8_t, 2>> t{};
    for (int r = 0; r <= 4; ++r)
        for (int f = 0; f < 9; ++f)
            t[square_of(f, r)] = {static_cast<std::int8_t>(files_f_i(f) ? 20 : 0),
                                  static_cast<std::int8_t>(files_a_d(f) ? 20 : 0)};
    return t;
}();

// ---------------------------------------------------------------- king safety

constexpr ZoneTable zone_rook_first = king_zone([](int r, int f) {
    // The value fills the two-bit field that build_king_danger reads as w1: 1 for files a to d, 2
    // for f to i, 3 for file e. A 3 counts there as a rook in play but as neither a left nor a
    // right one.
    return r > 4 ? 0 : f == 4 ? 0x30 : files_a_d(f) ? 0x10 : 0x20;
});
// The same classes moved up two bits, into the w2 field, so a second rook can be added without
// disturbing the first.
constexpr ZoneTable zone_rook_second = king_zone([](int r, int f) {
    return r > 4 ? 0 : f == 4 ? 0xC0 : files_a_d(f) ? 0x40 : 0x80;
});
constexpr ZoneTable zone_knights = king_zone([](int r, int f) {
    // These land in the three-bit kn field: 4 on files a and b, 6 on c and d, 2 on e, 3 on f and
    // g, 1 on h and i. Bit 4 thus stands for the left, bit 1 for the right, and bit 2 for the
    // files nearer the middle.
    constexpr int by_file[9] = {0x400, 0x400, 0x600, 0x600, 0x200, 0x300, 0x300, 0x100, 0x100};
    return r > 4 ? 0 : by_file[f];
});
constexpr ZoneTable zone_pawns = king_zone([](int r, int f) {
    // Bits 0x800 and 0x1000 are the side field of build_king_danger, left and right, and file e
    // sets both. The low bits 1 and 2 repeat the side for ranks 0 to 2.
    if (r <= 2) return f == 4 ? 0x1800 : files_a_d(f) ? 0x801 : 0x1002;
    // On rank 3 a pawn gets a low bit of its own, 4 or 8, and leaves the side field alone.
    if (r == 3) return f == 4 ? 0 : files_a_d(f) ? 0x4 : 0x8;
    return 0;
});
// Cannons use the same side bits as pawns, but only on ranks 0 to 2, and on file e they set none.
constexpr ZoneTable zone_cannons = king_zone([](int r, int f) {
    return r > 2 || f == 4 ? 0 : files_a_d(f) ? 0x800 : 0x1000;
});
// The d and f zones split the king's half into left and right; file e counts for neither. The
// cannon versions below stop at rank 2.
constexpr ZoneTable exposed_zone_d = king_zone([](int r, int f) { return r <= 4 && files_a_d(f) ? 1 : 0; });
constexpr ZoneTable exposed_zone_f = king_zone([](int r, int f) { return r <= 4 && files_f_i(f) ? 1 : 0; });
constexpr ZoneTable exposed_cannon_d = king_zone([](int r, int f) { return r <= 2 && files_a_d(f) ? 1 : 0; });
constexpr ZoneTable exposed_cannon_f = king_zone([](int r, int f) { return r <= 2 && files_f_i(f) ? 1 : 0; });

constexpr ZoneTable palace_index = [] {
    ZoneTable t{};
    // The fill matters because 0 is a real index, the left home corner; -1 marks points outside
    // that side's palace.
    for (auto& side : t) side.fill(-1);
    for (int r = 0; r <= 2; ++r)
        for (int f = 3; f <= 5; ++f) {
            const Square s = square_of(f, r);
            // Numbers the palace 0 to 8 from the owner's left home corner. White's e1 is 1 * 3 + 4
            // - 3 = 4, and Black's f9, a half turn from d0, is 0.
            t[0][s] = t[1][square_turned(s)] = static_cast<std::int16_t>(r * 3 + f - 3);
        }
    return t;
}();
constexpr std::array<int, 512> threat_type = [] {
    std::array<int, 512> t{};
    for (int j = 0; j < 512; ++j) {
        // The index packs left threats in bits 6 to 8, back in bit 5, king_file in bits 3 and 4,
        // and right threats in bits 0 to 2.
        const bool left = (j & 0x1C0) != 0, right = (j & 7) != 0, back = (j & 0x20) != 0;
        const int king_file = (j >> 3) & 3;
        int type = 0;
        // With king_file 0 only the left counts, with 2 only the right, and neither looks at back.
        // The middle file knows both sides: j = 0x68 has left, back and king_file 1, giving 3 + 10
        // = 13. King_file 3 gives 0.
        if (king_file == 0) type = left ? 1 : 0;
        else if (king_file == 2) type = right ? 2 : 0;
        else if (king_file == 1) {
            type = left && right ? 5 : left ? 3 : right ? 4 : 0;
            if (back && type != 0) type += 10;
        }
        t[j] = type;
    }
    return t;
}();

// The index has two rook bits on top, then knight, pawn and cannon. Without a rook the value is 0,
// however many helpers there are.
constexpr std::array<int, 32> exposed_king = [] {
    std::array<int, 32> t{};
    for (int i = 0; i < 32; ++i) {
        const int rooks = ((i >> 4) & 1) + ((i >> 3) & 1);
        const bool knight = i & 4, pawn = i & 2, cannon = i & 1;
        int v = 0;
        // Two rooks reach the top value alone, so helpers add nothing to them.
        if (rooks == 2) v = 275;
        else if (rooks == 1) {
            // The first match wins, so a rook with knight, pawn and cannon gets 210. Index 14, one
            // rook with knight and pawn, gets 200. A rook helped only by a cannon stays at 0.
            if (knight && cannon) v = 210;
            else if (knight && pawn) v = 200;
            else if (pawn && cannon) v = 200;
            else if (knight || pawn) v = 150;
        }
        t[i] = v;
    }
    return t;
}();

// Turns the advisor count, the shape and the king's palace index into a column of pawn_danger. The
// factor 16 leaves gaps: entries whose low four bits are 9 to 15 stay 0, which is also a real
// class.
constexpr std::array<int, 256> pawn_class = [] {
    std::array<int, 256> t{};
    for (int advisors = 0; advisors < 4; ++advisors)
        for (int shape = 0; shape < 4; ++shape)
            for (int i = 0; i < 9; ++i) {
                const int file = i % 3;  // 0 d, 1 e, 2 f
                // Classes are ordered d, f, e, not by file, and the rows in pawn_danger depend on
                // that order.
                const int by_file = file == 0 ? 0 : file == 2 ? 1 : 2;  // d, f, e
                const bool home_gap = i == 1 && shape < 2;  // king on e0 beside one home advisor
                int c;
                // Two advisors use classes 0 to 4, one advisor 5 to 9, other counts 10 to 12. One
                // advisor with the king at index 2 gives 7 + 1 = 8; at index 1 with shape 1 it
                // gives 5 + 1 = 6.
                if (advisors == 2) c = home_gap ? shape : 2 + by_file;
                else if (advisors == 1) c = home_gap ? 5 + shape : 7 + by_file;
                else c = 10 + by_file;  // none, or three and more
                t[advisors * 64 + shape * 16 + i] = c;
            }
    return t;
}();

constexpr SquareTable<std::array<std::int8_t, 13>> pawn_danger = [] {
    using Row = std::array<int, 9>;
    // Only ranks 1 to 4 are filled, all seen from the low side of the board; other squares stay 0
    // in each class.
    SquareTable<std::array<std::int8_t, 13>> t{};
    auto put = [&t](int cls, int rank, const Row& row) {
        for (int f = 0; f < 9; ++f) t[square_of(f, rank)][cls] = static_cast<std::int8_t>(row[f]);
    };
    const Row none = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Row fives = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    const Row tens = {10, 10, 10, 10, 10, 10, 10, 10, 10};
    const Row centre5 = {5, 5, 10, 10, 10, 10, 10, 5, 5};
    const Row centre10 = {10, 10, 20, 20, 20, 20, 20, 10, 10};
    // The extra danger lies on the files from f outwards; open_d is its mirror image. The king on
    // d with two advisors (class 2) uses open_d, the king on f (class 3) uses open_f.
    const Row open_f = {0, 0, 0, 0, 0, 16, 14, 10, 10};
    const Row open_d = {10, 10, 14, 16, 0, 0, 0, 0, 0};
    // Equal to open_f plus centre5, file by file: on file f, 16 + 10 = 26. In the same way one_d
    // is open_d plus centre5, so a change to one row may call for a change to the others.
    const Row one_f = {5, 5, 10, 10, 10, 26, 24, 15, 15};
    const Row one_d = {15, 15, 24, 26, 10, 10, 10, 5, 5};
    // Class 9 is not filled in this loop; it gets its symmetric rows for these ranks below.
    for (int rank = 1; rank <= 2; ++rank) {
        put(0, rank, open_f);
        put(1, rank, open_d);
        put(2, rank, open_d);
        put(3, rank, open_f);
        put(4, rank, none);
        put(5, rank, one_f);
        put(8, rank, one_f);
        put(6, rank, one_d);
        put(7, rank, one_d);
    }
    // With one advisor left, pawns already count on ranks 3 and 4. Classes 0 to 4 keep 0 there.
    for (int cls : {5, 6, 7, 8, 9}) {
        put(cls, 4, fives);
        put(cls, 3, centre5);
    }
    put(9, 2, centre5);
    put(9, 1, centre5);
    for (int cls : {10, 11, 12}) {
        put(cls, 4, tens);
        put(cls, 3, centre10);
    }
    // Classes 10 and 11, the king on d and on f, are mirror images of each other; class 12, the
    // king on e, is symmetric. The largest value, 100, still fits the signed byte that stores it.
    put(10, 2, {22, 24, 42, 52, 60, 36, 28, 14, 12});
    put(10, 1, {28, 28, 50, 76, 100, 60, 36, 18, 18});
    put(11, 2, {12, 14, 28, 36, 60, 52, 42, 24, 22});
    put(11, 1, {18, 18, 36, 60, 100, 76, 50, 28, 28});
    put(12, 2, {12, 14, 28, 36, 60, 36, 28, 14, 12});
    put(12, 1, {18, 18, 36, 60, 100, 60, 36, 18, 18});
    return t;
}();

constexpr std::array<int, 128> bare_palace = [] {
    std::array<int, 128> t{};
    for (int i = 0; i < 128; ++i) {
        // The king's rank sits in bits 5 and 6, then come the two rook bits, knight, pawn and
        // one_advisor.
        const int rank = (i >> 5) & 3, rooks = ((i >> 4) & 1) + ((i >> 3) & 1);
        const bool knight = i & 4, pawn = i & 2, one_advisor = i & 1;
        int v = 0;
        if (rooks == 0) v = 0;
        else if (one_advisor) {
            // With one advisor, rank 2, two rooks, a knight and a pawn the value is 30 + 90 + 80 =
            // 200. On rank 0 a knight adds nothing unless both rooks are there.
            v = pawn ? 30 : 0;
            if (knight) {
                if (rank == 1) v += 30 + (rooks == 2 ? 80 : 0);
                else if (rank == 2) v += 90 + (rooks == 2 ? 80 : 0);
                else if (rank == 0) v += rooks == 2 ? 40 : 0;
            } else if (rooks == 2) {
                v += rank == 0 ? 40 : 80;
            }
        } else {
            // With no advisor the parts simply add up: pawn 150, knight on rank 2 135, second rook
            // 150, together 435.
            v = pawn ? 150 : 0;
            if (knight) v += rank == 2 ? 135 : 75;
            if (rooks == 2) v += 150;
        }
        t[i] = v;
    }
    return t;
}();

// Reaches one rank past the river; the knight and pawn zones that follow are much tighter. All
// three are turned for Black, which for these left-right symmetric zones gives the same result as
// mirroring.
constexpr ZoneTable bare_rook_zone = king_zone_turned([](int r, int) { return r <= 5 ? 1 : 0; });
constexpr ZoneTable bare_knight_zone = king_zone_turned([](int r, int f) { return r <= 3 && f >= 2 && f <= 6 ? 1 : 0; });
constexpr ZoneTable bare_pawn_zone = king_zone_turned([](int r, int f) {
    return r >= 1 && r <= 2 && f >= 3 && f <= 5 ? 1 : 0;
});

// These bits are the knight part of the palace_attack_weight index. The king, cannon and knight
// flags use separate bits, so they can be combined in one index.
constexpr ZoneTable palace_knight_flags_knight = king_zone_turned([](int r, int f) {
    if (r == 2 && f == 3) return 0x80;
    if (r == 2 && f == 5) return 0x40;
    if (r == 1 && (f == 2 || f == 6)) return 0x20;
    return 0;
});
// Only a king on its back rank gets a flag: d0 gives 2, e0 gives 6, f0 gives 4. Once halved they
// become 1, 3 and 2, the rows used by palace_attack_weight.
constexpr ZoneTable palace_knight_flags_king = king_zone_turned([](int r, int f) {
    return r != 0 ? 0 : f == 3 ? 2 : f == 4 ? 6 : f == 5 ? 4 : 0;
});
// Looks only at cannons from rank 3 upwards on files d and f; one on each sets both bits.
constexpr ZoneTable palace_knight_flags_cannon = king_zone_turned([](int r, int f) {
    return r < 3 ? 0 : f == 3 ? 8 : f == 5 ? 0x10 : 0;
});

constexpr std::array<int, 256> palace_attack_weight = [] {
    // The first four entries are 0, as are the first two of b and c, so a king off its back rank
    // never gives any weight.
    constexpr int a[16] = {0, 0, 0, 0, 1, 2, 1, 2, 1, 1, 2, 2, 1, 1, 1, 1};
    constexpr int b[8] = {0, 0, 0, 0, 2, 2, 1, 0};
    constexpr int c[8] = {0, 0, 2, 2, 0, 0, 1, 0};
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const int kp = (i & 6) / 2, cb = (i & 0x18) / 8, adv = i & 1;
        // A knight on c1 (0x20), the king on d0 (2) and a cannon on file d (8) give kp = 1 and cb
        // = 1, so a[5] = 2. The advisor bit plays no part here, only in b and c.
        int v = (i & 0x20) ? a[kp * 4 + cb] : 0;
        // Several knight flags do not add up; the strongest one counts.
        if (i & 0x80) v = std::max(v, b[kp * 2 + adv]);
        if (i & 0x40) v = std::max(v, c[kp * 2 + adv]);
        t[i] = v;
    }
    return t;
}();

constexpr SquareTable<KingExits> king_exit_record = [] {
    // Squares outside the two palaces keep an empty record, with mask 0.
    SquareTable<KingExits> t{};
    auto p = [](const char* name) { return square_of(name[0] - 'a', name[1] - '0'); };
    struct Exits { const char* from; const char* to[3]; };
    constexpr Exits white[9] = {
        {"e0", {"d0", "f0", "e1"}}, {"d0", {"e0", "d1", nullptr}}, {"f0", {"e0", "f1", nullptr}},
        {"d1", {"d0", "d2", "e1"}}, {"e1", {"d1", "f1", "e2"}}, {"f1", {"f0", "f2", "e1"}},
        {"d2", {"d1", "e2", nullptr}}, {"e2", {"d2", "f2", "e1"}}, {"f2", {"f1", "e2", nullptr}},
    };
    for (const Exits& e : white) {
        const bool three = e.to[2] != nullptr;
        KingExits w{}, k{};
        for (int i = 0; i < 3; ++i) {
            // From d0 the list becomes e0, d1, e0, so a reader can visit all three places without
            // meeting an unset one.
            const Square q = p(e.to[three || i < 2 ? i : 0]);  // a two-exit point repeats its first
            w.square[i] = static_cast<std::uint8_t>(q);
            k.square[i] = static_cast<std::uint8_t>(square_turned(q));
        }
        // 0x3F covers the three two-bit fields that exit_category tests. 0x4F leaves out the third
        // field, 0x30, which belongs to the repeated exit.
        w.mask = k.mask = three ? 0x3F : 0x4F;
        t[p(e.from)] = w;
        // Black's record goes under the turned king square with turned exits: the one for f9 comes
        // from d0 and lists d9's neighbour e9 first.
        t[square_turned(p(e.from))] = k;
    }
    return t;
}();

constexpr std::array<std::array<int, SLOT_COUNT>, 2> exit_class = [] {
    std::array<std::array<int, SLOT_COUNT>, 2> t{};
    for (int c = 0; c < 2; ++c) {
        // Slots alternate in colour, so adding c picks one side's pair. Only the side's own pieces
        // get a class; its king and pawns, enemy slots and the no-slot entries stay 0.
        for (int s : {SLOT_ADVISOR, SLOT_ADVISOR + 2}) t[c][s + c] = 1;
        for (int s : {SLOT_KNIGHT, SLOT_KNIGHT + 2}) t[c][s + c] = 2;
        for (int s : {SLOT_BISHOP, SLOT_BISHOP + 2, SLOT_ROOK, SLOT_ROOK + 2, SLOT_CANNON, SLOT_CANNON + 2})
            t[c][s + c] = 3;
    }
    return t;
}();

// The index holds three exit_class values, two bits each. 37 is 1 + 1 * 4 + 2 * 16, so the knight
// must be in the third field; with the knight in the second the value is 25, category 3. If a
// field is 0 the category is 0.
constexpr std::array<int, 256> exit_category = [] {
    std::array<int, 256> t{};
    for (int v = 0; v < 256; ++v) {
        if (v == 37) t[v] = 1;       // advisor, advisor, knight
        else if (v == 53) t[v] = 2;  // advisor, advisor, bishop/rook/cannon
        else if ((v & 3) && (v & 0xC) && (v & 0x30)) t[v] = 3;
    }
    return t;
}();

constexpr std::array<std::array<int, 4>, 17> exit_penalty = [] {
    // Columns follow exit_category. Penalties stand only in rows 4 to 11 and never grow with n.
    // Rows 1 to 3 and 12 to 16 hold 1 instead, the latter even for category 0, and row 0 stays 0.
    std::array<std::array<int, 4>, 17> t{};
    for (int n = 1; n <= 3; ++n) t[n] = {0, 1, 1, 1};
    t[4] = {0, -43, -33, -13};
    t[5] = {0, -40, -30, -10};
    t[6] = {0, -36, -26, -6};
    t[7] = {0, -33, -23, -3};
    t[8] = {0, -30, -20, -1};
    t[9] = {0, -26, -16, -1};
    t[10] = {0, -23, -16, -1};
    t[11] = {0, -20, -16, -1};
    for (int n = 12; n <= 16; ++n) t[n] = {1, 1, 1, 1};
    return t;
}();

// ---------------------------------------------------------------- knights

namespace {

using Ranks = std::array<std::array<int, 9>, 10>;  // [rank][file], White's view

// A knight's leg in front of it (towards the enemy) blocked by any piece.
constexpr Ranks leg_front_any = {{
    {-30, -30, -20, -20, -30, -20, -20, -30, -30},
    {0, 0, 0, 0, -13, 0, 0, 0, 0},
    {-10, -8, -12, -6, -6, -6, -12, -8, -10},
    {-5, -7, -7, -8, -9, -8, -7, -7, -5},
    {-4, -7, -20, -9, -11, -9, -20, -7, -4},
    {-4, -6, -11, -8, -12, -8, -11, -6, -4},
    {-6, -12, -9, -14, -10, -14, -9, -12, -6},
}};
// The same leg held by an enemy rook.
constexpr Ranks leg_front_rook = {{
    {-100, -112, -37, -37, -112, -37, -37, -112, -100},
    {0, -12, -12, -12, -21, -12, -12, -12, 0},
    {-10, -20, -24, -18, -18, -18, -24, -20, -10},
    {-5, -19, -19, -20, -21, -20, -19, -19, -5},
    {-4, -7, -20, -9, -16, -9, -20, -7, -4},
    {-4, -6, -11, -8, -12, -8, -11, -6, -4},
    {-6, -12, -9, -14, -10, -14, -9, -12, -6},
}};
// The leg behind it, by any piece and by an enemy rook.
constexpr int leg_back_any(int rank) { return rank == 9 ? -38 : rank >= 6 ? -8 : 0; }
// An enemy rook behind the knight costs something only on rank 9, but far more there than another
// piece.
constexpr int leg_back_rook(int rank) { return rank == 9 ? -108 : 0; }

// Relies on the slot order: the rook slots end where the cannon slots begin, and pawns come last.
constexpr bool is_rook_slot(int s) { return s >= SLOT_ROOK && s < SLOT_CANNON; }
constexpr bool is_pawn_slot(int s) { return s >= SLOT_PAWN; }
// The low bit carries the colour, for slots from 2 up.
constexpr int slot_colour(int s) { return s & 1; }

// Builds one of the knight tables from a rule over (the occupant is an enemy
// rook, it is an enemy pawn, the knight's rank and file seen from its own side).
template <class Rule>
constexpr KnightTable knight_table(Rule rule) {
    // Indexed by the knight's colour, the occupant's slot and the knight's point. Slots 0 and 1
    // are left at 0, so a leg with no piece costs nothing.
    KnightTable t{};
    for (int c = 0; c < 2; ++c)
        for (int s = 2; s < SLOT_COUNT; ++s)
            for (int p = 0; p < 90; ++p) {
                // Black's e9 is point 85 and turns into 4, so it reads the same row and file as
                // White's e0.
                const int own = c == 0 ? p : turned(p);  // the knight's point seen by its side
                const bool enemy = slot_colour(s) != c;
                // Rook and pawn are reported only when they are the enemy's; a side's own rook or
                // pawn falls under the rule for any piece.
                t[c][s][p] = static_cast<std::int8_t>(rule(enemy && is_rook_slot(s), enemy && is_pawn_slot(s),
                                                           rank_of(own), file_of(own)));
            }
    return t;
}

}  // namespace

constexpr KnightTable knight_front = knight_table([](bool enemy_rook, bool enemy_pawn, int r, int f) {
    // Must come before the lookups, as the leg tables give values for ranks 0 to 6 only.
    if (r > 6) return 0;
    if (enemy_rook) return leg_front_rook[r][f];
    // An enemy pawn costs 10 more on the knight's first three ranks: on e1 that makes -13 - 10 =
    // -23.
    return leg_front_any[r][f] - (enemy_pawn && r <= 2 ? 10 : 0);
});
constexpr KnightTable knight_back = knight_table([](bool enemy_rook, bool, int r, int) {
    return enemy_rook ? leg_back_rook(r) : leg_back_any(r);
});
// The file is ignored, so whoever looks a value up must first know that the knight is on an edge.
constexpr KnightTable knight_edge = knight_table([](bool enemy_rook, bool enemy_pawn, int r, int) {
    if (enemy_rook) return r == 2 ? -20 : -50;
    if (enemy_pawn) return r <= 4 ? -13 : -8;
    return -8;
});

// The step is in the 0 to 89 numbering: from point 9 on file a, +1 leads to 10. Corners, inner
// points and the off-board index 90 give 0.
constexpr std::array<int, 91> edge_inner_step = [] {
    std::array<int, 91> t{};
    for (int r = 1; r <= 8; ++r) {
        t[point_at(r, 0)] = 1;
        t[point_at(r, 8)] = -1;
    }
    return t;
}();

// Marks the same fourteen points as elephant_point, but tells the sides apart: 1 for White's
// seven, 2 for Black's. Index 90 gives 0.
constexpr std::array<int, 91> knight_bishop_point = [] {
    std::array<int, 91> t{};
    for (int p = 0; p < 90; ++p) {
        const int r = rank_of(p), f = file_of(p);
        const bool white = (r == 0 && (f == 2 || f == 6)) || (r == 2 && (f == 0 || f == 4 || f == 8)) ||
                           (r == 4 && (f == 2 || f == 6));
        const bool black = (r == 9 && (f == 2 || f == 6)) || (r == 7 && (f == 0 || f == 4 || f == 8)) ||
                           (r == 5 && (f == 2 || f == 6));
        t[p] = white ? 1 : black ? 2 : 0;
    }
    return t;
}();

// ---------------------------------------------------------------- start-up tables

std::array<std::array<std::uint16_t, 512>, 9> rank_ray;
// This and the other tables of this section must not be read before eval_tables_init has run.
std::array<std::array<std::uint16_t, 1024>, 10> file_ray;
std::array<std::array<LineScan, 1024>, 10> file_scan;
std::array<std::array<LineScan, 512>, 9> rank_scan;
// Occupancy comes first here and in the screen tables, while rays and scans take the point first.
// Mixing up the two orders can index past the end.
std::array<std::array<LineTriples, 10>, 1024> file_triples;
std::array<std::array<LineTriples, 9>, 512> rank_triples;
std::array<std::array<RankScreens, 3>, 512> rank_screens;
std::array<std::array<FileScreens, 3>, 1024> file_screens_white;
std::array<std::array<FileScreens, 3>, 1024> file_screens_black;
ScreenTable rank_screen_black_king, rank_screen_white_king;
ScreenTable file_screen_black_king, file_screen_white_king;
std::array<std::int16_t, 16384> king_danger;
std::array<std::array<ScreenTable, 9>, 2> neighbour_block;

namespace {

// Occupied points of a line of `length` points, given as bits where point i
// is bit (length - 1 - i), listed outwards from `from` in the direction `dir`.
struct Walk {
    std::array<int, 10> points;
    // Only the first count entries of points mean anything; the rest are 0, which is also a valid
    // point.
    int count;
};
Walk walk_line(int occupancy, int length, int from, int dir) {
    Walk w{};
    // Starts one step away, so the bit of `from` itself has no effect. With files c and g occupied
    // (64 + 4 = 68), walking up from file 4 gives just 6.
    for (int i = from + dir; i >= 0 && i < length; i += dir)
        if (occupancy & (1 << (length - 1 - i))) w.points[w.count++] = i;
    return w;
}
int ray_bits(int occupancy, int length, int from) {
    int bits = 0;
    for (int dir : {-1, 1})
        for (int i = from + dir; i >= 0 && i < length; i += dir) {
            // Set before the occupancy test, so the first piece met is part of the ray. With
            // occupancy 68 from file 4 the ray covers files 2, 3, 5 and 6: 64 + 32 + 8 + 4 = 108.
            bits |= 1 << (length - 1 - i);
            if (occupancy & (1 << (length - 1 - i))) break;
        }
    return bits;
}

void build_rays() {
    for (int f = 0; f < 9; ++f)
        for (int occ = 0; occ < 512; ++occ) rank_ray[f][occ] = static_cast<std::uint16_t>(ray_bits(occ, 9, f));
    for (int r = 0; r < 10; ++r)
        for (int occ = 0; occ < 1024; ++occ) file_ray[r][occ] = static_cast<std::uint16_t>(ray_bits(occ, 10, r));
}

// With low/high the nearest occupied points (or one past the board's end) and
// reach whether the rook sees into the far side of the board.
LineScan line_scan(int low, int high, int last, bool reach, int boxed, int reach_flag, int short_flag,
                   int penalty) {
    // The distance between the two neighbours, with the rook inside it: neighbours at 3 and 5
    // around a rook on 4 give 2, meaning no free point at all.
    const int span = high - low;
    int flags = 0;
    // A boxed line can never also be marked as reaching, but it is always short as well, since 2
    // is below 5.
    if (span <= 2) flags |= boxed;
    else if (reach) flags |= reach_flag;
    if (span <= 5) flags |= short_flag;
    LineScan s{};
    s.low = static_cast<std::int8_t>(low);
    s.high = static_cast<std::int8_t>(high);
    s.flags = static_cast<std::uint8_t>(flags);
    // The penalty is waived only for a line that reaches and is not short.
    s.value = static_cast<std::int8_t>((flags & reach_flag) && !(flags & short_flag) ? 0 : penalty);
    // The free points number span - 2, less one if either end of the line is open, and still just
    // one if both are. Neighbours -1 and 6 give 7 - 2 - 1 = 4. A rook in a corner with a piece
    // beside it gets -1.
    s.count = static_cast<std::int8_t>(span - 2 - (low == -1 || high == last ? 1 : 0));
    return s;
}

void build_scans() {
    for (int r = 0; r < 10; ++r)
        for (int occ = 0; occ < 1024; ++occ) {
            const Walk down = walk_line(occ, 10, r, -1), up = walk_line(occ, 10, r, 1);
            // With no piece on a side the neighbour is taken one past the edge, -1 or 10, which
            // line_scan recognises as an open end.
            const int below = down.count ? down.points[0] : -1, above = up.count ? up.points[0] : 10;
            // A rook in the lower half needs rank 5 and everything before it free, one in the
            // upper half rank 4. From rank 4 a piece on 5 spoils it, one on 6 does not.
            const bool reach = r <= 4 ? above >= 6 : below <= 3;
            file_scan[r][occ] = line_scan(below, above, 10, reach, FILE_BOXED, FILE_REACH, FILE_SHORT, -12);
        }
    for (int f = 0; f < 9; ++f)
        for (int occ = 0; occ < 512; ++occ) {
            const Walk left = walk_line(occ, 9, f, -1), right = walk_line(occ, 9, f, 1);
            const int l = left.count ? left.points[0] : -1, rt = right.count ? right.points[0] : 9;
            // A rook left of file e must see past file f, one on the right past file d, and one on
            // file e must do both.
            const bool reach = f < 4 ? rt >= 6 : f > 4 ? l <= 2 : rt >= 6 && l <= 2;
            rank_scan[f][occ] = line_scan(l, rt, 9, reach, RANK_BOXED, RANK_REACH, RANK_SHORT, -9);
        }
}

void build_screens() {
    for (int occ = 0; occ < 512; ++occ)
        for (int k = 0; k < 3; ++k) {
            // k counts the king's file from d, so only the palace files have entries.
            const Walk left = walk_line(occ, 9, k + 3, -1), right = walk_line(occ, 9, k + 3, 1);
            RankScreens s{-1, -1, -1, -1, 0};
            // Near and far are the two pieces closest to the king on that side; -1 means there is
            // none.
            if (left.count > 0) s.left_near = static_cast<std::int8_t>(left.points[0]);
            if (left.count > 1) s.left_far = static_cast<std::int8_t>(left.points[1]);
            // The third piece out has exactly two pieces between it and the king. Its bit goes
            // into the mask, so ANDing with a cannon's bits tells whether that piece is the
            // cannon. Both sides of the king share one mask.
            if (left.count > 2) s.cannon_mask |= static_cast<std::int16_t>(1 << (8 - left.points[2]));
            if (right.count > 0) s.right_near = static_cast<std::int8_t>(right.points[0]);
            if (right.count > 1) s.right_far = static_cast<std::int8_t>(right.points[1]);
            if (right.count > 2) s.cannon_mask |= static_cast<std::int16_t>(1 << (8 - right.points[2]));
            rank_screens[occ][k] = s;
        }
    for (int occ = 0; occ < 1024; ++occ)
        for (int i = 0; i < 3; ++i) {
            // White looks up from ranks 0-2, Black down from ranks 9-7.
            const Walk walks[2] = {walk_line(occ, 10, i, 1), walk_line(occ, 10, 9 - i, -1)};
            for (int c = 0; c < 2; ++c) {
                const Walk& w = walks[c];
                FileScreens s{-1, -1, 0};
                // These are real rank numbers for both colours, not distances; only the index i is
                // counted from the king's own back rank.
                if (w.count > 0) s.near = static_cast<std::int8_t>(w.points[0]);
                if (w.count > 1) s.far = static_cast<std::int8_t>(w.points[1]);
                if (w.count > 2) s.cannon_mask = static_cast<std::int16_t>(1 << (9 - w.points[2]));
                (c == 0 ? file_screens_white : file_screens_black)[occ][i] = s;
            }
        }
}

// Kind of the piece holding a slot: K A B R N C P for White, 7 more for Black; -1 none.
constexpr std::array<int, SLOT_COUNT> slot_kind = [] {
    std::array<int, SLOT_COUNT> t{};
    // Slots 0 and 1 hold no piece, and -1 keeps them apart from each real kind.
    t[0] = t[1] = -1;
    // K A B R N C P, in the order the screen rules name them.
    constexpr int KIND_K = 0, KIND_A = 1, KIND_B = 2, KIND_R = 3, KIND_N = 4, KIND_C = 5, KIND_P = 6;
    for (int s = 2; s < SLOT_COUNT; ++s) {
        // The tests rely on the slots being in rising order from king to pawn. Knight slots come
        // before rook slots although R is numbered before N.
        int kind = KIND_P;
        if (s < SLOT_ADVISOR) kind = KIND_K;
        else if (s < SLOT_BISHOP) kind = KIND_A;
        else if (s < SLOT_KNIGHT) kind = KIND_B;
        else if (s < SLOT_ROOK) kind = KIND_N;
        else if (s < SLOT_CANNON) kind = KIND_R;
        else if (s < SLOT_PAWN) kind = KIND_C;
        // Black's rook is thus 3 + 7 = 10.
        t[s] = kind + (s & 1) * 7;
    }
    return t;
}();

// Screen penalties as rules "near/far value", a later rule overwriting an
// earlier one. Upper case names the cannon side's pieces, lower case the king
// side's, * any piece.
constexpr std::string_view rank_screen_rules =
    "*/K 50, */A 20, */B 20, */R 170, */N 95, */C 95, P/P 20, a/P 20, b/P 20, r/P 50, n/P 70, c/P 60, "
    "p/P 20, P/a 20, r/a 50, n/a 70, c/a 60, p/a 20, P/b 20, a/b 20, r/b 50, n/b 70, c/b 60, p/b 20, "
    "P/r 20, a/r 50, b/r 50, r/r 60, n/r 50, c/r 50, P/n 70, a/n 70, b/n 70, r/n 50, n/n 70, c/n 70, "
    "P/c 60, a/c 60, b/c 60, r/c 50, n/c 70, c/c 60, R/* 170, N/* 95, C/* 95";
// Pairs that no rule names stay 0, such as A/B. The order matters only where a wildcard overlaps
// another rule, and here the single wildcard comes first.
constexpr std::string_view file_screen_rules =
    "*/K 52, B/A 12, C/A 87, N/A 87, R/A 162, P/A 12, b/A 12, c/A 32, n/A 62, r/A 102, p/A 12, C/B 87, "
    "N/B 87, R/B 162, P/B 12, b/B 12, c/B 32, n/B 62, r/B 102, p/B 12, C/R 162, N/R 162, A/R 162, "
    "B/R 162, R/R 162, P/R 162, n/R 196, c/R 162, r/R 162, a/R 172, b/R 162, p/R 162, A/C 87, B/C 87, "
    "N/C 87, R/C 162, P/C 87, c/C 162, n/C 196, r/C 87, a/C 97, b/C 97, p/C 87, P/P 12, C/P 87, N/P 87, "
    "R/P 162, p/P 12, c/P 60, n/P 70, r/P 50, a/P 20, b/P 20, c/a 42, n/a 66, r/a 112, C/a 97, N/a 97, "
    "R/a 172, P/a 20, c/b 112, n/b 191, r/b 112, a/b 30, N/b 97, C/b 97, R/b 162, P/b 20, r/r 102, "
    "p/r 50, c/r 102, n/r 96, a/r 112, b/r 102, C/r 87, P/r 50, N/r 87, R/r 162, A/r 98, B/r 98, "
    "p/p 12, C/p 87, N/p 87, R/p 162, p/N 87, c/p 60, p/c 60, n/p 70, p/n 70, r/p 50, a/p 20, b/p 20, "
    "c/c 32, n/n 56, a/c 42, b/c 32, n/c 96, r/c 102, r/n 102, c/n 102, a/n 72, b/n 62, N/N 87, "
    "R/N 162, C/N 87, A/N 87, B/N 87, P/N 87, C/c 162, C/n 196, c/N 87, N/c 87, n/N 81, N/n 87, "
    "r/N 87, a/N 97, b/N 87, R/c 162, R/n 196, P/c 60, P/n 70";

// The slot kind a rule letter names, for a king of the given colour: the
// cannon side (upper case) is the king's enemy. -1 for '*'.
int rule_kind(char letter, int king_colour) {
    // The position in this string is the kind number, so it must keep the order used in slot_kind.
    constexpr std::string_view kinds = "KABRNCP";
    if (letter == '*') return -1;
    const bool cannon_side = letter >= 'A' && letter <= 'Z';
    const int kind = static_cast<int>(kinds.find(cannon_side ? letter : static_cast<char>(letter - 'a' + 'A')));
    // For a White king 'N' means Black's knight, 4 + 7 = 11, and 'n' his own, 4. The same text can
    // therefore serve both colours.
    const int colour = cannon_side ? 1 - king_colour : king_colour;
    return kind + 7 * colour;
}

void apply_screen_rules(ScreenTable& t, std::string_view rules, int king_colour) {
    // Clearing first gives pairs without a rule the value 0 and makes a second call harmless.
    for (auto& row : t) row.fill(0);
    while (!rules.empty()) {
        // The last rule has no comma after it; find then returns npos, and min turns that into the
        // rest of the text.
        const std::size_t end = std::min(rules.find(','), rules.size());
        const std::string_view rule = rules.substr(0, end);  // "n/f value"
        // Skips the comma and the space, or stops at the end after the last rule. Rules must
        // therefore be separated by exactly those two characters.
        rules.remove_prefix(std::min(end + 2, rules.size()));
        // Positions are fixed: letters at 0 and 2, digits from 4 on. "n/a 70" gives near n, far a
        // and 70.
        const int near = rule_kind(rule[0], king_colour), far = rule_kind(rule[2], king_colour);
        int value = 0;
        for (char ch : rule.substr(4)) value = value * 10 + (ch - '0');
        for (int n = 2; n < SLOT_COUNT; ++n)
            for (int f = 2; f < SLOT_COUNT; ++f)
                if ((near < 0 || slot_kind[n] == near) && (far < 0 || slot_kind[f] == far))
                    t[n][f] = static_cast<std::int16_t>(value);
    }
}

void build_screen_penalties() {
    apply_screen_rules(rank_screen_black_king, rank_screen_rules, BLACK);
    apply_screen_rules(rank_screen_white_king, rank_screen_rules, WHITE);
    apply_screen_rules(file_screen_black_king, file_screen_rules, BLACK);
    apply_screen_rules(file_screen_white_king, file_screen_rules, WHITE);
}

void build_king_danger() {
    for (int i = 0; i < 16384; ++i) {
        // The 14-bit index holds type in bits 0 to 3, then two rook fields of two bits, three
        // knight bits, two side bits and near in bit 13.
        const int type = i & 15, w1 = (i >> 4) & 3, w2 = (i >> 6) & 3, kn = (i >> 8) & 7;
        const int side = (i >> 11) & 3;
        const bool near = (i >> 13) & 1;
        const bool rook_left = w1 == 1 || w2 == 1, rook_right = w1 == 2 || w2 == 2, any_rook = w1 || w2;
        // Each figure is the strongest pattern found, not a sum. Left and right need a rook on
        // their side to rise above 0, while front starts at 30.
        int left = 0, right = 0, front = 30;
        // A rook with a pawn or cannon bit on the same side gives 200; a knight on that side or a
        // second rook there gives 275.
        if (rook_left && (side == 1 || side == 3)) left = std::max(left, 200);
        if (rook_left && (kn == 4 || kn == 6)) left = std::max(left, 275);
        if (w1 == 1 && w2 == 1) left = std::max(left, 275);
        if (rook_right && (side == 2 || side == 3)) right = std::max(right, 200);
        if (rook_right && (kn == 1 || kn == 3)) right = std::max(right, 275);
        if (w1 == 2 && w2 == 2) right = std::max(right, 275);
        if (any_rook && (kn == 1 || kn == 2 || kn == 3 || kn == 4 || kn == 6)) front = std::max(front, 210);
        // Has an effect only where no listed knight pattern has already raised front to 210.
        if (near && any_rook) front = std::max(front, 150);
        // A lone rook has left = 0, below 135, and gets 150. Supported ones go from 200 to 215 and
        // from 275 to 290, and without a rook the result is 15.
        const int left_back = rook_left && left < 135 ? 150 : left + 15;
        const int right_back = rook_right && right < 135 ? 150 : right + 15;
        int v = 0;
        // Types 1 to 5 and 13 to 15 are those threat_type produces. Types 8 to 12 bring in front:
        // 8 alone, 9 to 12 as the larger of front and type 1 to 4. Type 3 with w1 = 1 and kn = 4
        // gives 275 + 15 = 290. Types 0, 6 and 7 give 0.
        switch (type) {
            case 1: v = left; break;
            case 2: v = right; break;
            case 3: v = left + 15; break;
            case 4: v = right + 15; break;
            case 5: v = std::max(left, right) + 15; break;
            case 8: v = front; break;
            case 9: v = std::max(front, left); break;
            case 10: v = std::max(front, right); break;
            case 11: v = std::max(front, left + 15); break;
            case 12: v = std::max(front, right + 15); break;
            case 13: v = left_back; break;
            case 14: v = right_back; break;
            case 15: v = std::max(left_back, right_back); break;
            default: v = 0; break;
        }
        // The near bit takes 75 off the back types without going below 0: 150 becomes 75 and 15
        // becomes 0. For the frontal types the same bit raises the danger instead.
        if (type >= 13 && near) v = v >= 76 ? v - 75 : 0;
        king_danger[i] = static_cast<std::int16_t>(v);
    }
}

void build_neighbour_block() {
    for (int c = 0; c < 2; ++c) {
        // The test for 2 and above keeps an empty neighbour, slot 0, from passing as one of
        // White's pieces.
        auto own = [c](int s) { return s >= 2 && (s & 1) == c; };
        auto advisor = [c](int s) { return s == SLOT_ADVISOR + c || s == SLOT_ADVISOR + 2 + c; };
        for (int i = 0; i < 9; ++i)
            for (int a = 0; a < SLOT_COUNT; ++a)
                for (int z = 0; z < SLOT_COUNT; ++z) {
                    // The rule speaks of the king's left and right seen from its own side;
                    // Black's palace index is taken turned, so its sides exchange.
                    const int left = c == 0 ? a : z, right = c == 0 ? z : a;
                    const int file = i % 3;
                    bool set;
                    // On an outer palace file only the neighbour towards the middle must be the
                    // king's own piece. On the middle file both must be, and at home, index 1, at
                    // least one of them must be an advisor.
                    if (file == 0) set = own(right);
                    else if (file == 2) set = own(left);
                    else if (i == 1) set = own(left) && own(right) && (advisor(left) || advisor(right));
                    else set = own(left) && own(right);
                    neighbour_block[c][i][a][z] = static_cast<std::int16_t>(set ? NEAR_BIT : 0);
                }
    }
}

void build_triples() {
    for (int occ = 0; occ < 512; ++occ)
        for (int f = 0; f < 9; ++f) {
            const Walk left = walk_line(occ, 9, f, -1), right = walk_line(occ, 9, f, 1);
            LineTriples t{};
            for (int i = 0; i < 3; ++i) {
                // Missing pieces are stored as 9 on both sides, unlike the -1 that the scans and
                // screens use on the low side.
                t.low[i] = static_cast<std::int8_t>(i < left.count ? left.points[i] : 9);
                t.high[i] = static_cast<std::int8_t>(i < right.count ? right.points[i] : 9);
            }
            // Because a missing piece counts as 9, an absent second piece on the left makes
            // left_pair true, while one on the right makes right_pair depend on f alone. A point
            // on file 1 with pieces on 4 and 7 has high[1] = 7, so right_pair is false.
            const bool right_pair = t.high[1] <= 5 || f >= 3, left_pair = t.low[1] >= 3 || f <= 5;
            // The ten entries form two groups of five. Only the first two of each group depend on
            // the flags and drop to 0 when the flag is false.
            t.pair = {static_cast<std::int8_t>(right_pair ? -80 : 0), static_cast<std::int8_t>(right_pair ? 80 : 0),
                      -40, 40, 0,
                      static_cast<std::int8_t>(left_pair ? -80 : 0), static_cast<std::int8_t>(left_pair ? 80 : 0),
                      -40, 40, 0};
            rank_triples[occ][f] = t;
        }
    for (int occ = 0; occ < 1024; ++occ)
        for (int r = 0; r < 10; ++r) {
            const Walk down = walk_line(occ, 10, r, -1), up = walk_line(occ, 10, r, 1);
            LineTriples t{};
            for (int i = 0; i < 3; ++i) {
                // On files the filler is 10, since 9 is a real rank there.
                t.low[i] = static_cast<std::int8_t>(i < down.count ? down.points[i] : 10);
                t.high[i] = static_cast<std::int8_t>(i < up.count ? up.points[i] : 10);
            }
            // Only the first entry looks at the occupancy: a second piece above that still stands
            // below rank 5 gives -80, otherwise -22. The next depends on the point's own rank, and
            // the rest are fixed.
            t.pair = {static_cast<std::int8_t>(t.high[1] < 5 ? -80 : -22), static_cast<std::int8_t>(r < 5 ? 22 : 80),
                      -40, 40, 0, -22, 22, -40, 40, 0};
            file_triples[occ][r] = t;
        }
}

}  // namespace

void eval_tables_init() {
    static std::once_flag built;
    // Repeated calls are harmless, and a thread arriving during the build waits until it is
    // finished.
    std::call_once(built, [] {
        // From here to build_triples each builder reads only compile-time data and writes tables
        // of its own, so these seven do not depend on one another's order.
        build_rays();
        build_scans();
        build_screens();
        build_screen_penalties();
        build_king_danger();
        build_neighbour_block();
        build_triples();
        material_build();
    });
}
