/*
 * Builds the table that gives every material signature, the piece counts of both sides together, a
 * value from White's view and the id of a recogniser row. material_build first fills each entry
 * from the counts its position in the table stands for. If recognisers are on, it then walks the
 * rows of recogniser_ranges, which claim signatures and shrink the value of most of them.
 * material_index later turns a board's counts into the same position, so a lookup costs one read.
 * The settings in engine_params are read during the build, so a changed switch shows only after
 * another build.
 */
#include "eval/material.h"

#include <algorithm>
#include <cstring>

#include "eval/evaluate.h"
#include "eval/params.h"
#include "platform/diag.h"
#include "platform/platform.h"

// Owned here: null until material_build allocates it and null again after material_release, so a
// lookup is valid only between the two.
MaterialEntry* material_table = nullptr;

namespace {

// Pawn-majority bonus by the attack units of the row chosen and the pawn surplus 0..5.
constexpr int majority_bonus[9][6] = {
    {0, 30, 60, 90, 90, 90},
    {0, 25, 70, 70, 70, 70},
    {0, 40, 80, 80, 80, 80},
    {0, 40, 80, 80, 80, 80},
    {0, 40, 80, 80, 80, 80},
    {0, 5, 10, 40, 40, 40},
    {0, 0, 0, 30, 30, 30},
    {0, 0, 0, 30, 30, 30},
    {0, 0, 0, 30, 30, 30},
};
// Bonus of the side with more attack units, by the weaker side's units.
constexpr std::array<int, 9> attack_surplus = {10, 10, 40, 70, 0, 0, 0, 0, 0};
// Worth of each advisor and bishop by the smaller side's attack units.
constexpr std::array<int, 9> defender_worth = {0, 0, 10, 20, 20, 20, 10, 0, 0};
// Pawns against little attacking material: per-pawn step and material divisor.
constexpr int ENDGAME_PAWN_STEP = 5;
// Integer division drops the remainder: against 500 of enemy attack each pawn gains (1000 - 500) /
// 40 = 12, and against none it gains 25.
constexpr int ENDGAME_PAWN_DIVISOR = 40;
// Attacking material at or below which a side's pawns gain worth.
constexpr int ENDGAME_ATTACK_LIMIT = 1000;
// The +39/-40 of the knight-and-cannon pair and of a lone side with rooks.
constexpr int PAIR_BONUS_WHITE = 39;
// One point away from the White value, so swapping colours does not exactly negate a base value: a
// rook against knight and cannon adds 39 when White has the rook and -40 when Black has it.
constexpr int PAIR_BONUS_BLACK = -40;

// Counts of one side, at most 2 of each piece and 5 pawns. That keeps units() within 0..8, the
// range of the nine-entry tables above. The field order matters, because side_material fills the
// struct by position.
struct SideCounts {
    int rooks, knights, cannons, advisors, bishops, pawns;
    int units() const { return 2 * rooks + knights + cannons; }
    int attack() const { return 500 * rooks + 200 * knights + 200 * cannons; }
    int material() const {
        return attack() + 70 * advisors + 70 * bishops + 30 * pawns;
    }
};

// The counts of one side's part of the index, 0..1457.
constexpr SideCounts side_counts(int s) {
    // The number is read as mixed-radix digits, pawns lowest (base 6), then bishops, advisors,
    // cannons, knights and rooks (base 3). For s = 500: 500 % 6 = 2 pawns, 83 % 3 = 2 bishops, 27
    // gives no advisors, 9 no cannons, 3 no knights, and 1 rook remains. The order has to agree
    // with material_index_of, or the entries would be filled for the wrong signatures.
    SideCounts c{};
    c.pawns = s % 6;
    s /= 6;
    c.bishops = s % 3;
    s /= 3;
    c.advisors = s % 3;
    s /= 3;
    c.cannons = s % 3;
    s /= 3;
    c.knights = s % 3;
    c.rooks = s / 3;
    return c;
}

// With at most 5 pawns a side the surplus stays within the six columns. Black's surplus reads the
// same row with the sign turned.
int pawn_term(int row, int white_pawns, int black_pawns) {
    if (white_pawns > black_pawns) return majority_bonus[row][white_pawns - black_pawns];
    if (black_pawns > white_pawns) return -majority_bonus[row][black_pawns - white_pawns];
    return 0;
}

// The value of a signature from White's view, built from the balance between the sides. The plain
// material difference, SideCounts::material, is not part of it; apply_row has to add it before
// scaling.
int base_value(const SideCounts& w, const SideCounts& k, const EngineParams& params) {
    const int wu = w.units();
    const int ku = k.units();
    const int m = std::min(wu, ku);
    int v = 0;
    int row;
    // With equal units the kind of pieces decides. Having rooks when the other side has none comes
    // first, so a rook against knight and cannon (2 units each) scores for the rook and the pair
    // is ignored. The pair counts only when both sides or neither have rooks, and cancels when
    // both own one.
    if (wu == ku) {
        int x = 0;
        if ((w.rooks > 0) != (k.rooks > 0)) {
            x = w.rooks > 0 ? PAIR_BONUS_WHITE : PAIR_BONUS_BLACK;
        } else {
            const bool white_pair = w.knights > 0 && w.cannons > 0;
            const bool black_pair = k.knights > 0 && k.cannons > 0;
            if (white_pair && !black_pair) x = PAIR_BONUS_WHITE;
            if (black_pair && !white_pair) x = PAIR_BONUS_BLACK;
        }
        if (params.eval_attack_balance) v += x;
        row = wu;
    } else if (ku < wu) {
        // The surplus bonus depends on the weaker side's units, not on the gap: 5 against 3 and 8
        // against 3 both give 70.
        if (params.eval_attack_balance) v += attack_surplus[ku];
        // A weaker side below 4 units selects row 0, where extra pawns count most; otherwise the
        // stronger side's units select the row. Two more pawns are worth 60 at 5 units against 3,
        // but nothing at 6 against 5, which reads row 6.
        row = ku < 4 ? 0 : wu;
    } else {
        if (params.eval_attack_balance) v -= attack_surplus[wu];
        row = wu < 4 ? 0 : ku;
    }
    if (params.eval_pawn_majority) v += pawn_term(row, w.pawns, k.pawns);
    if (params.eval_defenders) {
        // The smaller side's units set the worth for both sides, so equal defenders cancel. The
        // extra 5 per advisor holds even where that worth is 0. Example with m = 4: four
        // defenders, two of them advisors, give 4 * 20 + 10 = 90; three with one advisor give 65,
        // a net 25.
        v += (w.advisors + w.bishops) * defender_worth[m] + 5 * w.advisors;
        v -= (k.advisors + k.bishops) * defender_worth[m] + 5 * k.advisors;
    }
    if (params.eval_endgame_pawns) {
        // Each side's pawns are valued by the attack of the opponent, hence ka for White's pawns
        // and wa for Black's. Three White pawns against a lone rook: 3 * ((5 - 3) * 5 + 500 / 40)
        // = 3 * 22 = 66. The step shrinks as pawns increase and reaches 0 at five, so it never
        // turns negative.
        const int wa = w.attack();
        const int ka = k.attack();
        if (ka <= ENDGAME_ATTACK_LIMIT)
            v += w.pawns * ((5 - w.pawns) * ENDGAME_PAWN_STEP + (ENDGAME_ATTACK_LIMIT - ka) / ENDGAME_PAWN_DIVISOR);
        if (wa <= ENDGAME_ATTACK_LIMIT)
            v -= k.pawns * ((5 - k.pawns) * ENDGAME_PAWN_STEP + (ENDGAME_ATTACK_LIMIT - wa) / ENDGAME_PAWN_DIVISOR);
    }
    return v;
}

// Ranges of the recogniser rows, as "R N C P A B / r n c p a b" of the first and the
// second side: a single count or a range lo-hi. Row 0 (all counts 0) has no function of
// its own: its signature is evaluated in full.
constexpr const char* recogniser_ranges[RECOGNISER_COUNT] = {
    "0 0 0 0 0 0 / 0 0 0 0 0 0",  // 0
    "0 0 0 0 0-2 0-2 / 0 0 0 0 0-2 0-2",  // 1
    "0 0 0 1 0-2 0-2 / 0 0 0 0 1 0",  // 2
    "0 0 0 2 0-2 0-2 / 0 0 0 0 2 0",  // 3
    "0 0 0 2 0-2 0-2 / 0 0 0 0 0 2",  // 4
    "1 0 0 0 0-2 0-2 / 0 0 0 0 2 2",  // 5
    "1 0 0 1 0-2 0-2 / 1 0 0 0 2 0-2",  // 6
    "1 0 0 0 0-2 0-2 / 1 0 0 0 0-2 0-2",  // 7
    "2 0 0 0 0-2 0-2 / 1 1 0 0 2 2",  // 8
    "2 0 0 0 2 0-2 / 1 0 1 0-1 2 0-2",  // 9
    "2 0 0 0 0-2 0-2 / 1 0 1 0 2 0-2",  // 10
    "1 0 0 0 0-2 0-2 / 0 0 1 0-1 2 0-2",  // 11
    "1 0 0 0 1-2 0-2 / 0 0 1 0-2 2 0-2",  // 12
    "1 0 0 0 2 1-2 / 0 0 1 0-3 2 0-2",  // 13
    "1 0 0 0 0-2 0-2 / 0 0 1 0-1 0-2 2",  // 14
    "1 0 0 0 1-2 0-2 / 0 0 1 0-2 0-2 2",  // 15
    "1 0 0 0 2 1-2 / 0 0 1 0-3 0-2 2",  // 16
    "1 0 0 0 2 1-2 / 0 0 1-2 0-1 0-2 2",  // 17
    "1 0 0 0 1-2 1-2 / 0 0 1-2 0-1 2 0-2",  // 18
    "1 0 0 0 1-2 0-2 / 0 0-1 1 0 0-2 2",  // 19
    "1 0 0 0 0-2 1-2 / 0 0-1 1 0 0-2 2",  // 20
    "1 0 0 0 0-2 0-2 / 0 0-1 1 0 2 0-2",  // 21
    "2 0 0 0 0-2 0-2 / 0 1 1 0 2 2",  // 22
    "2 0 0 0 0-2 0-2 / 0 0 2 0 2 2",  // 23
    "0 0 1 0-1 0-2 0-2 / 0 0 0 0 2 2",  // 24
    "0 1 0 1 0-2 0-2 / 0 0 0 0-1 2 2",  // 25
    "0 1 0 1 2 0-2 / 0 0 0 0-2 2 2",  // 26
    "0 1 0 1 2 2 / 0 0 0 3-4 2 2",  // 27
    "0 1 0 1 0-2 1-2 / 0 0 1 0 1-2 1-2",  // 28
    "0 1 0 1 1-2 0-2 / 0 0 1 0 1-2 1-2",  // 29
    "0 0 0 2 0-2 0-2 / 0 0 0 1 2 0-2",  // 30
    "0 0 0 2 0-2 0-2 / 0 1 0 0 1-2 0-2",  // 31
    "0 0 0 2 0-2 0-2 / 0 0 0 1 1 1-2",  // 32
    "0 0 0 0-3 2 2 / 0 0 0 0-2 2 2",  // 33
    "0 0 0 0-2 1-2 0-2 / 0 0 0 0-1 2 2",  // 34
    "0 0 0 0-2 0-2 1-2 / 0 0 0 0-1 2 2",  // 35
    "0 0 0 0-2 0-2 0-2 / 0 0 0 0 1-2 1-2",  // 36
    "0 0 0 1 0-2 0-2 / 0 0 0 0 0-2 1-2",  // 37
    "0 0 0 1 0-2 0-2 / 0 0 0 1 0-2 0-2",  // 38
    "0 0 0 0 0-2 0-2 / 0 0 0 0 0-2 0-2",  // 39
    "0 0 0 1 0-2 0-2 / 0 0 0 0 1 0",  // 40
    "0 0 1 1 0 0 / 0 0 0 1 1 1",  // 41
    "0 0 1 1 0 0 / 0 0 0 0-1 0-2 2",  // 42
    "0 1 0 1 0-2 0-2 / 0 0-1 0 0 2 2",  // 43
    "0 1 0 1 1-2 0-2 / 0 0-1 0 0-1 2 2",  // 44
    "0 1 0 1 2 2 / 0 0-1 0 0-1 2 2",  // 45
    "0 1 0 1 0-2 0-2 / 0 0 0 0-2 2 2",  // 46
    "0 1 0 0 0-2 0 / 0 0 0 1 0-2 0-2",  // 47
    "0 0 1 0 0-2 0-2 / 0 0 0 0-1 2 2",  // 48
    "0 0 1 0 1-2 0 / 0 0 0 2 1-2 0-2",  // 49
    "0 0 1 0 1 1-2 / 0 0 0 0-2 1 1",  // 50
    "0 0 1 0 0-1 0-2 / 0 0 0 0-1 1-2 1-2",  // 51
    "0 0 1 0 2 0 / 0 0 1 0-1 0-2 0-2",  // 52
    "0 0 1 0-1 0-2 0-2 / 0 0 0 0-1 2 2",  // 53
    "0 0 1 0-1 1-2 0-2 / 0 0 0 0-2 2 2",  // 54
    "0 0 1 0-1 0-2 0-2 / 0 1 0 0 2 2",  // 55
    "0 0 1 0-1 0-1 0-2 / 0 1 0 0 1-2 1-2",  // 56
    "0 0 1 0-1 0-1 0 / 0 1 0 0 1-2 0-2",  // 57
    "0 0 1 0-1 0 0-2 / 0 1 0 0 0-2 0-2",  // 58
    "0 0 1 0-1 0 0 / 0 0 1 0 0-2 0",  // 59
    "0 0 1 0-1 0 0 / 0 0 0 1 2 1-2",  // 60
    "0 0 1 0-1 1-2 2 / 0 1 0 0-1 2 2",  // 61
    "0 0 1 0 0 1 / 0 0 0 2 0-2 0-2",  // 62
    "0 0 1 1 0-2 0-2 / 0 0 0 1 2 2",  // 63
    "0 0 1 1 0 0 / 0 0 0 0 1 1",  // 64
    "0 0 1 1 0 0 / 0 0 0 0 1-2 2",  // 65
    "0 0 1 1 0 0 / 0 0 0 0 2 1-2",  // 66
    "0 0 1 2 2 0 / 0 1 0 1 2 2",  // 67
    "0 0 1 2 1 2 / 0 0 1 1 2 2",  // 68
    "0 1 0 0 1 0-2 / 0 0 0 1-2 0-2 1-2",  // 69
    "0 1 0 0 1 0-2 / 0 0 0 1-2 1-2 0-2",  // 70
    "0 1 0 0 0-2 0-2 / 0 0 0 1 0-2 0-2",  // 71
    "0 1 0 0 1-2 0-2 / 0 0 0 2 0-2 0-2",  // 72
    "0 1 0 0 0-2 1-2 / 0 0 0 1-2 0-2 0-2",  // 73
    "0 1 0 0 0-2 0-2 / 0 1 0 0 0-2 0-2",  // 74
    "0 1 0 1 2 0-2 / 0 1 0 0-1 2 1-2",  // 75
    "0 1 0 1 1-2 0-2 / 0 0 1 0 1-2 2",  // 76
    "0 1 0 1 0-2 0-2 / 0 0 1 0-1 0 2",  // 77
    "0 1 0 0 0-2 0-2 / 0 0 1 0 0-2 0-2",  // 78
    "0 1 0 0-1 1-2 0-2 / 0 0 0-1 0 2 2",  // 79
    "0 1 0 0-1 2 0-2 / 0 0 0-1 0-1 2 2",  // 80
    "0 1 0 0 0-2 0-2 / 0 0-1 0 0 2 0-2",  // 81
    "0 1 0 0 0-2 0-2 / 0 0-1 0 0 0-2 1-2",  // 82
    "0 1 0 1 0-2 0-2 / 0 1 0 0 2 0-2",  // 83
    "0 1 0 1 0-2 0-2 / 0 1 0 0 1-2 1-2",  // 84
    "0 1 0 1 0-2 0-2 / 0 1 0 0 2 0",  // 85
    "0 1 0 1 1-2 0-2 / 0 0 1 0 2 0",  // 86
    "0 1 0 1 0-2 1-2 / 0 0 1 0 2 0",  // 87
    "0 1 0 0-1 0-2 0-2 / 0 0 1 0-1 0 2",  // 88
    "0 0 2 0 0 0-1 / 0 0 0-1 0 0-2 2",  // 89
    "0 0 2 0 0 0 / 0 0 1 0 0-2 0-2",  // 90
    "0 0 2 0 0 0 / 0 1 0 1 1 0-2",  // 91
    "0 0 2 0 0 0-1 / 0 0 1 0 0-2 2",  // 92
    "0 0 2 0 0 0-1 / 0 0-1 0 0 2 2",  // 93
    "0 0 2 0 0 0-1 / 0 0 0 0-1 2 2",  // 94
    "0 2 0 0 0-2 0-2 / 0 1 0 0-1 2 2",  // 95
    "0 0 2 0 2 2 / 0 1 0 0-2 2 2",  // 96
    "0 0 2 0 0 0-2 / 0 1 0 1 0-2 1-2",  // 97
    "0 0 2 0 1-2 0-2 / 0 0 1 0-1 0-2 2",  // 98
    "0 0 2 0 0-2 1-2 / 0 0 1 0-1 0-2 2",  // 99
    "0 0 2 0 0-2 0-2 / 0 0 1 0 0-2 2",  // 100
    "0 0 2 0 0-2 1-2 / 0 0 1 1 0-2 2",  // 101
    "1 0 0 0 0-2 0-2 / 0 0-1 0 0 2 2",  // 102
    "1 0 0 0 0-2 0-2 / 0 0 0 0-3 2 2",  // 103
    "1 0 0 0 0-2 0-2 / 0 0 1 0-2 0-2 2",  // 104
    "1 0 0 0 0-2 1-2 / 0 0 1 0-2 2 0-2",  // 105
    "1 0 0 0 1-2 0-2 / 0 0 1 0-2 2 0-2",  // 106
    "1 0 0 0 0-2 0-2 / 0 0-2 0 0 2 2",  // 107
    "1 0 0 0 1-2 1-2 / 0 1 0-1 0 2 2",  // 108
    "1 0 0 0 0-2 0-2 / 0 0-1 1 0 0-2 2",  // 109
    "1 0 0 0 0-2 0-2 / 0 0-1 1 0 2 0-2",  // 110
    "1 0 0 0 0-2 0-2 / 0 0 2 0-1 0-1 0-2",  // 111
    "1 0 0 0 0-2 1-2 / 0 0 2 0-1 0-2 0-1",  // 112
    "1 0 0 0 1-2 0-2 / 0 0 2 0-1 0-2 0-1",  // 113
    "1 0 0 0 1-2 0-2 / 0 0 2 0 0-2 0-2",  // 114
    "1 0 0 0 0-2 1-2 / 0 0 2 0 0-2 0-2",  // 115
    "1 0 0 1 0-2 1-2 / 0 0 2 0 2 2",  // 116
    "1 0 0 1 1-2 0-2 / 0 0 2 0 2 2",  // 117
    "1 0 0 0-1 0 0 / 1 0 0 0 1-2 0-2",  // 118
    "1 0 0 0-1 0-2 0-2 / 1 0 0 0 2 0-2",  // 119
    "1 0 0 0-1 2 0-2 / 1 0 0 0-1 2 0-2",  // 120
    "1 0 0 1 2 2 / 1 0 0 2 2 0-1",  // 121
    "1 0 0 1 2 2 / 1 0 0 2 1-2 2",  // 122
    "1 0 0 0 0-2 0-2 / 1 0 0 0 0-2 0-2",  // 123
    "1 0 1 0 0 0 / 1 0 0 0 1-2 0-2",  // 124
    "1 0 1 0 0 0 / 1 0 0 0 0-2 1-2",  // 125
    "0 0 1 0-1 0 0-1 / 0 1 0 0 0-2 0-2",  // 126
    "2 0 0 0 0-2 0-2 / 1 0 0 0-1 2 2",  // 127
    "0 0 1 0-2 0-2 0-2 / 0 0 1 0 2 2",  // 128
    "0 0 1 0-2 2 0-2 / 0 0 1 0-1 2 2",  // 129
    "0 0 1 0-2 2 0-2 / 0 1 0 0-1 2 2",  // 130
    "0 1 0 0-2 2 0-2 / 0 0 1 0-1 2 2",  // 131
    "0 0 1 0-2 1-2 1-2 / 0 0 1 0-1 2 2",  // 132
    "0 1 0 0-2 1-2 1-2 / 0 0 1 0-1 2 2",  // 133
    "0 1 0 0-2 2 0-2 / 0 1 0 0-1 2 2",  // 134
    "0 1 0 0-2 1-2 1-2 / 0 1 0 0-1 2 2",  // 135
    "0 0 1 0-1 0 2 / 0 0 0 1-2 2 2",  // 136
    "0 0 1 0-1 0 2 / 0 0 0 0-2 0-1 2",  // 137
    "0 0 1 0 0-1 0-1 / 0 0 1 0 0 0",  // 138
    "0 0 1 0 0-1 0-2 / 0 0 0 0-1 0-2 2",  // 139
    "0 0 1 0 0 0-2 / 0 0 0 0-1 0-2 0-2",  // 140
    "1 0 0 0-1 0-2 0-2 / 0 0 1 0 2 2",  // 141
    "1 1 0 0 0-2 0-2 / 1 0 0 0 2 0-2",  // 142
    "1 0 0 2 0-2 0-2 / 1 0 0 0 2 2",  // 143
    "1 0 0 0-1 0-2 0-2 / 1 0 0 0 1-2 2",  // 144
    "1 0 0 0 0-2 0-2 / 0 0 0 0-2 2 2",  // 145
    "1 0 0 0 0-2 0-2 / 0 1 0 0 0-2 2",  // 146
    "1 0 0 0 0-2 0-2 / 0 0 1 0 2 0-2",  // 147
    "1 0 0 0 0-2 0-2 / 0 0 1 0 0-2 2",  // 148
    "2 0 0 0 0-2 0-2 / 1 0 1 0 2 0-2",  // 149
    "2 0 0 0 0-2 0-2 / 1 0 0 0-1 2 2",  // 150
    "2 0 0 0 0-2 0-2 / 1 0-1 0 0 2 2",  // 151
    "0 1 1 0 0-2 0-2 / 0 0 1 0 2 2",  // 152
    "0 0 2 0 0 0 / 0 0 0 0 0-2 2",  // 153
    "0 1 0 0 0-2 0-2 / 0 0 0 0 0-2 1-2",  // 154
    "0 1 0 0-1 0-2 0-2 / 0 0 0 0 2 2",  // 155
    "0 0 1 0 0 0-2 / 0 0-1 0 0 0-2 0-2",  // 156
    "0 1 0 0-2 0-2 0-2 / 0 1 0 0 2 2",  // 157
    "0 0 1 0 0-2 0-2 / 0 0 0 0 1-2 1-2",  // 158
    "0 0 1 0 0-2 0-2 / 0 0 0 0 0-2 2",  // 159
    "0 0 1 0 0-1 0-1 / 0 0 0 0 1-2 1-2",  // 160
    "0 0 1 0 0-2 0-2 / 0 0 0-1 0 1-2 1-2",  // 161
    "1 0 1 0 0-2 0-2 / 1 0 0 0 2 2",  // 162
    "2 0 0 0 0-2 0-2 / 1 0 1 0 2 0-2",  // 163
    "0 1 0 1 0-2 1-2 / 0 0 1 0 2 0-2",  // 164
    "0 1 0 1 1-2 0-2 / 0 0 1 0 2 0-2",  // 165
    "2 0 0 0 2 1-2 / 1 0 0 0-3 2 2",  // 166
    "1 0 0 0-1 0-2 0-2 / 1 0 0 0 1-2 2",  // 167
    "1 0 0 0 0-2 0-2 / 1 0 0 0 0-2 0-2",  // 168
    "1 0-1 0 0 0-2 0-2 / 1 0 0 0 2 2",  // 169
    "0 0 0 0-1 0-2 0-2 / 0 0 0 0 2 0-2",  // 170
};

// Rows that mark their signature without shrinking its value.
constexpr bool marked_only(int id) { return id >= 2 && id <= 4; }

// Kind 1 shrinks the value, kind 2 only marks the signature, and kind 0 belongs to row 0. The
// parser expects single digits separated by spaces or a slash, and stops after twelve fields.
constexpr RecogniserRow parse_row(int id, const char* text) {
    RecogniserRow row{id == 0 ? 0 : marked_only(id) ? 2 : 1, {}, {}, id == 0 ? eval_full : eval_drawish};
    int field = 0;
    for (const char* s = text; *s != 0 && field < 12;) {
        if (*s == ' ' || *s == '/') {
            ++s;
            continue;
        }
        // A lone digit gives equal bounds, so "1" becomes 1..1, while "0-2" becomes 0..2. After a
        // dash both the dash and the upper digit are skipped.
        const int low = *s++ - '0';
        int high = low;
        if (*s == '-') {
            high = s[1] - '0';
            s += 2;
        }
        row.low[field] = static_cast<std::uint8_t>(low);
        row.high[field] = static_cast<std::uint8_t>(high);
        ++field;
    }
    return row;
}

// Runs at compile time, so the rows exist before any start-up code could ask for them.
constexpr std::array<RecogniserRow, RECOGNISER_COUNT> build_rows() {
    std::array<RecogniserRow, RECOGNISER_COUNT> rows{};
    for (int id = 0; id < RECOGNISER_COUNT; ++id) rows[id] = parse_row(id, recogniser_ranges[id]);
    return rows;
}

// Field order of a row: R N C P A B for each side.
enum RowField { F_ROOK, F_KNIGHT, F_CANNON, F_PAWN, F_ADVISOR, F_BISHOP };

// Reorders the fields: a row has pawns before advisors and bishops, SideCounts has them last.
// Passing them straight through would weigh pawns as advisors. first is 0 for the row's first side
// and 6 for its second.
int side_material(const std::array<int, 12>& n, int first) {
    return SideCounts{n[first + F_ROOK], n[first + F_KNIGHT], n[first + F_CANNON], n[first + F_ADVISOR],
                      n[first + F_BISHOP], n[first + F_PAWN]}
        .material();
}

// The side given as first takes White's place in the index; swapping the two arguments gives the
// same signature with colours exchanged.
int row_index(const std::array<int, 12>& n, int first, int second) {
    return material_index_of(n[first + F_ROOK], n[first + F_KNIGHT], n[first + F_CANNON], n[first + F_ADVISOR],
                             n[first + F_BISHOP], n[first + F_PAWN], n[second + F_ROOK], n[second + F_KNIGHT],
                             n[second + F_CANNON], n[second + F_ADVISOR], n[second + F_BISHOP],
                             n[second + F_PAWN]);
}

// One signature of a row: the entry e with the first side as White, its twin t with
// the first side as Black.
void apply_row(MaterialEntry* table, const RecogniserRow& row, int id, const std::array<int, 12>& n) {
    // Both entries are claimed together, so testing e alone is enough: a free e has a free twin.
    // This also stops a row whose ranges cover a signature and its mirror from shrinking it twice.
    // With equal sides e and t are the same entry, whose base value is 0 and stays 0.
    MaterialEntry& e = table[row_index(n, 0, 6)];
    MaterialEntry& t = table[row_index(n, 6, 0)];
    if (e.recogniser != 0) return;  // an earlier row owns it
    // Lowers the value so that, with the material difference added back, about a quarter remains.
    // With every switch on, a rook against a cannon and two advisors has old = 0 and a difference
    // of 500 - 340 = 160. Then x = 160, q = 120 and the value becomes -120, leaving 40 of 160. The
    // twin gets the exact negation, whatever its base value was.
    if (row.kind == 1) {
        const int old = e.value;
        const int x = static_cast<std::int16_t>(old + side_material(n, 0) - side_material(n, 6));
        const int q = 3 * x / 4;
        e.value = static_cast<std::int16_t>(old - q);
        t.value = static_cast<std::int16_t>(q - old);
    }
    // Marked-only rows reach this too, so their signatures are closed to later rows and keep their
    // full value.
    e.recogniser = static_cast<std::uint16_t>(id);
    t.recogniser = static_cast<std::uint16_t>(id);
}

// Row order is priority, since the first row to reach a signature keeps it. Rows 2 and 40 have the
// same ranges: row 2 marks those signatures, and row 40 finds them taken and cannot shrink them.
void apply_recognisers(MaterialEntry* table) {
    for (int id = 0; id < RECOGNISER_COUNT; ++id) {
        const RecogniserRow& row = recogniser_rows[id];
        std::array<int, 12> n{};
        for (int f = 0; f < 12; ++f) n[f] = row.low[f];
        // Odometer over the twelve ranges, the last field turning fastest.
        for (;;) {
            apply_row(table, row, id, n);
            // Fields at their upper bound fall back to the lower one and carry to the left; a
            // fixed count is always at its bound and just passes the carry on. When the carry runs
            // off the left end, every combination has been visited. Row 1 has four ranges 0-2,
            // hence 81 signatures.
            int f = 11;
            while (f >= 0 && n[f] == row.high[f]) {
                n[f] = row.low[f];
                --f;
            }
            if (f < 0) break;
            ++n[f];
        }
    }
}

}  // namespace

