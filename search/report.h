// The seam between the search and the protocol that speaks to the front end: the
// search hands over what it has to say as plain records, and asks for the commands
// waiting; each protocol formats and reads in its own way.
#pragma once

#include <cstdint>
#include <mutex>

#include "board/moves.h"

// Thread 0 has a new best line; with several lines, each of them at the end of an iteration.
struct BestLineReport {
    int depth;          // of the iteration that found it
    int seldepth;
    int score;          // from the side to move, in the engine's units; mates as stored
    double elapsed;     // seconds since "go"
    double nps;         // an estimate over all threads
    std::int64_t nodes;  // thread 0's
    std::int64_t all_nodes;  // every thread's
    const Move* pv;     // 0-terminated, starting with the best move
    int multipv;        // 1 for the best line; with several lines, its rank
};

// Thread 0 starts searching a root move (only after the first second).
struct CurrentMoveReport {
    int depth;
    Move move;
    int number;  // 1-based
    int count;
};

// Once a second while the search runs.
struct ProgressReport {
    double elapsed;  // seconds since "go"
    double soft_time;
    double hard_time;
    double nps;       // an estimate over all threads
    double hashfull;  // per mille
    std::int64_t nodes;  // every thread's
};

// What one search thread reports at the end of a search.
struct ThreadReport {
    std::uint64_t nodes;
    double nps;
    double elapsed;  // seconds
    Move best_move;
    int best_score;
    int best_depth;       // the iteration that produced the best move
    const Move* best_pv;  // 0-terminated
};

struct SearchProtocol {
    // Handles the command lines waiting (thread 0's periodic check, unless a stop is
    // under way).
    void (*poll)();
    void (*best_line)(const BestLineReport&);
    void (*current_move)(const CurrentMoveReport&);
    void (*progress)(const ProgressReport&);
    // Before the search starts: its time limits in seconds (0 for none).
    void (*limits)(double soft_time, double hard_time);
    // The end of a search (or of a held one): every thread's result.
    void (*result)(const ThreadReport* threads, int count);
    // A command that could not be carried out: what was wrong and with what.
    void (*message)(const char* what, const char* text);
};

// The protocol in use; UCCI's until another is chosen.
extern const SearchProtocol* search_protocol;

// Held by the search while it reports a new best line.
extern std::mutex output_lock;
