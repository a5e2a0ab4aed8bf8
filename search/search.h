// The search driver: limits, per-thread records, the threads and one search run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "board/board.h"
#include "board/moves.h"
#include "eval/evaluate.h"
#include "nnue/nnue.h"
#include "platform/diag.h"
#include "search/movepick.h"
#include "search/params.h"

constexpr int MAX_THREADS = 256;
constexpr int MAX_DEPTH = 63;   // deepest iteration, in plies
constexpr int MAX_HEIGHT = 63;  // nodes at this height return their static score
constexpr int CHECK_INTERVAL = 10000;
// Nodes between checks when the hard time limit is below a second: the answer then
// comes within a millisecond or so of the limit.
constexpr int CHECK_INTERVAL_SHORT = 2000;
// Nodes between the checks of the other threads, which only look at their stop flag:
// thread 0 waits for all of them before it answers, also while their first nodes are
// slowed by page faults in fresh tables.
constexpr int HELPER_CHECK_INTERVAL = 128;
// Thread 0 halves its interval, down to this, while checks come further apart than
// CHECK_GAP_MAX seconds (nodes slowed by page faults in a fresh table, a loaded
// machine), so that commands and limits are still seen within milliseconds.
constexpr int CHECK_INTERVAL_MIN = 256;
constexpr double CHECK_GAP_MAX = 0.005;

// Limits of the current search: written by "go" before it starts; "ponderhit"
// clears `endless` and the driver may lower `min_depth` while it runs.
struct SearchLimits {
    std::atomic<bool> endless;
    std::atomic<bool> depth_limited;
    std::atomic<int> depth_limit;
    std::atomic<bool> time_limited;
    std::atomic<double> soft_time;
    std::atomic<double> hard_time;
    std::atomic<int> min_depth;
    // Wall clock (wall_clock()) when the "go" arrived: thread 0 counts its limits from
    // there, so the preparation before the search is paid from them too. 0: from the
    // search's own start.
    std::atomic<double> started;
    // All threads together stop once they have searched this many nodes; 0: no limit.
    std::atomic<std::int64_t> node_limit;
    // Best lines that thread 0 reports, each with its own exact score (1: the best only).
    std::atomic<int> lines;
};
extern SearchLimits search_limits;

// One cache line each: every node of a thread counts down its own record.
struct alignas(64) ThreadControl {
    std::atomic<bool> active;          // thread 0: its search may be abandoned now
    std::atomic<bool> stop_requested;  // abandon the search at the next check
    std::atomic<bool> idle;            // left its search; set with release order
    std::atomic<std::int64_t> nodes_seen;  // the thread's node count at its last check
    int node_countdown;
    int check_interval;
    int check_interval_max;   // the interval for nodes at their usual speed
    double last_report_time;
    double last_check_time;   // thread 0: elapsed seconds at its last check
};

struct RootInfo {
    MoveList root_moves;
    int root_depth;
    Move root_move;
    int root_index;
    int root_count;
    int last_score;
    bool score_dropped;
    bool score_dropped_before;
    bool best_changed;
    bool easy_move;
    bool stop_pending;
};

struct EvalSlot {
    EvalInfo info;
    bool evaluated;
};

struct SearchThread {
    int index;
    Board board;
    Timer timer;
    int seldepth;
    std::int64_t nodes;
    double elapsed;
    double nps;
    std::array<EvalSlot, MAX_HEIGHT + 2> eval_stack;
    OrderTables tables;
    NnueStack nnue;  // by height, while the search evaluates with the network
};
static_assert(MAX_HEIGHT + 2 <= NNUE_STACK_SIZE, "a network accumulator for every height");

struct ThreadResult {
    Move best_move;
    int best_score;
    int best_depth;
    std::array<Move, PV_SIZE> best_pv;
};

// Per thread slot, one for each thread of the last search (at least thread 0's); read by
// the end-of-search report for the slots below search_thread_count. Made anew, with the
// helper threads, when a search asks for another number of threads.
extern std::unique_ptr<ThreadControl[]> thread_controls;
extern std::unique_ptr<RootInfo[]> root_infos;
extern std::unique_ptr<SearchThread[]> search_threads;
extern std::unique_ptr<ThreadResult[]> thread_results;
// The root moves the next search may play ("searchmoves"); none: every legal move.
// Written between searches only.
extern MoveList search_moves_only;
// "Threads" as handed to (and clamped into 1..MAX_THREADS by) the last search_run; 0 before the first.
extern int search_thread_count;
// The network the running search evaluates with; none: the hand-made evaluation.
// Set by search_run, read-only while the threads search, none again after.
extern const NnueNetwork* search_network;

// Start-up: searches may use helper threads from now on; creates them for the current
// "Threads", asleep until a search resumes them. A search that asks for another number
// first ends them and creates that many.
void search_threads_create(int threads);
// Stops a running search's helper threads, waits for them and ends them; for "quit".
void search_threads_shutdown();
void search_reset();
// What a search takes from the engine's options, handed down with each search.
struct SearchSettings {
    int threads;          // brought into 1..MAX_THREADS
    int skill_level;      // brought into 0..SKILL_MAX
    bool eval_cache;      // the evaluation cache, of eval_cache_size units ("Eval Cache Size")
    int eval_cache_size;
    SearchParams params;
    bool nnue = false;    // the current network evaluates, when there is one ("Use NNUE")
};

// Searches root under search_limits; returns when every thread has stopped. The
// legal moves are listed by playing them on root and taking them back; besides
// that, root must stay unchanged until the search returns.
void search_run(Board& root, const SearchSettings& settings);
// "stop": every thread of the running search abandons it.
void search_request_stop();
// A stop of the running search is under way: no further command should be taken.
bool search_stop_under_way();

// Nodes of every thread of the running search; exact for thread 0's own, the others'
// as of their last check. Called by thread 0.
std::int64_t search_total_nodes();
// Lines thread 0 searches with exact scores this search: the reported ones, and at
// least four when "Skill Level" has to choose among them.
int search_lines_searched();

// Used by the search itself.
void search_iterate(int t);
void search_check(SearchThread& th);
void search_update_clock(SearchThread& th);
void report_currmove(int t);
void report_best_line(int t);
