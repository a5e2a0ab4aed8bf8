// A reading of the self-play format written from its description in
// tools/selfplay_format.h alone, to check the tool's writer and reader against.
#pragma once

#include <cstdint>
#include <string>

// The FEN placement and side ("... w" or "... b") of a 32-byte position record:
// bit s of bytes 0..11 marks point s = rank * 9 + file occupied, bit 90 Black to
// move; nibbles from byte 12 on, low first, name the pieces in point order.
inline std::string selfplay_record_placement(const std::uint8_t* r) {
    static const char letters[] = "PpBbAaNnCcRrKk";
    auto bit = [r](int i) { return (r[i / 8] >> (i % 8)) & 1; };
    char board[10][9];
    int n = 0;
    for (int s = 0; s < 90; ++s) {
        char c = 0;
        if (bit(s)) {
            const int nibble = (r[12 + n / 2] >> (4 * (n % 2))) & 15;
            c = nibble < 14 ? letters[nibble] : '?';
            ++n;
        }
        board[s / 9][s % 9] = c;
    }
    std::string fen;
    for (int rank = 9; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 9; ++file) {
            if (board[rank][file] == 0) {
                ++empty;
                continue;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += board[rank][file];
        }
        if (empty) fen += static_cast<char>('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (bit(90) ? " b" : " w");
}

inline int selfplay_record_result(const std::uint8_t* r) { return (r[11] >> 3) & 3; }  // bits 91..92
inline int selfplay_record_score(const std::uint8_t* r) { return static_cast<std::int16_t>(r[28] | r[29] << 8); }
inline int selfplay_record_move(const std::uint8_t* r) { return r[30] | r[31] << 8; }
