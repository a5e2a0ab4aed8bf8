// The board's constant tables: point numbering, palace and elephant points,
// piece codes, occupancy masks and hash keys.
#include "board/board.h"

namespace {

// The board sits inside a 16 by 16 grid with at least three spare rows and columns on each side,
// so a step of up to two points from a board point still lands inside a 256-entry table.
constexpr bool on_board(int s) {
    const int row = s >> 4, col = s & 15;
    return row >= 3 && row <= 12 && col >= 3 && col <= 11;
}

// Names are a file letter and one rank digit: "e1" gives file 4, rank 1. Points not named stay 0,
// so a nonzero entry also serves as a membership test.
constexpr std::array<int, 256> build_point_table(std::initializer_list<std::pair<const char*, int>> points) {
    std::array<int, 256> t{};
    for (const auto& [name, value] : points) t[square_of(name[0] - 'a', name[1] - '0')] = value;
    return t;
}

// Advances the caller's state, so repeated calls walk through one fixed sequence; the unsigned
// arithmetic wraps by design.
constexpr std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

constinit const std::array<int, 128> square_from_90 = [] {
    std::array<int, 128> t{};
    for (int i = 0; i < 90; ++i) t[i] = square_of(i % 9, i / 9);
    return t;
}();

// Points count along the ranks, so e1 is 1 * 9 + 4 = 13. Everything off the board shares index 90,
// one past the last point.
constinit const std::array<int, 256> square_to_90 = [] {
    std::array<int, 256> t{};
    for (int s = 0; s < 256; ++s) t[s] = on_board(s) ? square_rank(s) * 9 + square_file(s) : 90;
    return t;
}();

constinit const std::array<int, 256> in_palace = [] {
    std::array<int, 256> t{};
    for (int r : {0, 1, 2, 7, 8, 9})
        for (int f = 3; f <= 5; ++f) t[square_of(f, r)] = 1;
    return t;
}();

constinit const std::array<int, 256> elephant_point = build_point_table({
    {"c0", 1}, {"g0", 1}, {"a2", 1}, {"e2", 1}, {"i2", 1}, {"c4", 1}, {"g4", 1},
    {"c5", 1}, {"g5", 1}, {"a7", 1}, {"e7", 1}, {"i7", 1}, {"c9", 1}, {"g9", 1}});

// Each point has its own number, 1 to 5 in the lower palace and 6 to 10 in the upper; move
// generation only asks whether it is nonzero.
constinit const std::array<int, 256> advisor_point = build_point_table({
    {"d0", 1}, {"f0", 2}, {"e1", 3}, {"d2", 4}, {"f2", 5},
    {"d9", 6}, {"f9", 7}, {"e8", 8}, {"d7", 9}, {"f7", 10}});

// Piece index -> code, in the order of "PpBbAaNnCcRrKk".
constinit const std::array<int, PIECE_INDEX_COUNT> piece_code_of_index = {
    PAWN | WHITE_BIT,    PAWN | BLACK_BIT,    BISHOP | WHITE_BIT, BISHOP | BLACK_BIT,
    ADVISOR | WHITE_BIT, ADVISOR | BLACK_BIT, KNIGHT | WHITE_BIT, KNIGHT | BLACK_BIT,
    CANNON | WHITE_BIT,  CANNON | BLACK_BIT,  ROOK | WHITE_BIT,   ROOK | BLACK_BIT,
    KING | WHITE_BIT,    KING | BLACK_BIT};

// Codes that name no piece give -1, the empty point's 0 among them, so test for an empty point
// before using the result as an index.
constinit const std::array<int, 512> piece_index_of = [] {
    std::array<int, 512> t{};
    t.fill(-1);
    for (int i = 0; i < PIECE_INDEX_COUNT; ++i) t[piece_code_of_index[i]] = i;
    return t;
}();

// The two colours of a type are neighbours in the index order, so halving joins them: knights 6
// and 7 both give 3.
constinit const std::array<int, 512> piece_type_index_of = [] {
    std::array<int, 512> t{};
    t.fill(-1);
    for (int i = 0; i < PIECE_INDEX_COUNT; ++i) t[piece_code_of_index[i]] = i >> 1;
    return t;
}();

// Off-board points are 0 for both sides, so a 0 alone does not prove that a point lies across the
// river.
constinit const std::array<std::array<int, 256>, 2> own_half = [] {
    std::array<std::array<int, 256>, 2> t{};
    for (int s = 0; s < 256; ++s) {
        if (!on_board(s)) continue;
        t[WHITE][s] = square_rank(s) <= 4;
        t[BLACK][s] = square_rank(s) >= 5;
    }
    return t;
}();

// File a is the highest of nine bits: file c gives 1 << 6 = 64.
constinit const std::array<int, 256> square_rank_mask = [] {
    std::array<int, 256> t{};
    for (int s = 0; s < 256; ++s)
        if (on_board(s)) t[s] = 1 << (8 - square_file(s));
    return t;
}();

// Rank 0 is the highest of ten bits and rank 9 the lowest.
constinit const std::array<int, 256> square_file_mask = [] {
    std::array<int, 256> t{};
    for (int s = 0; s < 256; ++s)
        if (on_board(s)) t[s] = 1 << (9 - square_rank(s));
    return t;
}();

// Off-board entries are 0, and ANDing with one would wipe the whole occupancy word, so only board
// points may be used here.
constinit const std::array<int, 256> square_rank_clear = [] {
    std::array<int, 256> t{};
    for (int s = 0; s < 256; ++s)
        if (on_board(s)) t[s] = ~square_rank_mask[s];
    return t;
}();

constinit const std::array<int, 256> square_file_clear = [] {
    std::array<int, 256> t{};
    for (int s = 0; s < 256; ++s)
        if (on_board(s)) t[s] = ~square_file_mask[s];
    return t;
}();

// 15 rows of 90 well-mixed values; the first ones are fixed, the rest drawn
// from a fixed-seed generator so that keys are the same in every build.
constinit const std::array<std::array<std::uint64_t, 90>, 15> zobrist_random = [] {
    std::array<std::array<std::uint64_t, 90>, 15> t{};
    constexpr std::uint64_t first[] = {0x9D39247E33776D41ULL, 0x2AF7398005AAA5C7ULL, 0x44DB015024623547ULL,
                                       0x9C15F73E62A76AE2ULL, 0x75834465489C0C89ULL};
    std::uint64_t state = 0x7A7256696E2D3632ULL;
    // The generator is first drawn at i = 5. Changing the number of fixed values or the fill order
    // would shift the later keys.
    for (int i = 0; i < 15 * 90; ++i) t[i / 90][i % 90] = i < 5 ? first[i] : splitmix64(state);
    return t;
}();
