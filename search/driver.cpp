// The search driver: one search of a position on one to MAX_THREADS threads.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "search/multipv.h"
#include "search/report.h"
#include "search/search.h"
#include "search/skill.h"
#include "search/tree.h"
#include "search/tt.h"

SearchLimits search_limits;
std::mutex output_lock;
// Thread 0's records exist from the start: tests and tools search without start-up.
std::unique_ptr<ThreadControl[]> thread_controls = std::make_unique<ThreadControl[]>(1);
std::unique_ptr<RootInfo[]> root_infos = std::make_unique<RootInfo[]>(1);
std::unique_ptr<SearchThread[]> search_threads = std::make_unique<SearchThread[]>(1);
std::unique_ptr<ThreadResult[]> thread_results = std::make_unique<ThreadResult[]>(1);
int search_thread_count = 0;
const NnueNetwork* search_network = nullptr;
MoveList search_moves_only;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Thrown by the periodic check to leave an abandoned search; caught by the iteration loop.
struct SearchAbandon {};

// The position of the running search, as handed to search_run; unchanged while it runs.
const Board* root_board = nullptr;
// Its legal moves, built once per search and copied by every thread.
MoveList root_move_list;
// "Skill Level" as read by the running search.
int skill_level = SKILL_MAX;

// Keeps the root moves that are also in `wanted`; keeps them all when none is.
void root_moves_keep(MoveList& list, const MoveList& wanted) {
    MoveList kept;
    kept.count = 0;
    for (int i = 0; i < list.count; ++i)
        for (int k = 0; k < wanted.count; ++k)
            if (wanted.moves[k] == list.moves[i]) {
                move_list_add(kept, list.moves[i]);
                break;
            }
    if (kept.count > 0) move_list_copy(list, kept);
}

// Every thread's nodes as of its last check; for any thread.
std::int64_t nodes_published() {
    std::int64_t n = 0;
    for (int t = 0; t < search_thread_count; ++t) n += thread_controls[t].nodes_seen.load(relaxed);
    return n;
}

bool node_limit_reached() {
    const std::int64_t limit = search_limits.node_limit.load(relaxed);
    return limit > 0 && search_total_nodes() >= limit;
}

// Thread 0's lines of an iteration that has just ended, best first.
void report_lines(const SearchThread& th) {
    const RootLines& r = root_lines;
    const int shown = std::min(search_limits.lines.load(relaxed), r.finished_count);
    const std::int64_t nodes = search_total_nodes();
    std::lock_guard<std::mutex> hold(output_lock);
    for (int i = 0; i < shown; ++i) {
        const RootLine& line = r.finished[static_cast<std::size_t>(i)];
        search_protocol->best_line(BestLineReport{r.finished_depth, th.seldepth, line.score, th.elapsed,
                                                  search_thread_count * th.nps, th.nodes, nodes, line.pv.data(),
                                                  i + 1});
    }
}

// The deepest iteration a helper has finished in this search.
std::atomic<int> helpers_finished_depth{0};

// Threads 1..count-1: each sleeps on its own wake record between searches, a count
// of resumes under a mutex, which keeps a resume that arrives before the thread is
// back to waiting. (Not std::counting_semaphore: the one of the Windows runtime
// built with GCC 12 can miss a release, and a helper then sleeps through a search.)
struct HelperThreads {
    struct Wake {
        std::mutex lock;
        std::condition_variable resumed;
        int pending = 0;
    };
    std::unique_ptr<std::thread[]> threads;  // slot 0 unused: thread 0 is the caller
    std::unique_ptr<Wake[]> wake;
    int count = 0;          // threads 1..count-1 run; 0 when none
    int records = 1;        // slots in the per-thread record arrays
    std::atomic<bool> exit{false};
    bool created = false;   // searches may use helpers (search_threads_create)
    ~HelperThreads() { search_threads_shutdown(); }
};
HelperThreads helpers;

void wake_release(HelperThreads::Wake& w) {
    {
        std::lock_guard<std::mutex> hold(w.lock);
        ++w.pending;
    }
    w.resumed.notify_one();
}

