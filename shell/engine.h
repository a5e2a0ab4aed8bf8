// The engine's own state and services, the lowest layer of shell/: the flags, the
// board and the options, stop, ponderhit and quit, the reading of command lines, and
// what both protocols share (position set-up, the thread whose result answers, the
// ponder move). "go" (go.h) stands above it, each protocol (ucci.h, uci.h) above that,
// and the command loop (loop.h) on top. This layer reaches a protocol only through
// the records it sets: search_protocol for what the search says, engine_reader for
// the command lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/board.h"
#include "search/report.h"

// What the command interpreter needs to know about searches. Only the main
// thread touches them: the command loop, and thread 0's command polling
// inside a search.
struct EngineFlags {
    std::atomic<bool> init_done;       // the one-time search resources exist
    std::atomic<bool> searching;       // a search started by "go" is running
    std::atomic<bool> hold_result;     // its bestmove waits for "stop" or "ponderhit"
    std::atomic<bool> result_pending;  // a held search has ended; its result waits
};

extern EngineFlags engine_flags;
// The current position; written only by the main thread, only between searches.
extern Board engine_board;

// A game position keeps at most this many history entries, so the search has
// room for its deepest line (64 plies) on key_stack and move_stack.
constexpr int GAME_HISTORY_MAX = HISTORY_MAX - 128;
// When a game reaches GAME_HISTORY_MAX, the newest entries it keeps.
constexpr int GAME_HISTORY_KEEP = HISTORY_MAX / 2;

// The one place the version is written: the banner, the "id name" lines and the
// names of the release archives (scripts/dist.sh reads it from here).
#define TAVRIN_VERSION "6.2.0"
constexpr const char* ENGINE_NAME = "Tavrin " TAVRIN_VERSION " SMP";
constexpr const char* ENGINE_BANNER = "Tavrin " TAVRIN_VERSION " SMP by the Tavrin authors";

// Every start-up table and the banner, before the loop.
void engine_start();
// The state a session starts from: no search, the search resources made, the start
// position, the line channel on standard input and output.
void engine_open();
void engine_resources_init();
void engine_release();

// The engine as both protocols drive it.
// Neither a search runs nor a held result waits: position, options and "go" may change.
bool engine_idle();
// Sets an option (a new "Hash" takes effect at once); false for an unknown name. A "Hash"
// the machine has not the memory for keeps the old table and value, and says so.
bool engine_set_option(const char* name, const char* value);
// The same with the memory still available given (see tt_allocate) instead of read
// from the system.
bool engine_set_option(const char* name, const char* value, std::int64_t available_bytes);
// A command that could not be carried out, as the protocol in use says it: "info
// string WHAT TEXT" in UCI, a line on standard error in UCCI.
void engine_report(const char* what, const char* text);
// Returns once the table is wholly usable, so that a search started after "readyok"
// (or "ucciok", "uciok") is the search a minute later would be: buckets not yet
// resident are skipped. A new "Hash" does not wait for it; the next "isready" does.
void engine_wait_ready();
// "stop": ends the running search, or prints a held result.
void engine_stop();
// "ponderhit": the search goes on under its limits, or a held result is printed.
void engine_ponderhit();
// The legal beginning of a line of moves from the position searched, engine_board,
// into out (0-terminated, at most room - 1 moves); returns its length. A line that
// a table entry or another thread supplied may hold a move that is not legal here,
// and the front end must never see one. Main thread (or under output_lock).
int engine_legal_line(const Move* line, Move* out, int room);
// Ends the process with code 0 after writing farewell (none when null).
[[noreturn]] void engine_quit(const char* farewell);
// The protocol writes the result of the search that ran last: every thread's.
void engine_send_result();

// ---- Command lines ----

// How the engine hands a command line to the protocol that reads it. The command
// loop defines it with its own reader, which chooses the protocol from the session's
// first lines; the protocol chosen sets its own (ucci_start, uci_start).
struct CommandReader {
    // One command line, cut in place where a handler needs to.
    void (*execute)(char* line);
    // A line too long to read whole was dropped; null where lines are cut instead.
    void (*line_dropped)();
};
extern CommandReader engine_reader;

// Handles at most one waiting command line; returns at once when none waits.
// True when it handled one. The search's periodic check calls it too, unless
// its own stop is under way.
bool engine_step();
// Thread 0's periodic check in either protocol (their SearchProtocol's poll): every
// command line already waiting.
void engine_commands_poll();
// The input has ended, so nobody can send "stop" or "quit" any more. Between
// searches (the command loop): a held result is printed, and once idle the
// process ends with code 0. In a search (its periodic check): a search that only
// "stop" could end (ponder, infinite, no limit) is stopped and answered; one
// under a time or depth limit ends by it.
void engine_input_ended();
void engine_input_ended_in_search();

// ---- What both protocols share ----

// Sets b from a position text (read in place, see position_read): the FEN after
// the word "fen" (or the start position), readies the evaluation for it
// (eval_prepare), then plays the moves after the word "moves". The list stops at the first text that is not a legal move of the position
// reached; every move before it is played. A FEN that cannot be set up ends the
// process with its message.
void engine_position_apply(Board& b, char* text);
// The same without ending the process: a FEN that cannot be set up is reported and
// leaves b unusable. When the move list stopped early, *unplayed (if given) points
// at the text it stopped at, else it is null.
FenResult engine_position_setup(Board& b, char* text, const char** unplayed = nullptr);
// The thread whose result a search answers with: the deepest iteration, then the
// higher score, then the lower index; a helper without a move (it finished no
// iteration) is passed over.
int engine_result_thread(const ThreadReport* threads, int count);
// The move to ponder on that r's line gives: its second move when the line starts
// with the best move and both are legal in turn from engine_board, else 0.
Move engine_ponder_after(const ThreadReport& r);
