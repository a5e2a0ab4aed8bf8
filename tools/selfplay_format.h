// The self-play data: what `tavrin-tool selfplay` writes and train/ reads. This
// header is the one description of the format; train/data.py reads the same bytes.
//
// A run writes shards, one file per seed, named "selfplay-SEED.tvsp" (SEED in
// decimal). A shard holds a fixed number of games, each a pure function of the
// seed, its number, the settings in the header and tools/openings.txt, so a
// shard written on any machine with any number of threads has the same bytes.
// Shards of different seeds are independent: machines that take different seeds
// write different data, and merging is copying the files into one folder. A run
// that was stopped keeps its complete games; run again, it drops a game cut off
// at the end and goes on from there.
//
// All integers little-endian, no padding.
//
// Shard header, 40 bytes (32 in version 1, which had no network field; train/
// reads both):
//    0  char[4]  magic "TVSP"
//    4  u32      version, 2
//    8  u64      seed
//   16  u32      games in the shard
//   20  u32      node budget of a move
//   24  u16      random plies played after the opening line
//   26  u16      ply limit (a draw when reached)
//   28  u16      resignation score, in the engine's units
//   30  u16      plies that score must be held, one side ahead all along
//   32  u32      the network both sides evaluated with: the checksum field of its
//                file (FNV-1a of the weights); 0 for the hand-made evaluation
//   36  u32      zero
// Then the games in the order of their numbers, each a game header and its positions.
// Game header, 8 bytes:
//    0  u32      the game's number in the shard, 0 first
//    4  u16      positions recorded (P)
//    6  u8       result from Red's view: 0 Black won, 1 draw, 2 Red won
//    7  u8       how it ended (SelfplayEnd)
// Position, 32 bytes (P of them):
//    0..11  a 96-bit little-endian number: bit s for s in 0..89 is set when point s
//           is occupied (s = rank * 9 + file, the board's Square90: file 0..8 is a..i,
//           rank 0 is Red's back rank, where Red's king starts); bit 90 the side to
//           move (0 Red, 1 Black); bits 91..92 the game's result as in the game
//           header; bits 93..95 zero.
//   12..27  the pieces of the occupied points in increasing point order, one nibble
//           each, the low nibble of a byte first: the board's PieceIndex (W_PAWN 0,
//           B_PAWN 1, W_BISHOP 2, ... W_KING 12, B_KING 13; even is Red). Nibbles
//           after the last piece are 0.
//   28..29  i16      the search's score from the side to move, in the engine's units
//                    (a pawn is 30, a rook 500); never a mate score nor the
//                    rule score of a repetition (perpetual check, chase)
//   30..31  u16      the move the search chose (the board's Move: from point << 7 | to
//                    point); never a capture
// A position is recorded only when the side to move is not in check, the chosen
// move is no capture and the score is an evaluation, neither a mate score nor a
// repetition's rule score: a quiet position whose score the static evaluation can
// learn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"

constexpr std::uint32_t SELFPLAY_VERSION = 2;
constexpr std::size_t SELFPLAY_HEADER_BYTES = 40;
constexpr std::size_t SELFPLAY_GAME_BYTES = 8;
constexpr std::size_t SELFPLAY_RECORD_BYTES = 32;

enum SelfplayResult : int { RESULT_BLACK_WON = 0, RESULT_DRAW = 1, RESULT_RED_WON = 2 };

enum SelfplayEnd : int {
    SELFPLAY_END_NO_LEGAL_MOVE,    // mate or stalemate: the side to move lost
    SELFPLAY_END_REPETITION_DRAW,  // a repetition the search scores as a draw
    SELFPLAY_END_REPETITION_LOSS,  // a repetition the search scores as lost (perpetual check, chase)
    SELFPLAY_END_NO_CAPTURE,       // MATCH_NO_CAPTURE_PLIES without a capture: draw
    SELFPLAY_END_PLY_LIMIT,        // draw
    SELFPLAY_END_RESIGNATION,
    SELFPLAY_END_COUNT
};

struct SelfplayHeader {
    std::uint64_t seed = 0;
    std::uint32_t games = 0;
    std::uint32_t nodes = 0;
    std::uint16_t random_plies = 0;
    std::uint16_t max_plies = 0;
    std::uint16_t resign_score = 0;
    std::uint16_t resign_plies = 0;
    std::uint32_t network = 0;  // the network's checksum; 0: the hand-made evaluation
};

// One position as stored.
struct SelfplayPosition {
    std::array<std::int8_t, 90> pieces;  // by Square90: PieceIndex, or -1 for an empty point
    int side = WHITE;
    int result = RESULT_DRAW;  // from Red's view
    int score = 0;             // from the side to move
    Move move = 0;
};

struct SelfplayGameBlock {
    std::uint32_t number = 0;
    int result = RESULT_DRAW;
    int end = SELFPLAY_END_PLY_LIMIT;
    std::vector<SelfplayPosition> positions;
};

void selfplay_header_write(const SelfplayHeader& h, std::uint8_t* out);
// False when the bytes are no shard header of this version.
bool selfplay_header_read(const std::uint8_t* in, SelfplayHeader& h);
bool selfplay_header_equal(const SelfplayHeader& a, const SelfplayHeader& b);

// The placement and side to move of b (score, move and result left as they are).
void selfplay_position_set_board(SelfplayPosition& p, const Board& b);
// The 32 bytes of p at out.
void selfplay_position_encode(const SelfplayPosition& p, std::uint8_t* out);
// False for bytes no encoder writes (more than 32 pieces, a piece nibble above
// B_KING, a result above 2, bits 93..95 set).
bool selfplay_position_decode(const std::uint8_t* in, SelfplayPosition& p);
// The position's FEN (placement and side to move, then "- - 0 1").
std::string selfplay_position_fen(const SelfplayPosition& p);

// A whole game as stored (header and positions).
std::vector<std::uint8_t> selfplay_game_bytes(const SelfplayGameBlock& g);
// The complete games of a shard's bytes after its header: every game block that
// is whole and well formed, in order, up to the first that is not. `used` is the
// number of bytes they take (the end of the last complete game).
std::vector<SelfplayGameBlock> selfplay_games_read(const std::uint8_t* bytes, std::size_t size, std::size_t& used);

// "selfplay-SEED.tvsp"
std::string selfplay_shard_name(std::uint64_t seed);