void wake_acquire(HelperThreads::Wake& w) {
    std::unique_lock<std::mutex> hold(w.lock);
    w.resumed.wait(hold, [&w] { return w.pending > 0; });
    --w.pending;
}

void thread_main(int t) {
    for (;;) {
        wake_acquire(helpers.wake[t]);
        if (helpers.exit.load(std::memory_order_acquire)) break;
        search_iterate(t);
        thread_controls[t].idle.store(true, std::memory_order_release);
    }
    thread_controls[t].idle.store(true, std::memory_order_release);
}

// Stops the helper threads (asleep, or searching for a "quit"), waits for them and ends them.
void helpers_end() {
    if (helpers.count == 0) return;
    for (int t = 1; t < helpers.count; ++t) thread_controls[t].stop_requested.store(true, relaxed);
    helpers.exit.store(true, std::memory_order_release);
    for (int t = 1; t < helpers.count; ++t) wake_release(helpers.wake[t]);
    for (int t = 1; t < helpers.count; ++t) helpers.threads[t].join();
    helpers.threads.reset();
    helpers.wake.reset();
    helpers.count = 0;
}

void thread_record_reset(int t) {
    ThreadControl& c = thread_controls[t];
    c.nodes_seen.store(0, relaxed);
    c.last_report_time = c.last_check_time = 0.0;
    c.active.store(false, relaxed);
    c.stop_requested.store(false, relaxed);
    c.node_countdown = c.check_interval = c.check_interval_max = t == 0 ? CHECK_INTERVAL : HELPER_CHECK_INTERVAL;
    SearchThread& th = search_threads[t];
    th.index = t;
    th.elapsed = th.nps = 0.0;
    th.seldepth = 0;
    th.nodes = 0;
    ThreadResult& r = thread_results[t];
    r.best_move = 0;
    r.best_score = 0;
    r.best_depth = 0;
    r.best_pv[0] = 0;
    RootInfo& ri = root_infos[t];
    ri.root_depth = ri.root_move = ri.root_index = ri.root_count = ri.last_score = 0;
    ri.score_dropped = ri.score_dropped_before = ri.best_changed = ri.easy_move = ri.stop_pending = false;
}

// Records and helper threads for a search on `count` threads. Nothing changes when the
// count is the one of the last search; otherwise the old helpers end before their records go.
void threads_prepare(int count) {
    if (count == std::max(helpers.count, 1) && count == helpers.records) return;
    helpers_end();
    if (count != helpers.records) {
        // Thread 0's slot is made anew too; "go" has already reset it, and the new one
        // gets the same reset.
        thread_controls = std::make_unique<ThreadControl[]>(static_cast<std::size_t>(count));
        root_infos = std::make_unique<RootInfo[]>(static_cast<std::size_t>(count));
        search_threads = std::make_unique<SearchThread[]>(static_cast<std::size_t>(count));
        thread_results = std::make_unique<ThreadResult[]>(static_cast<std::size_t>(count));
        helpers.records = count;
        for (int t = 0; t < count; ++t) thread_record_reset(t);
    }
    if (count < 2) return;
    helpers.exit.store(false, relaxed);
    helpers.wake = std::make_unique<HelperThreads::Wake[]>(static_cast<std::size_t>(count));
    helpers.threads = std::make_unique<std::thread[]>(static_cast<std::size_t>(count));
    for (int t = 1; t < count; ++t) {
        thread_controls[t].idle.store(true, relaxed);
        helpers.threads[t] = std::thread(thread_main, t);
    }
    helpers.count = count;
}

void wait_idle(int first, int count) {
    for (int t = first; t < count; ++t)
        while (!thread_controls[t].idle.load(std::memory_order_acquire)) std::this_thread::yield();
}

void poll_commands() {
    if (!thread_controls[0].stop_requested.load(relaxed)) search_protocol->poll();
}

