// The bench: a fixed-depth search of a fixed set of positions. The node total is
// a signature of the search: any change to what the search does changes it.
#include "shell/bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/pst.h"
#include "nnue/nnue.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/see.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/notation.h"
#include "shell/options.h"

namespace {

// Openings, middle games, endings, forced mates and positions where lines repeat.
constexpr const char* bench_positions[] = {
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
    "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
    "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3",
    "r1baka1nr/9/2ncb2c1/p1p1p1p1p/9/9/P1P1P1P1P/2N1BC1C1/9/1R1AKABNR b - - 0 1",
    "rnbakab2/9/2c3n2/p1p1p1p2/8p/2P3Pr1/P3P4/1RN6/9/2BAKAB1R b - - 0 1",
    "rnbakab2/8r/2c3n2/p1p1p1p1p/1R7/9/P1P1P1P1P/2N1C1NC1/4A4/2B1KAB1R w - - 0 1",
    "1rbakabnr/9/2n6/p1p1p3p/6pc1/8P/P1P1P1P2/1C2B3C/9/1N1AKABNR w - - 0 1",
    "1Cbakabnr/1r7/2c6/p1p3p1p/4C4/6P2/PcP1P3P/6N2/9/RNBAKAB1R w - - 0 1",
    "2baka2r/1r7/2ncb2c1/p1p1p3p/5np2/2P3P2/P3P2CP/2N1BCN2/9/2RAKAB1R b - - 0 1",
    "r2akab2/9/2n1b1n1r/p1p1p1R1p/6p2/4P4/P5P1P/2N1C1NCB/4A4/2cK1A2R w - - 0 1",
    "1rbakabnr/9/2n6/p3p3p/2p3pc1/9/P1P3P2/1C2BC3/4A1R2/1N2KABN1 w - - 0 1",
    "3a1ab1r/4k4/4b1c1n/p1p3N1p/3r5/4P1P2/PCP5P/9/8R/RNBAKAB2 w - - 0 1",
    "2baka3/1r7/2ncb4/p1p1p3p/5C3/2P2c3/P3P3r/2N1B1C2/9/2RAKABR1 b - - 0 1",
    "3akab2/9/n1R1c1n2/p1p1p1p2/9/2P3Prp/P3P4/4B4/r8/3AKAB1R b - - 0 1",
    "3akab2/6r2/2n1b1n2/p1p1p1R1p/9/4P4/P6rP/2NC2NC1/4A4/2BK1A1R1 w - - 0 1",
    "2bakabr1/4r4/2n5n/p7p/2p1p2c1/8R/P1P6/2N1BCN2/4A4/4KAB2 w - - 0 1",
    "3akab1r/9/4b1c2/p1p5p/9/4PnP2/P1P5r/B7B/C2R5/RN1AKA3 w - - 0 1",
    "3akab2/2r6/4b1R2/p3p4/2p5p/P3P2N1/2r1n3P/2NC4C/4A4/2BK1A1R1 w - - 0 1",
    "2baka3/9/2ncbC3/p3p3p/2p3r2/2PR5/P3Pr3/2N1B4/4A4/2R1KAB2 b - - 0 1",
    "3akab2/9/6n2/p1p1p1p2/4c4/2P3rrp/P2R5/4B4/4A4/4KABR1 b - - 0 1",
    "3akab2/9/4b3n/p7p/2p6/2P1R1N2/P5r1c/7rC/4A4/2B1KA3 w - - 0 1",
    "4kab2/4aR3/4b4/p3p4/1r3N2p/P1p1P4/2r5P/3C5/N3An2C/2B1KA1R1 w - - 0 1",
    "3Rkab2/9/6n2/p1p1p1p2/4c4/P1P1r3p/5r3/4B4/4A4/3K1AB2 b - - 0 1",
    "2baka3/9/4b4/p3p3p/4r4/2B6/P8/2N1B4/2r1A4/2R2K3 b - - 0 1",
    "3a1ab2/4k4/2r1b3n/p7p/3PN4/R8/4r4/9/4A4/2cA1K3 w - - 0 1",
    "2b1k1C2/4an3/5c3/2r6/9/4N1P1p/P8/4B3B/5K3/3A1A3 w - - 0 1",
    "5a3/5k3/4b4/p1p1p4/P8/2P5p/4n1p2/3rB4/4K4/9 b - - 0 1",
    "9/4ak3/4b4/2P1p4/p8/8p/6p2/2r3n2/9/3K5 b - - 0 1",
    "2bRk4/9/4b4/p3p4/8p/5r3/9/r7B/3KA4/9 b - - 0 1",
    "3k5/9/9/9/9/9/9/5K3/5R3/9 w - - 0 1",
    "3aka3/5R3/2R6/9/9/9/9/5K3/9/9 w - - 0 1",
    "2b1k4/9/3R5/9/1C7/9/9/5K3/9/9 w - - 0 1",
};

// Makes the start-up calls of engine_start and engine_resources_init that a search needs, without
// the banner; the threads and the line channel are left to bench_run.
void engine_tables_init() {
    // Comes first because "Hash" is read from the options further down.
    option_setup();
    engine_params_init();
    see_values_init();
    eval_tables_init();
    tt_init();
    nnue_init();
    // On a first call there is no old table to fall back on, so a failed allocation ends the
    // process and the result needs no check.
    tt_allocate(option_value_int("Hash"));
    // Timed searches should not pay for the table's first page faults.
    tt_wait_resident();
    pst_reset();
    option_apply_lazy_eval();
}

// One search of engine_board to the given depth, as "go depth" runs it; returns its seconds.
double search_to_depth(int depth, int lines, bool nnue) {
    search_reset();
    search_limits.lines.store(lines);
    eval_prepare(engine_board);
    // Each position starts with an empty table. Otherwise entries left by the position before
    // could change the node count, and the total would depend on the order of the list.
    tt_clear();
    search_limits.min_depth.store(0);
    // The flag is what makes the depth a limit, and the next store gives its value;
    // search_runs_unbounded reads the same flag.
    search_limits.depth_limited.store(true);
    search_limits.depth_limit.store(depth);
    // The clock starts after the reset, the evaluation set-up and the table clear, so nps covers
    // only the reading of the options and the search.
    const auto start = std::chrono::steady_clock::now();
    SearchSettings settings = option_read_search();
    // The argument replaces what the options say about the network, so the signature belongs to
    // the evaluation the caller asked for.
    settings.nnue = nnue;
    search_run(engine_board, settings);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int bench_run(int depth, int threads, int lines, bool nnue) {
    engine_tables_init();
    char threads_text[8];
    std::snprintf(threads_text, sizeof threads_text, "%d", threads);
    option_assign("Threads", threads_text);
    if (threads > 1) search_threads_create(threads);
    // The search's own report lines are not wanted here.
    const int quiet = platform_null_fd();
    // One descriptor serves as both input and output. The results below go through printf, not
    // through the channel, so they still appear.
    channel_open_fds(quiet, quiet);

    std::int64_t total_nodes = 0;
    double total_seconds = 0;
    int n = 0;
    for (const char* fen : bench_positions) {
        board_from_fen(engine_board, fen);
        const double seconds = search_to_depth(depth, lines, nnue);
        total_seconds += seconds;
        std::int64_t nodes = 0;
        // The helpers' nodes count too. With more than one thread, the timing of their stores into
        // the shared table can change this sum from run to run.
        for (int t = 0; t < search_thread_count; ++t) nodes += search_threads[t].nodes;
        total_nodes += nodes;
        char best[8];
        // Move and score are thread 0's even when a helper got deeper; engine_result_thread, which
        // could pick that helper, is not asked.
        move_text(thread_results[0].best_move, best, sizeof best);
        std::printf("position %2d  bestmove %s  score %6d  nodes %10lld  time %6.0f\n", ++n, best,
                    thread_results[0].best_score, static_cast<long long>(nodes), seconds * 1000.0);
    }
    const long long ms = static_cast<long long>(total_seconds * 1000.0);
    // Taken from the unrounded seconds, not from ms: 3,000,000 nodes in 1.5 s give 2,000,000. The
    // test avoids a division by zero when no time was measured.
    const long long nps = total_seconds > 0 ? static_cast<long long>(total_nodes / total_seconds) : 0;
    std::printf("nodes %lld time %lld nps %lld\n", static_cast<long long>(total_nodes), ms, nps);
    search_threads_shutdown();
    return 0;
}
