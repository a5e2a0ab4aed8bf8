// The positional terms of the full evaluation. Each reads only the Board and
// the tables of eval_tables_init, and returns White's value minus Black's.
#pragma once

#include "board/board.h"

// King safety.
int eval_king_threats(const Board& b);  // facing cannons with the attackers near, exposed kings
int eval_palace_pawns(const Board& b);  // enemy pawns by the palace, rooks against a bare palace
int palace_knights(const Board& b);     // enemy knights next to the palace
int king_exits(const Board& b);         // a king walled in by its own pieces

// Rook and cannon lines.
int eval_rook_mobility(const Board& b);  // rooks shut in on their rank and file
int eval_rook_pairs(const Board& b);     // opposed rooks with one piece between them
int eval_king_file(const Board& b);      // a cannon behind two screens on a king's file
int king_rank_screens(const Board& b);   // the same on a king's rank

// Knights.
int eval_knights(const Board& b);  // blocked legs, bishop cover, knight pairs