// The end-of-iteration rules of thread 0: whether the search may end here.
bool iteration_ends_search(int d) {
    SearchThread& th = search_threads[0];
    RootInfo& r = root_infos[0];
    SearchLimits& l = search_limits;
    if (d == 1) {
        if (r.root_moves.count >= 2 && r.root_moves.scores[0] >= r.root_moves.scores[1] + 150) r.easy_move = true;
    } else {
        r.score_dropped_before = r.score_dropped;
        r.score_dropped = false;
    }
    r.last_score = thread_results[0].best_score;
    if (std::abs(r.last_score) > 8010) {
        r.stop_pending = true;
        l.min_depth.store(0, relaxed);
    }
    if (l.depth_limited.load(relaxed) && d >= l.depth_limit.load(relaxed)) r.stop_pending = true;
    if (node_limit_reached()) {
        r.stop_pending = true;
        l.min_depth.store(0, relaxed);
    }
    if (l.time_limited.load(relaxed)) {
        const double e = th.elapsed, soft = l.soft_time.load(relaxed);
        if (e >= soft && !r.score_dropped_before) r.stop_pending = true;
        if (e >= 0.2 * soft && r.easy_move) r.stop_pending = true;
        if (e >= 0.6 * soft && !r.score_dropped_before && !r.best_changed) r.stop_pending = true;
    }
    if (thread_controls[0].stop_requested.load(relaxed)) return true;
    return r.stop_pending && !l.endless.load(relaxed) && d >= l.min_depth.load(relaxed);
}

}  // namespace

void search_threads_create(int threads) {
    if (helpers.created) return;
    helpers.created = true;
    threads_prepare(std::clamp(threads, 1, MAX_THREADS));
}

void search_threads_shutdown() {
    if (!helpers.created) return;
    helpers_end();
    helpers.created = false;
}

void search_reset() {
    SearchLimits& l = search_limits;
    l.soft_time.store(0.0, relaxed);
    l.hard_time.store(0.0, relaxed);
    l.endless.store(false, relaxed);
    l.depth_limited.store(false, relaxed);
    l.time_limited.store(false, relaxed);
    l.depth_limit.store(0, relaxed);
    l.started.store(0.0, relaxed);
    l.node_limit.store(0, relaxed);
    l.lines.store(1, relaxed);
    search_moves_only.count = 0;
    for (int t = 0; t < helpers.records; ++t) thread_record_reset(t);
}

void search_run(Board& root, const SearchSettings& settings) {
    eval_cache_configure(settings.eval_cache, settings.eval_cache_size);
    search_thread_count = std::clamp(settings.threads, 1, MAX_THREADS);
    if (!helpers.created) search_thread_count = 1;
    threads_prepare(search_thread_count);
    root_board = &root;
    list_legal_moves(root_move_list, root);
    skill_level = std::clamp(settings.skill_level, 0, SKILL_MAX);
    if (skill_level < SKILL_MAX && (!search_limits.depth_limited.load(relaxed) ||
                                    search_limits.depth_limit.load(relaxed) > skill_depth(skill_level))) {
        search_limits.depth_limited.store(true, relaxed);
        search_limits.depth_limit.store(skill_depth(skill_level), relaxed);
    }
    lines_clear(search_lines_searched());
    if (root_move_list.count < 2) {
        search_limits.min_depth.store(0, relaxed);
        search_limits.depth_limited.store(true, relaxed);
        search_limits.depth_limit.store(1, relaxed);
    }
    // After the one-move rule: a single move to analyse still gets its full search.
    root_moves_keep(root_move_list, search_moves_only);
    tt_new_search();
    search_params = settings.params;
    search_network = settings.nnue ? nnue_current() : nullptr;
    if (search_limits.time_limited.load(relaxed) && search_limits.hard_time.load(relaxed) < 1.0) {
        ThreadControl& c = thread_controls[0];
        c.node_countdown = c.check_interval = c.check_interval_max = CHECK_INTERVAL_SHORT;
    }
    if (search_limits.node_limit.load(relaxed) > 0) {
        // The limit is met within a few hundred nodes of each thread.
        ThreadControl& c = thread_controls[0];
        c.node_countdown = c.check_interval = c.check_interval_max = CHECK_INTERVAL_MIN;
    }
    helpers_finished_depth.store(0, relaxed);
    for (int t = 1; t < search_thread_count; ++t) {
        thread_controls[t].idle.store(false, relaxed);
        wake_release(helpers.wake[t]);
    }
    search_iterate(0);
    if (skill_level < SKILL_MAX) skill_apply(skill_level);
    for (int t = 1; t < search_thread_count; ++t) thread_controls[t].stop_requested.store(true, relaxed);
    wait_idle(1, search_thread_count);
    // A new EvalFile may free this network before the next search: none is kept.
    search_network = nullptr;
}

