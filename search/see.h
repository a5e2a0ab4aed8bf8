// Static exchange evaluation.
#pragma once

#include <array>

#include "board/board.h"

// Exchange value per piece code.
extern std::array<int, 512> see_value;
void see_values_init();
int see_move(Move m, const Board& b);

// The pieces of one colour that can take on the target point next, largest code first,
// so the next to take is the last entry.
constexpr int ATTACKER_LIST_CAPACITY = 34;
struct AttackerList {
    int count;
    std::array<Square, ATTACKER_LIST_CAPACITY> squares;
};
// The most colour c gains by capturing on t, where a piece worth w stands (0 when c
// does better not to capture); lists is indexed by colour.
int see_exchange(AttackerList* lists, const Board& b, int c, Square t, int w);
// The piece on q leaves towards t: the pieces it uncovered behind it join the lists.
void see_xray(AttackerList* lists, const Board& b, Square q, Square t);
// Adds every piece of colour c that attacks t directly on the board.
void see_add_attackers(AttackerList& list, const Board& b, Square t, int c);