// Indexed by the id that apply_row stores in an entry's recogniser field.
constexpr std::array<RecogniserRow, RECOGNISER_COUNT> recogniser_rows = build_rows();

// Counts above the digits' limits are capped, so three advisors share the entry of two. Without
// the cap an excess count would spill into the neighbouring digit or past the end of the table.
int material_index(const Board& b) {
    const auto& n = b.piece_count;
    auto two = [](int count) { return std::min(count, 2); };
    auto five = [](int count) { return std::min(count, 5); };
    return material_index_of(two(n[W_ROOK]), two(n[W_KNIGHT]), two(n[W_CANNON]), two(n[W_ADVISOR]),
                             two(n[W_BISHOP]), five(n[W_PAWN]), two(n[B_ROOK]), two(n[B_KNIGHT]),
                             two(n[B_CANNON]), two(n[B_ADVISOR]), two(n[B_BISHOP]), five(n[B_PAWN]));
}

// May be called again: it keeps the existing allocation and recomputes every entry from the
// current settings.
void material_build() {
    if (material_table == nullptr)
        material_table = static_cast<MaterialEntry*>(my_malloc(sizeof(MaterialEntry) * MATERIAL_TABLE_SIZE));
    // Every evaluation reads one entry at random.
    platform_advise_large_pages(material_table, sizeof(MaterialEntry) * MATERIAL_TABLE_SIZE);
    // Clears the ids as well as the values: apply_row takes a nonzero recogniser as a claim, so
    // ids left from an earlier build would block every row. It follows the large-page advice
    // because memory is normally backed by pages when first written.
    std::memset(material_table, 0, sizeof(MaterialEntry) * MATERIAL_TABLE_SIZE);

    std::array<SideCounts, MATERIAL_SIDE_COUNT> sides{};
    for (int s = 0; s < MATERIAL_SIDE_COUNT; ++s) sides[s] = side_counts(s);
    // Walks the table in index order, White's number times MATERIAL_SIDE_COUNT plus Black's. A
    // lone White rook is side number 486 (6 * 3 * 3 * 3 * 3), so against a bare side its entry is
    // 486 * MATERIAL_SIDE_COUNT.
    MaterialEntry* entry = material_table;
    for (int w = 0; w < MATERIAL_SIDE_COUNT; ++w)
        for (int k = 0; k < MATERIAL_SIDE_COUNT; ++k, ++entry)
            entry->value = static_cast<std::int16_t>(base_value(sides[w], sides[k], engine_params));

    // Has to wait until all base values are in: apply_row reads them and also writes the twin
    // entry, which the loop above would otherwise overwrite.
    if (engine_params.eval_recognisers) apply_recognisers(material_table);
}

// Resetting the pointer lets a later material_build allocate again instead of writing into
// released memory.
void material_release() {
    my_release(material_table);
    material_table = nullptr;
}