std::int64_t search_total_nodes() {
    std::int64_t n = search_threads[0].nodes;
    for (int t = 1; t < search_thread_count; ++t) n += thread_controls[t].nodes_seen.load(relaxed);
    return n;
}

int search_lines_searched() {
    const int lines = search_limits.lines.load(relaxed);
    return skill_level < SKILL_MAX ? std::max(lines, SKILL_LINES) : lines;
}

bool search_stop_under_way() { return thread_controls[0].stop_requested.load(relaxed); }

void search_request_stop() {
    for (int t = 0; t < search_thread_count; ++t) thread_controls[t].stop_requested.store(true, relaxed);
}

void search_iterate(int t) {
    SearchThread& th = search_threads[t];
    ThreadControl& control = thread_controls[t];
    RootInfo& root = root_infos[t];
    th.index = t;
    ThreadResult finished = thread_results[t];  // helpers: of the last iteration they finished
    try {
        move_list_copy(root.root_moves, root_move_list);
        board_clone(th.board, *root_board);
        timer_clear(th.timer);
        timer_start(th.timer);
        const double started = search_limits.started.load(relaxed);
        if (t == 0 && started > 0.0) th.timer.start_wall = std::min(started, th.timer.start_wall);
        search_tables_reset(th.tables);
        root_moves_first_order(root.root_moves, th);
        if (t == 0 && root.root_moves.count > 0) {
            // A legal move to name should the first iteration be abandoned; the first
            // root move searched puts its own result here.
            ThreadResult& first = thread_results[0];
            first.best_move = root.root_moves.moves[0];
            first.best_pv[0] = first.best_move;
            first.best_pv[1] = 0;
        }
        for (int d = 1; d <= MAX_DEPTH; ++d) {
            if (t != 0) {
                // Helpers search the iterations thread 0 searches, each in its own order
                // (the rotated root moves, the deferred busy positions), and so finish
                // them about when it does; the table carries what each learns to the others.
                control.active.store(true, relaxed);
                board_clone(th.board, *root_board);
                search_root(root, th, d * 64, d <= 1);
                search_update_clock(th);
                finished = thread_results[t];
                int deepest = helpers_finished_depth.load(relaxed);
                while (deepest < d && !helpers_finished_depth.compare_exchange_weak(deepest, d, relaxed)) {
                }
                continue;
            }
            root.score_dropped = false;
            root.best_changed = false;
            board_clone(th.board, *root_board);
            search_root(root, th, d * 64, d <= 1);
            search_update_clock(th);
            if (root_lines.wanted > 1) {
                lines_finish_iteration(root.root_moves, d);
                report_lines(th);
            }
            control.active.store(true, relaxed);
            if (iteration_ends_search(d)) break;
        }
    } catch (const SearchAbandon&) {
        search_update_clock(th);
        // A helper answers only with iterations it finished: the first root move of one it
        // was stopped in has been compared with none of the others.
        if (t != 0) thread_results[t] = finished;
    }
}

