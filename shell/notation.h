// Coordinate notation: a point is a file letter and a rank digit (e2), a move
// its two points (h2e2), a variation its moves separated by blanks.
#pragma once

#include <cstddef>

#include "board/board.h"

Square square_parse(const char* text);
bool square_text(Square s, char* out, std::size_t size);
Move move_parse(const char* text);
bool move_text(Move m, char* out, std::size_t size);
bool pv_text(const Move* pv, char* out, std::size_t size);
