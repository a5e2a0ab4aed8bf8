// The position record, its encodings and the operations that set it up and
// change it by one move.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// A point of the 16x16 mailbox: file f, rank r is (r + 3) * 16 + f + 3.
using Square = int;
// A playable point numbered rank * 9 + file, 0..89; 90 stands for none.
using Square90 = int;
// From point (Square90) in bits 7..13, to point in bits 0..6; 0 is the null move.
using Move = std::uint16_t;

enum PieceBits : int {
    WHITE_BIT = 1,
    BLACK_BIT = 2,
    PAWN = 4,
    BISHOP = 8,  // the elephant
    ADVISOR = 16,
    KNIGHT = 32, // the horse
    CANNON = 64,
    ROOK = 128,
    KING = 256,
    EDGE = 4096, // a point off the board
};

enum PieceIndex : int {
    W_PAWN, B_PAWN, W_BISHOP, B_BISHOP, W_ADVISOR, B_ADVISOR, W_KNIGHT, B_KNIGHT,
    W_CANNON, B_CANNON, W_ROOK, B_ROOK, W_KING, B_KING, PIECE_INDEX_COUNT
};

enum TypeIndex : int { T_PAWN, T_BISHOP, T_ADVISOR, T_KNIGHT, T_CANNON, T_ROOK, T_KING };

constexpr int WHITE = 0;
constexpr int BLACK = 1;

// Room for the game moves of the shell plus the deepest search line.
constexpr int HISTORY_MAX = 4096;
// Move bit that marks, in move_stack, a move that gives check.
constexpr int MOVE_CHECK_BIT = 1 << 14;

struct Board {
    std::array<int, 256> squares;     // 0 empty, a piece code, or EDGE
    std::array<int, 256> list_index;  // position of the piece in its list, -1 if none
    std::array<std::array<int, 32>, 2> piece_list;  // king first, then R C N A B; 0-ended
    std::array<int, 2> piece_list_size;
    std::array<std::array<int, 16>, 2> pawn_list;   // 0-ended
    std::array<int, 2> pawn_list_size;
    std::array<int, PIECE_INDEX_COUNT> piece_count;
    int side;                 // 0 White, 1 Black to move
    int reversible_plies;     // plies since the last capture or null move
    int history_size;         // entries on key_stack
    int last_capture_square;  // 0 when the last move captured nothing
    int pst_score;            // sum of board_square_values over the pieces, White minus Black
    std::uint64_t key;
    std::array<std::uint64_t, HISTORY_MAX> key_stack;
    // Entry h of the move stack lives at index h + 1, so that entry -1 exists and reads 0.
    std::array<std::uint16_t, HISTORY_MAX + 1> move_stack;
    std::array<int, 34> slot_square;  // per piece slot: its Square, 0 when off the board
    std::array<int, 256> square_slot; // per Square: its piece's slot; EDGE off the board
    std::array<int, 10> rank_bits;    // per rank: file f as bit 8 - f
    std::array<int, 9> file_bits;     // per file: rank r as bit 9 - r
};

// The move played from the position whose history_size was h (h may be -1).
inline int board_move_at(const Board& b, int h) { return b.move_stack[h + 1]; }
inline void board_set_move_at(Board& b, int h, int m) { b.move_stack[h + 1] = static_cast<std::uint16_t>(m); }

// What play_move needs to take the move back.
struct UndoInfo {
    bool captured;
    int capture_square;
    int captured_piece;
    int captured_slot;
    int captured_list_index;
    int saved_side;
    int saved_reversible_plies;
    int saved_last_capture_square;
    int saved_pst_score;
    std::uint64_t saved_key;
};

// ---- Start-up tables (constant, built at compile time) ----

// Square90 -> Square for 0..89; 0 from 90 on, so any 7-bit point field is safe to look up.
extern const std::array<int, 128> square_from_90;
// Square -> Square90; 90 off the board.
extern const std::array<int, 256> square_to_90;
extern const std::array<int, 256> in_palace;
extern const std::array<int, 256> elephant_point;
extern const std::array<int, 256> advisor_point;
extern const std::array<int, PIECE_INDEX_COUNT> piece_code_of_index;
extern const std::array<int, 512> piece_index_of;       // -1 for a non-piece
extern const std::array<int, 512> piece_type_index_of;  // -1 for a non-piece
// Own half of the board per colour: nonzero on ranks 0..4 for White, 5..9 for Black.
extern const std::array<std::array<int, 256>, 2> own_half;
// Occupancy masks per Square: the bit of the point in its rank's and its file's entry.
extern const std::array<int, 256> square_rank_mask;
extern const std::array<int, 256> square_file_mask;
extern const std::array<int, 256> square_rank_clear;
extern const std::array<int, 256> square_file_clear;

