/*
 * Turns squares and moves into text and back, the move functions building on the square ones. The
 * parsers answer 0 for text they cannot read; the writers return false and leave the buffer alone
 * when it is below their fixed minimum size.
 */
#include "shell/notation.h"

#include <cstring>

Square square_parse(const char* text) {
    if (text[0] < 'a' || text[0] > 'i' || text[1] < '0' || text[1] > '9' || text[2] != 0) return 0;
    // e2 gives 7 + 16 * 5 = 87; a0, the lowest, gives 51, so 0 is free to mean failure.
    return (text[0] - 94) + 16 * (text[1] - 45);
}

bool square_text(Square s, char* out, std::size_t size) {
    if (size < 3) return false;
    out[0] = static_cast<char>((s & 15) + 94);
    out[1] = static_cast<char>((s >> 4) + 45);
    out[2] = 0;
    return true;
}

Move move_parse(const char* text) {
    // Read at most four characters and never past the end of a short text.
    char c[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && text[i] != 0; ++i) c[i] = text[i];
    const char from[3] = {c[0], c[1], 0};
    const char to[3] = {c[2], c[3], 0};
    const Square f = square_parse(from);
    const Square t = square_parse(to);
    if (f == 0 || t == 0) return 0;
    return static_cast<Move>(square_to_90[f] * 128 + square_to_90[t]);
}

bool move_text(Move m, char* out, std::size_t size) {
    if (size < 6) return false;
    if (m == 0) {
        std::memcpy(out, "null", 5);
        return true;
    }
    square_text(move_from_square(m), out, 3);
    // Starts on the first square's terminator, so the two texts join.
    square_text(move_to_square(m), out + 2, 3);
    return true;
}

bool pv_text(const Move* pv, char* out, std::size_t size) {
    if (size < 512) return false;
    std::size_t n = 0;
    out[0] = 0;
    // A variation never holds more than 64 moves; the bound keeps a missing end harmless.
    for (int i = 0; pv[i] != 0 && n + 6 < size; ++i) {
        if (i > 0) out[n++] = ' ';
        // The loop's strict bound leaves 6 bytes here even after a blank, the least move_text
        // accepts.
        move_text(pv[i], out + n, size - n);
        n += 4;
    }
    return true;
}
