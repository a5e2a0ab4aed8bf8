// Move geometry: tables over the difference of two points, and destination
// lists per point.
#include "board/moves.h"

namespace {

// Ranks are 16 apart, so 33 is two ranks up and one file right, and 14 is one rank up and two
// files left.
constexpr std::array<int, 8> knight_deltas = {-33, -31, -18, -14, 14, 18, 31, 33};
// Paired by index with knight_deltas: the leg is one step along the longer part of the jump, so 33
// goes with 16 and 14 with -1.
constexpr std::array<int, 8> knight_legs = {-16, -16, -1, 1, -1, 1, 16, 16};
constexpr std::array<int, 4> elephant_deltas = {-34, -30, 30, 34};
constexpr std::array<int, 4> diagonal_steps = {-17, -15, 15, 17};
constexpr std::array<int, 4> line_steps = {-16, -1, 1, 16};

// Differences can be negative; the offset moves them into the array's range.
constexpr void set(DeltaTable& t, int d, int v) { t.v[d + DELTA_OFFSET] = v; }
constexpr void add_bits(DeltaTable& t, int d, int v) { t.v[d + DELTA_OFFSET] |= v; }

constexpr void for_line_deltas(auto&& f) {
    // Nine steps cover the longest line, a file of ten points.
    for (int u : line_steps)
        for (int k = 1; k <= 9; ++k) f(k * u, u, k);
}

constexpr int sq(const char* name) { return square_of(name[0] - 'a', name[1] - '0'); }

// N must be at least one more than the longest row, so that a zero is left to end each list.
// Points without a row get an empty list.
template <std::size_t N>
constexpr std::array<std::array<int, N>, 256> build_lists(
    std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> rows) {
    std::array<std::array<int, N>, 256> t{};
    for (const auto& [from, tos] : rows) {
        int i = 0;
        for (const char* to : tos) t[sq(from)][i++] = sq(to);
    }
    return t;
}

// LineTargets for a line of n points, point i being bit n - 1 - i of the occupancy bits.
template <int N>
constexpr std::array<std::array<LineTargets, 1 << N>, N> build_line_targets() {
    std::array<std::array<LineTargets, 1 << N>, N> t{};
    for (int i = 0; i < N; ++i)
        for (int bits = 0; bits < (1 << N); ++bits) {
            LineTargets& e = t[i][bits];
            for (int side : {LOW_SIDE, HIGH_SIDE}) {
                const int dir = side == LOW_SIDE ? -1 : 1;
                int found = 0;
                // Walks away from point i and records the distance to the first two pieces on that
                // side; a distance of 0 means there is none. With N = 9, i = 4 and pieces on
                // points 2 and 0, the low side gets first = 2 and second = 4.
                for (int j = i + dir, k = 1; j >= 0 && j < N && found < 2; j += dir, ++k) {
                    if (!(bits & (1 << (N - 1 - j)))) continue;
                    (found == 0 ? e.first : e.second)[side] = static_cast<std::uint8_t>(k);
                    ++found;
                }
            }
        }
    return t;
}

}  // namespace

constinit const std::array<std::array<LineTargets, 512>, 9> rank_targets = build_line_targets<9>();
constinit const std::array<std::array<LineTargets, 1024>, 10> file_targets = build_line_targets<10>();

constinit const DeltaTable delta_line_step = [] {
    DeltaTable t{};
    // Maps a difference to its unit step, 48 to 16 and -3 to -1, and leaves 0 when the points
    // share no line. It says nothing about pieces in between.
    for_line_deltas([&](int d, int u, int) { set(t, d, u); });
    return t;
}();

constinit const DeltaTable delta_step = [] {
    DeltaTable t{};
    // The groups do not overlap: sideways differences end at 9, file differences are multiples of
    // 16, and the remaining ones lie between these, so no set() overwrites another.
    for (int d : knight_deltas) set(t, d, d);
    for (int d : elephant_deltas) set(t, d, d);
    for (int d : diagonal_steps) set(t, d, d);
    for_line_deltas([&](int d, int u, int) { set(t, d, u); });
    return t;
}();