void search_check(SearchThread& th) {
    const int t = th.index;
    ThreadControl& control = thread_controls[t];
    control.nodes_seen.store(th.nodes, relaxed);
    if (t != 0) {
        // Under a node limit each thread stops itself, so that a thread 0 kept off the
        // processor cannot let the others run on.
        const std::int64_t limit = search_limits.node_limit.load(relaxed);
        if (control.stop_requested.load(relaxed) || (limit > 0 && nodes_published() >= limit)) throw SearchAbandon{};
        return;
    }
    SearchLimits& l = search_limits;
    RootInfo& r = root_infos[0];
    search_update_clock(th);
    const double gap = th.elapsed - control.last_check_time;
    control.last_check_time = th.elapsed;
    if (gap > CHECK_GAP_MAX)
        control.check_interval = std::max(control.check_interval / 2, CHECK_INTERVAL_MIN);
    else if (control.check_interval < control.check_interval_max)
        control.check_interval = std::min(control.check_interval * 2, control.check_interval_max);
    if (th.elapsed >= control.last_report_time + 1.0) {
        control.last_report_time = th.elapsed;
        search_protocol->progress(ProgressReport{th.elapsed, l.soft_time.load(relaxed), l.hard_time.load(relaxed),
                                                 search_thread_count * th.nps, tt_fill_permille(),
                                                 search_total_nodes()});
    }
    poll_commands();
    // A depth limit is met once any thread has finished an iteration that deep, when
    // the deepest finished result is the answer (not thread 0's several lines).
    if (l.depth_limited.load(relaxed) &&
        (r.root_depth > l.depth_limit.load(relaxed) ||
         (search_lines_searched() == 1 && helpers_finished_depth.load(relaxed) >= l.depth_limit.load(relaxed))))
        r.stop_pending = true;
    const bool nodes_spent = node_limit_reached();
    if (nodes_spent) {
        l.min_depth.store(0, relaxed);
        r.stop_pending = true;
    }
    if (l.time_limited.load(relaxed)) {
        if (th.elapsed >= l.hard_time.load(relaxed)) {
            l.min_depth.store(0, relaxed);
            r.stop_pending = true;
        }
        if (th.elapsed >= l.soft_time.load(relaxed) && !r.score_dropped && !r.score_dropped_before &&
            r.root_index == 0)
            r.stop_pending = true;
    }
    if (control.active.load(relaxed)) {
        if (control.stop_requested.load(relaxed) ||
            (r.stop_pending && !l.endless.load(relaxed) && r.root_depth > l.min_depth.load(relaxed)))
            throw SearchAbandon{};
    } else if (control.stop_requested.load(relaxed) ||
               ((nodes_spent || (l.time_limited.load(relaxed) && th.elapsed >= l.hard_time.load(relaxed))) &&
                !l.endless.load(relaxed))) {
        // The first iteration gives way only to "stop", to the hard time limit and to
        // the node limit: in a set-up position crowded with sliders it can take hours.
        // The result is then the first root move, named before the iteration began, or
        // a searched one.
        throw SearchAbandon{};
    }
}

void search_update_clock(SearchThread& th) {
    th.elapsed = timer_wall_seconds(th.timer);
    th.nps = th.elapsed >= 1.0 ? static_cast<double>(th.nodes) / th.elapsed : 0.0;
}

void report_currmove(int t) {
    if (t != 0) return;
    SearchThread& th = search_threads[0];
    search_update_clock(th);
    if (th.elapsed < 1.0) return;
    const RootInfo& r = root_infos[0];
    search_protocol->current_move(CurrentMoveReport{r.root_depth, r.root_move, r.root_index + 1, r.root_count});
}

void report_best_line(int t) {
    SearchThread& th = search_threads[t];
    search_update_clock(th);
    std::lock_guard<std::mutex> hold(output_lock);
    if (t != 0) return;
    const ThreadResult& res = thread_results[0];
    RootInfo& r = root_infos[0];
    // Several lines are reported together when their iteration ends.
    if (root_lines.wanted == 1)
        search_protocol->best_line(BestLineReport{res.best_depth, th.seldepth, res.best_score, th.elapsed,
                                                  search_thread_count * th.nps, th.nodes, search_total_nodes(),
                                                  res.best_pv.data(), 1});
    if (res.best_depth > 1) {
        if (res.best_score <= r.last_score - 25) {
            r.score_dropped = true;
            r.easy_move = false;
            r.stop_pending = false;
        } else {
            r.score_dropped = false;
        }
    }
}
