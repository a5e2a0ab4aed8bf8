#include "shell/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/pst.h"
#include "nnue/nnue.h"
#include "platform/diag.h"
#include "platform/platform.h"
#include "search/report.h"
#include "search/search.h"
#include "search/see.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/command_text.h"
#include "shell/notation.h"
#include "shell/options.h"

EngineFlags engine_flags;
Board engine_board;

void engine_start() {
    platform_streams_setup();
    option_setup();
    engine_params_init();
    // The first output of the process, before the line channel exists; it ends
    // in CR LF like every line the engine writes.
    std::printf("%s\r\n", ENGINE_BANNER);
    // The board's square, piece and move-geometry tables are constant data.
    see_values_init();
    tt_init();
    // The evaluation geometry tables, then the material table (from the heap).
    eval_tables_init();
    // The built-in network, when the build has one, and the vector code for this processor.
    nnue_init();
}

void engine_open() {
    engine_flags.init_done = false;
    engine_flags.searching = false;
    engine_flags.hold_result = false;
    engine_flags.result_pending = false;
    search_reset();
    if (!engine_flags.init_done) engine_resources_init();
    board_from_fen(engine_board, START_FEN);
    eval_prepare(engine_board);
    channel_open();
}

void engine_resources_init() {
    engine_flags.init_done = true;
    tt_allocate(option_value_int("Hash"));
    pst_reset();
    option_apply_lazy_eval();
    // Every search sizes the evaluation cache from its options; made here at its
    // default size, the first "go" does not wait for it to be allocated and cleared.
    option_apply_eval_cache();
    // output_lock needs no creation.
    search_threads_create(option_value_int("Threads"));
}

void engine_release() {
    tt_free();
    material_release();
    eval_cache_release();
}

void engine_wait_ready() { tt_wait_resident(); }

bool engine_idle() { return !engine_flags.searching && !engine_flags.result_pending; }

bool engine_set_option(const char* name, const char* value) {
    return engine_set_option(name, value, text_equal_icase(name, "Hash") ? platform_memory_available() : -1);
}

bool engine_set_option(const char* name, const char* value, std::int64_t available_bytes) {
    const bool hash = text_equal_icase(name, "Hash");
    const std::string before = hash ? option_value_text("Hash") : "";
    if (!option_assign(name, value)) return false;
    // Below 4 the text is kept but the table keeps its size.
    const int megabytes = hash ? option_value_int("Hash") : 0;
    if (hash && megabytes >= 4 && !tt_allocate(megabytes, available_bytes)) {
        // Not enough memory: the old table and its value stay, and the front end is told.
        char text[128];
        if (!TT_WIDE_ADDRESSES && megabytes > TT_HASH_MAX_MB)
            std::snprintf(text, sizeof text, "%d MiB is beyond the %d MiB of a 32-bit build; the table keeps its %llu MiB",
                          megabytes, TT_HASH_MAX_MB, static_cast<unsigned long long>(tt_megabytes()));
        else
            // The size asked for (up to the cap), not the power of two it would have been.
            std::snprintf(text, sizeof text, "not enough memory for %d MiB; the table keeps its %llu MiB",
                          std::min(megabytes, TT_HASH_MAX_MB), static_cast<unsigned long long>(tt_megabytes()));
        option_assign("Hash", before.c_str());
        engine_report("Hash:", text);
    }
    return true;
}

void engine_report(const char* what, const char* text) { search_protocol->message(what, text); }

namespace {

// "stop" and "ponderhit": the running search is told (its result comes when it
// returns), or a held result is printed now.
void release_result(void (*tell_search)()) {
    if (engine_flags.searching) {
        tell_search();
        engine_flags.hold_result = false;
    } else if (engine_flags.result_pending) {
        engine_send_result();
        engine_flags.result_pending = false;
    }
}

// "ponderhit" while searching: the search goes on under its "go" limits.
void search_ponderhit() { search_limits.endless.store(false, std::memory_order_relaxed); }

// True while the running search would go on until "stop": "ponder", "infinite",
// or no limit of time, depth or nodes.
bool search_runs_unbounded() {
    constexpr auto relaxed = std::memory_order_relaxed;
    const SearchLimits& l = search_limits;
    return l.endless.load(relaxed) || (!l.time_limited.load(relaxed) && !l.depth_limited.load(relaxed) &&
                                       l.node_limit.load(relaxed) == 0);
}

}  // namespace

void engine_stop() { release_result(search_request_stop); }

void engine_ponderhit() { release_result(search_ponderhit); }

void engine_quit(const char* farewell) {
    // A search may be running (quit arrives through its periodic check):
    // no search thread may touch a table once it is released.
    search_threads_shutdown();
    engine_release();
    if (farewell != nullptr) channel_write_line(farewell);
    channel_close();
    platform_exit(0);
}