constinit const DeltaTable delta_attackers = [] {
    DeltaTable t{};
    // Entered for all four directions, whatever the colour or the river; code that uses the table
    // must narrow this down.
    for (int u : line_steps) add_bits(t, u, PAWN);
    for (int d : knight_deltas) add_bits(t, d, KNIGHT);
    for (int d : elephant_deltas) add_bits(t, d, BISHOP);
    for (int d : diagonal_steps) add_bits(t, d, ADVISOR);
    // Bits are added because several kinds share a difference. The king joins only at distance 1.
    for_line_deltas([&](int d, int, int k) { add_bits(t, d, ROOK | CANNON | (k == 1 ? KING : 0)); });
    return t;
}();

constinit const DeltaTable knight_leg_of_delta = [] {
    DeltaTable t{};
    for (int i = 0; i < 8; ++i) set(t, knight_deltas[i], knight_legs[i]);
    // The blocking point of an elephant is halfway: 34 gives 17 and -30 gives -15.
    for (int d : elephant_deltas) set(t, d, d / 2);
    return t;
}();

// Indexed by a point minus the king's square. Values up to 16 in size are line steps; 17 to 23 are
// positions in knight_pair_of. For -17 the entries at 17 and 18 are -33 and -18, the two knight
// placements whose leg is king - 17.
constinit const DeltaTable discovery_step = [] {
    DeltaTable t{};
    set(t, -17, 17);
    set(t, -15, 19);
    set(t, 17, 21);
    set(t, 15, 23);
    for_line_deltas([&](int d, int u, int) { set(t, d, u); });
    return t;
}();

// Entries i and i + 1 (i = 17, 19, 21, 23): the two knight differences whose
// leg is the king's diagonal neighbour named by discovery_step.
constinit const std::array<int, 25> knight_pair_of = {0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0, 0,
                                                      0, 0, 0, 0, -33, -18, -31, -14, 18, 33, 31, 14};

constinit const std::array<std::array<int, 9>, 256> knight_destinations = [] {
    std::array<std::array<int, 9>, 256> t{};
    // All eight jumps are stored without a border test, so users must check the target square. The
    // ninth entry stays 0.
    for (int r = 0; r < 10; ++r)
        for (int f = 0; f < 9; ++f)
            for (int i = 0; i < 8; ++i) t[square_of(f, r)][i] = square_of(f, r) + knight_deltas[i];
    return t;
}();

constinit const std::array<std::array<int, 5>, 256> elephant_destinations = build_lists<5>({
    {"c0", {"a2", "e2"}}, {"g0", {"i2", "e2"}}, {"a2", {"c0", "c4"}}, {"e2", {"c0", "g0", "c4", "g4"}},
    {"i2", {"g0", "g4"}}, {"c4", {"a2", "e2"}}, {"g4", {"i2", "e2"}}, {"c5", {"a7", "e7"}},
    {"g5", {"i7", "e7"}}, {"a7", {"c9", "c5"}}, {"e7", {"c9", "g9", "c5", "g5"}}, {"i7", {"g9", "g5"}},
    {"c9", {"a7", "e7"}}, {"g9", {"i7", "e7"}},
});

constinit const std::array<std::array<int, 5>, 256> king_destinations = build_lists<5>({
    {"d0", {"d1", "e0"}}, {"e0", {"d0", "f0", "e1"}}, {"f0", {"e0", "f1"}},
    {"d1", {"d0", "d2", "e1"}}, {"e1", {"e0", "e2", "d1", "f1"}}, {"f1", {"f0", "f2", "e1"}},
    {"d2", {"d1", "e2"}}, {"e2", {"e1", "d2", "f2"}}, {"f2", {"f1", "e2"}},
    {"d7", {"d8", "e7"}}, {"e7", {"e8", "d7", "f7"}}, {"f7", {"f8", "e7"}},
    {"d8", {"d9", "d7", "e8"}}, {"e8", {"e9", "e7", "d8", "f8"}}, {"f8", {"f9", "f7", "e8"}},
    {"d9", {"d8", "e9"}}, {"e9", {"d9", "f9", "e8"}}, {"f9", {"e9", "f8"}},
});