constexpr std::array<int, 2> forward_step = {16, -16};
constexpr std::array<int, 2> pawn_code = {PAWN | WHITE_BIT, PAWN | BLACK_BIT};
constexpr std::array<int, 2> colour_bit = {WHITE_BIT, BLACK_BIT};
// e1 and e8.
constexpr std::array<int, 2> palace_center = {(1 + 3) * 16 + 7, (8 + 3) * 16 + 7};

constexpr Square square_of(int file, int rank) { return (rank + 3) * 16 + file + 3; }
constexpr int square_file(Square s) { return (s & 15) - 3; }
constexpr int square_rank(Square s) { return (s >> 4) - 3; }
constexpr int piece_colour(int code) { return 1 - (code & 1); }
constexpr Square move_from(int m) { return (m >> 7) & 127; }  // as Square90
constexpr Square move_to(int m) { return m & 127; }            // as Square90
inline Square move_from_square(int m) { return square_from_90[(m >> 7) & 127]; }
inline Square move_to_square(int m) { return square_from_90[m & 127]; }
inline Move make_move(Square from, Square to) {
    return static_cast<Move>(square_to_90[from] << 7 | square_to_90[to]);
}

// ---- Hash keys ----
extern const std::array<std::array<std::uint64_t, 90>, 15> zobrist_random;
constexpr std::uint64_t zobrist_side = 0xF8D626AAAF278509ULL;
// The key of a piece of piece index p on Square90 s.
inline std::uint64_t zobrist_piece(int p, int s) { return zobrist_random[p ^ 1][s]; }
std::uint64_t board_compute_key(const Board& b);
// The key of the position after m, without playing it.
inline std::uint64_t board_key_after(const Board& b, Move m) {
    const int f = move_from(m), t = move_to(m);
    const int p = piece_index_of[b.squares[square_from_90[f]]];
    const int q = b.squares[square_from_90[t]];
    std::uint64_t key = b.key ^ zobrist_side ^ zobrist_piece(p, f) ^ zobrist_piece(p, t);
    if (q != 0) key ^= zobrist_piece(piece_index_of[q], t);
    return key;
}

// ---- Piece-square values ----
// Per piece index and Square90: the value the evaluation gives a piece there, White
// minus Black. The board only sums it (pst_score, kept up to date as moves are made
// and taken back); the evaluation fills it (eval/pst.cpp, eval_prepare in
// eval/evaluate.h) between searches, and it is read-only while threads search.
// All zero until the evaluation first fills it.
extern std::array<std::array<std::int16_t, 256>, PIECE_INDEX_COUNT> board_square_values;

// ---- Record, set-up, execution ----
constexpr const char* START_FEN = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

void board_clone(Board& dst, const Board& src);
bool board_equal(const Board& a, const Board& b);
bool piece_is_valid(int code);
// The sum of board_square_values over b's pieces, from scratch.
int board_pst_sum(const Board& b);

void board_clear(Board& b);
int piece_from_char(char c);
void board_assign_slot(Board& b, int code, Square s);
// A FEN that cannot be set up: a text that is no FEN (pos: where reading stopped),
// or a position the board cannot hold (a king missing, too many pieces, the side
// not to move in check).
enum class FenError { NONE, BAD_TEXT, ILLEGAL_POSITION };
struct FenResult {
    FenError error;
    int pos;
};
// Sets b from the FEN and says what was wrong; b is unusable after an error. Its
// pst_score is the sum of board_square_values as they stand: the evaluation adapts
// them to b's material and sums them again (eval_prepare) before b is evaluated.
FenResult board_setup_fen(Board& b, const char* fen);
// The same, ending the process with the fatal message of the error.
void board_from_fen(Board& b, const char* fen);
// The FEN letter of a piece code (red in capitals).
char piece_letter(int code);
// The FEN of the board: placement, side to move, "- -", then the two counters given.
std::string board_to_fen(const Board& b, int quiet_plies = 0, int move_number = 1);
void board_init_list(Board& b);

void play_move(Board& b, Move m, UndoInfo& u);
void unplay_move(Board& b, Move m, const UndoInfo& u);
void play_null_move(Board& b, UndoInfo& u);
void unplay_null_move(Board& b, const UndoInfo& u);
bool position_repeats(const Board& b);

// Keeps only the newest `keep` entries of key_stack and move_stack (at least
// one), moved to the front, so that a long game leaves room for a search line.
// Repetition detection never looks back further than reversible_plies, which
// is lowered to the entries kept when it reaches beyond them.
void board_trim_history(Board& b, int keep);
