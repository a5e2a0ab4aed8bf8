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
#include "search/see.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/ucci.h"
#include "shell/uci.h"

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

void engine_loop() {
    engine_flags.init_done = false;
    engine_flags.searching = false;
    engine_flags.hold_result = false;
    engine_flags.result_pending = false;
    search_reset();
    if (!engine_flags.init_done) engine_resources_init();
    board_from_fen(engine_board, START_FEN);
    eval_prepare(engine_board);
    channel_open();
    // One command per pass. Between passes the loop sleeps until input
    // arrives rather than waking every millisecond: an idle engine then uses
    // no processor time at all.
    for (;;) {
        if (!ucci_step() && channel_input_ended()) ucci_input_ended();
        // The front end has gone: nothing more can be said to it.
        if (channel_output_gone()) engine_quit(nullptr);
        channel_wait_input();
    }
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

void engine_report(const char* what, const char* text) {
    // UCCI has no line for it: standard error, where the front end's log may show it.
    if (search_protocol == &uci_protocol) {
        search_protocol->message(what, text);
    } else {
        std::fprintf(stderr, "%s %s\n", what, text);
        std::fflush(stderr);
    }
}

namespace {

// "stop" and "ponderhit": the running search is told (its result comes when it
// returns), or a held result is printed now.
void release_result(void (*tell_search)()) {
    if (engine_flags.searching) {
        tell_search();
        engine_flags.hold_result = false;
    } else if (engine_flags.result_pending) {
        search_report_held();
        engine_flags.result_pending = false;
    }
}

}  // namespace

void engine_stop() { release_result(search_request_stop); }

void engine_ponderhit() { release_result(search_ponderhit); }

void engine_quit(const char* farewell) {
    // A search may be running (quit arrives through its periodic check):
    // no search thread may touch a table once it is released.
    search_stop_and_wait();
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
