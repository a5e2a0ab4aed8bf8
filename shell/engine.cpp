#include "shell/engine.h"

#include <cstdio>

#include "eval/evaluate.h"
#include "eval/pst.h"
#include "search/see.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/params.h"
#include "shell/ucci.h"

EngineFlags engine_flags;
Board engine_board;
std::mutex output_lock;

void engine_start() {
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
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
}

void engine_loop() {
    engine_flags.init_done = false;
    engine_flags.searching = false;
    engine_flags.hold_result = false;
    engine_flags.result_pending = false;
    search_reset();
    if (!engine_flags.init_done) engine_resources_init();
    board_from_fen(engine_board, START_FEN);
    channel_open();
    // One command per pass. Between passes the loop sleeps until input
    // arrives rather than waking every millisecond: an idle engine then uses
    // no processor time at all.
    for (;;) {
        if (!ucci_step() && channel_input_ended()) ucci_input_ended();
        channel_wait_input();
    }
}

void engine_resources_init() {
    engine_flags.init_done = true;
    tt_allocate();
    pst_reset();
    eval_read_options();
    // Every search sizes the evaluation cache from its options; made here at its
    // default size, the first "go" does not wait for it to be allocated and cleared.
    eval_cache_resize();
    // output_lock needs no creation.
    search_threads_create();
}

void engine_release() {
    tt_free();
    material_release();
    eval_cache_release();
}