int engine_legal_line(const Move* line, Move* out, int room) {
    static Board scratch;
    board_clone(scratch, engine_board);
    int n = 0;
    for (; n < room - 1 && line[n] != 0; ++n) {
        const Move m = line[n];
        if (!move_is_playable(m, scratch) || !move_is_legal_exact(m, scratch)) break;
        out[n] = m;
        UndoInfo undo;
        play_move(scratch, m, undo);
    }
    out[n] = 0;
    return n;
}

void engine_send_result() {
    ThreadReport reports[MAX_THREADS];
    for (int t = 0; t < search_thread_count; ++t) {
        const SearchThread& th = search_threads[t];
        const ThreadResult& r = thread_results[t];
        reports[t] = ThreadReport{static_cast<std::uint64_t>(th.nodes), th.nps, th.elapsed, r.best_move,
                                  r.best_score, r.best_depth, r.best_pv.data()};
    }
    search_protocol->result(reports, search_thread_count);
}

// ---- Command lines ----

bool engine_step() {
    // A line of its own per call: a search started by this line calls back
    // here for the commands that arrive while it runs.
    char line[LONG_LINE_SIZE];
    const LineRead read = channel_read_line(line);
    if (read == LineRead::NONE) return false;
    if (read == LineRead::DROPPED) {
        if (engine_reader.line_dropped != nullptr) engine_reader.line_dropped();
        return true;
    }
    engine_reader.execute(line);
    return true;
}

// Every line already waiting, so that "isready" behind a burst of lines is answered
// at this check, not hundreds of checks later. Once a stop is under way no further
// line is taken until the search has returned. A front end that never pauses cannot
// hold the search here for ever.
void engine_commands_poll() {
    constexpr int LINES_PER_CHECK_MAX = 4096;
    for (int n = 0; n < LINES_PER_CHECK_MAX && !search_stop_under_way(); ++n)
        if (!engine_step()) break;
    // A search whose lines no one reads (the progress line each second tells) is
    // ended with the process, as "quit" would end it.
    if (channel_output_gone()) engine_quit(nullptr);
    if (channel_input_ended()) engine_input_ended_in_search();
}

void engine_input_ended() {
    if (engine_flags.result_pending)
        engine_stop();  // prints the held result
    else if (!engine_flags.searching)
        engine_quit(nullptr);
}

void engine_input_ended_in_search() {
    if (engine_flags.searching && search_runs_unbounded()) engine_stop();
}

// ---- What both protocols share ----

namespace {

// The list after "moves": four characters per move, blanks between moves
// optional. A text that is no legal move here ends the list; what follows is
// dropped without a reply, since playing it would corrupt the board. Returns
// where the list stopped, or null when every move was played.
const char* play_move_list(Board& b, const char* p) {
    for (p = text_skip_blanks(p); *p != 0; p = text_skip_blanks(p + 4)) {
        const Move m = move_parse(p);  // 0 for a short or malformed text; reads no further than its end
        if (m == 0 || !move_is_playable(m, b) || !move_is_legal_exact(m, b)) return p;
        if (b.history_size >= GAME_HISTORY_MAX) board_trim_history(b, GAME_HISTORY_KEEP);
        board_set_move_at(b, b.history_size, m | (move_gives_check(m, b) ? MOVE_CHECK_BIT : 0));
        UndoInfo undo;
        play_move(b, m, undo);
    }
    return nullptr;
}

}  // namespace

FenResult engine_position_setup(Board& b, char* text, const char** unplayed) {
    const PositionText t = position_read(text);
    const FenResult r = board_setup_fen(b, t.fen != nullptr ? t.fen : START_FEN);
    if (r.error == FenError::NONE) eval_prepare(b);
    const char* stopped = nullptr;
    if (r.error == FenError::NONE && t.moves != nullptr) stopped = play_move_list(b, t.moves);
    if (unplayed != nullptr) *unplayed = stopped;
    return r;
}

void engine_position_apply(Board& b, char* text) {
    const PositionText t = position_read(text);
    // A FEN that cannot be set up ends the process, with its message.
    board_from_fen(b, t.fen != nullptr ? t.fen : START_FEN);
    eval_prepare(b);
    if (t.moves != nullptr) play_move_list(b, t.moves);
}

int engine_result_thread(const ThreadReport* threads, int count) {
    // Several lines are thread 0's alone, and so is the line a lower skill chose.
    if (search_lines_searched() > 1) return 0;
    int b = 0;
    for (int t = 1; t < count; ++t) {
        if (threads[t].best_move == 0) continue;  // a helper that finished no iteration
        if (threads[t].best_depth > threads[b].best_depth ||
            (threads[t].best_depth == threads[b].best_depth && threads[t].best_score > threads[b].best_score))
            b = t;
    }
    return b;
}

Move engine_ponder_after(const ThreadReport& r) {
    if (r.best_pv == nullptr || r.best_move == 0 || r.best_pv[0] != r.best_move) return 0;
    Move line[3];
    return engine_legal_line(r.best_pv, line, 3) == 2 ? line[1] : 0;
}
