// Games between two engines, judged by this engine's own rules: the game
// record and its adjudication, chess clocks, opening lines, the Elo and
// sequential-test arithmetic and the written game record. Nothing here starts
// a process or reads a real clock, so all of it can be tested on fixed data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"

// ---- Game adjudication ----

enum MatchOutcome : int { OUTCOME_NONE, OUTCOME_RED_WINS, OUTCOME_BLACK_WINS, OUTCOME_DRAW };

enum MatchEnd : int {
    END_NONE,
    END_NO_LEGAL_MOVE,     // mate or stalemate: the side to move loses
    END_PERPETUAL_CHECK,   // the side that checked with every move of the cycle loses
    END_REPETITION,        // third occurrence of a position: draw
    END_NO_CAPTURE,        // MATCH_NO_CAPTURE_PLIES without a capture: draw
    END_MAX_PLIES,         // the length cap: draw
    END_ILLEGAL_MOVE,      // an illegal or unreadable move loses
    END_TIME,              // over the time limit (beyond the margin) loses
    END_CRASH,             // process ended or no answer: loses
    END_ABORTED,           // the match was stopped; the game does not count
};

constexpr int MATCH_NO_CAPTURE_PLIES = 120;
constexpr int MATCH_DEFAULT_MAX_PLIES = 400;

struct MatchVerdict {
    MatchOutcome outcome = OUTCOME_NONE;
    MatchEnd end = END_NONE;
};

// A game from its first position on. The board is large, hence the pointer.
struct MatchGame {
    std::unique_ptr<Board> board;
    std::string start_fen;
    bool from_startpos = true;           // start_fen is the initial position
    int max_plies = MATCH_DEFAULT_MAX_PLIES;
    int quiet_plies = 0;                 // plies since the last capture
    int irreversible_ply = 0;            // ply index of the last capture (0 if none)
    std::vector<Move> moves;
    std::vector<std::uint64_t> keys;     // keys[i]: position after i plies
    std::vector<bool> gave_check;        // gave_check[i]: ply i+1 left the opponent in check
    std::vector<int> sides;              // sides[i]: who played ply i+1
    std::unique_ptr<Board> capture_board;  // the position after the last capture
    MatchVerdict verdict;
};

// Sets up the game; false (with a reason) for a FEN that set-up would refuse.
// It writes nothing but g (the board's set-up leaves the evaluation's tables
// alone), so games on several threads may start at once.
bool match_game_start(MatchGame& g, const std::string& fen, int max_plies, std::string& error);
// Makes g an independent copy of src.
void match_game_copy(MatchGame& g, const MatchGame& src);
// The side to move: WHITE (red) or BLACK.
int match_game_side(const MatchGame& g);
// Plays a move given as text; an unreadable or illegal one loses for the mover.
// Afterwards the game is judged; the verdict is also kept in g.verdict.
MatchVerdict match_game_play(MatchGame& g, const std::string& move_text);
// The mover lost on time, crashed or the match stopped.
MatchVerdict match_game_forfeit(MatchGame& g, MatchEnd end);
// Judges the current position: no legal move, repetition, no capture, length.
MatchVerdict match_game_judge(MatchGame& g);
// "position ..." line for the engine: the FEN of the last capture (or the
// start) and the moves since, so that the line stays short in long games.
std::string match_position_command(const MatchGame& g);
std::string match_move_text(Move m);

const char* match_end_text(MatchEnd end);
const char* match_outcome_text(MatchOutcome outcome);  // "1-0", "0-1", "1/2-1/2", "*"

// Engines that number the ranks 1-10 instead of 0-9.
std::string match_move_to_engine(const std::string& move, int rank_base);
std::string match_move_from_engine(const std::string& move, int rank_base);

// ---- Clocks ----

struct MatchTimeControl {
    std::int64_t base_ms = 0;       // per period; 0 with move_ms = 0 means unlimited
    std::int64_t increment_ms = 0;
    int moves_to_go = 0;            // moves per period, 0 for the whole game
    std::int64_t move_ms = 0;       // fixed time per move when positive
    int depth = 0;                  // fixed depth when positive (no clock)
};

struct MatchClock {
    std::int64_t remaining_ms = 0;
    int moves_left = 0;  // in this period
};

// Reads "10+0.1", "40/60", "40/60+1", "60" (seconds); false on bad text.
bool match_parse_tc(const std::string& text, MatchTimeControl& tc);
std::string match_tc_text(const MatchTimeControl& tc);
MatchClock match_clock_start(const MatchTimeControl& tc);
// Charges one move that took elapsed_ms; false when it went over the limit
// by more than margin_ms. Adds the increment and the new period's time.
bool match_clock_spend(MatchClock& clock, const MatchTimeControl& tc, std::int64_t elapsed_ms,
                       std::int64_t margin_ms);
// The "go" line for the side to move with both clocks.
std::string match_go_command(const std::array<MatchTimeControl, 2>& tc, const std::array<MatchClock, 2>& clock,
                             int side);

// ---- Elo and the sequential probability ratio test ----

struct MatchScore {
    int wins = 0, draws = 0, losses = 0;  // first engine's view
};

struct MatchElo {
    double score = 0.5;  // points per game
    double elo = 0;
    double error = 0;    // half width of the 95% interval
};

double match_elo_of_score(double score);
// Logistic Elo from the score and the per-game (win/draw/loss) variance.
MatchElo match_elo(const MatchScore& s);

struct MatchSprt {
    double elo0 = 0, elo1 = 10, alpha = 0.05, beta = 0.05;
};

enum MatchSprtDecision : int { SPRT_CONTINUE, SPRT_ACCEPT_H0, SPRT_ACCEPT_H1 };

struct MatchSprtState {
    double llr = 0, lower = 0, upper = 0;
    MatchSprtDecision decision = SPRT_CONTINUE;
};

// Log-likelihood ratio of H1 (elo1) against H0 (elo0), normal approximation
// of the win/draw/loss results, logistic Elo. When every result so far is
// the same, one more win and one more loss are counted.
MatchSprtState match_sprt(const MatchScore& s, const MatchSprt& test);

// ---- Openings ----

struct MatchOpening {
    std::string fen;                 // empty: the initial position
    std::vector<std::string> moves;  // plies played from it
    std::string name;                // the comment after '#', if any
};

// Lines: moves from the initial position ("h2e2 h9g7"), or a FEN optionally
// followed by "moves ..."; '#' starts a comment; blank lines are skipped.
// Every move is checked with the engine's rules; false with "line N: ..."
// on the first bad line.
bool match_read_openings(const std::string& text, std::vector<MatchOpening>& out, std::string& error);

// ---- Game record ----

struct MatchRecordInfo {
    int number = 0;
    std::string red, black;
    std::string red_tc, black_tc;
    std::string opening_name;
    int opening_plies = 0;          // the first plies of the game come from the opening
    std::vector<std::int64_t> times_ms;  // per engine ply (after the opening)
};

std::string match_record_text(const MatchGame& g, const MatchRecordInfo& info);
