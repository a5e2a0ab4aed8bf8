// The engine's own state, start-up, the command loop and the release at "quit".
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
[[noreturn]] void engine_loop();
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
// A command that could not be carried out: "info string WHAT TEXT" in UCI, a line on
// standard error in UCCI.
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
