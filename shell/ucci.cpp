// The UCCI protocol over the engine (engine.h) and "go" (go.h): its command table,
// and the search's lines as UCCI writes them.
#include "shell/ucci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "platform/diag.h"
#include "platform/platform.h"
#include "search/params.h"
#include "search/report.h"
#include "search/search.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/command_text.h"
#include "shell/engine.h"
#include "shell/go.h"
#include "shell/notation.h"
#include "shell/options.h"

namespace {

// "checkpos" builds its position here.
Board scratch_board;

void command_go(char* line) {
    if (engine_idle()) go_search(line + 3, UCCI_GO_RULES);
}

void command_isready(char*) {
    engine_wait_ready();
    channel_write_line("readyok");
}

void command_ponderhit(char*) { engine_ponderhit(); }

void command_position(char* line) {
    if (engine_idle()) engine_position_apply(engine_board, line);
}

void command_checkpos(char* line) {
    if (!engine_idle()) return;
    engine_position_apply(scratch_board, line);
    if (board_equal(scratch_board, engine_board)) return;
    channel_write_line("debug ERROR! Board is not OK!");
    platform_exit(1);
}

void command_quit(char*) { engine_quit("bye"); }

void command_setoption(char* line) {
    if (!engine_idle()) return;
    const OptionText t = setoption_read(line);
    if (t.name != nullptr && t.value != nullptr) engine_set_option(t.name, t.value);
}

void command_stop(char*) { engine_stop(); }

void command_ucci(char*) {
    send_formatted("id name %s", ENGINE_NAME);
    channel_write_line("id copyright Copyright (C) the Tavrin authors");
    channel_write_line("id author the Tavrin authors");
    channel_write_line("id user unknown");
    // Below normal, so that the front end and the player stay responsive.
    platform_lower_priority();
    engine_wait_ready();
    channel_write_line("ucciok");
}

void command_ucinewgame(char*) {
    if (engine_idle()) tt_clear();
}

void command_debug(char*) {}

struct Command {
    const char* word;  // a line is this command when it begins with the word
    void (*run)(char* line);
};

// Tried in this order; the first word that begins the line wins. The words
// ending in a blank need one after them, so a bare "go" is no command.
constexpr Command commands[] = {
    {"debug ", command_debug},         {"go ", command_go},
    {"isready", command_isready},      {"ponderhit", command_ponderhit},
    {"position ", command_position},   {"checkpos ", command_checkpos},
    {"quit", command_quit},            {"setoption ", command_setoption},
    {"stop", command_stop},            {"ucci", command_ucci},
    {"ucinewgame", command_ucinewgame},
};

// ---- The search's lines, as UCCI writes them ----

void ucci_best_line(const BestLineReport& r) {
    Move line[PV_SIZE];
    if (engine_legal_line(r.pv, line, PV_SIZE) == 0) return;
    char pv[1024];
    pv_text(line, pv, sizeof pv);
    const long long nodes = r.nodes;
    // Only thread 0 reports; a mate score's line carries no thread number.
    if (mate_in_moves(r.score) == 0)
        send_formatted("info thread 0 depth %d seldepth %d score %d time %.0f nps %.0f nodes %lld pv %s", r.depth,
                       r.seldepth, r.score, r.elapsed * 1000.0, r.nps, nodes, pv);
    else
        send_formatted("info depth %d seldepth %d score %d time %.0f nps %.0f nodes %lld pv %s", r.depth, r.seldepth,
                       r.score, r.elapsed * 1000.0, r.nps, nodes, pv);
}

void ucci_current_move(const CurrentMoveReport& r) {
    char move[8];
    move_text(r.move, move, sizeof move);
    send_formatted("info thread 0 currmove %s firststr Depth[%.2d](%d/%d)=>", move, r.depth, r.number, r.count);
}

void ucci_progress(const ProgressReport& r) {
    send_formatted("info firststr [Time:%.0fs(%.0f,%.0f)][%.1fK/S]", r.elapsed, r.soft_time, r.hard_time,
                   r.nps / 1000.0);
    send_formatted("info hashfull %.0f", r.hashfull);
}

// Written before every search, also when no time limit applies (then 0.0 twice).
void ucci_limits(double soft_time, double hard_time) {
    send_formatted("time limit(%.1fs, %.1fs)", soft_time, hard_time);
}

// UCCI has no line for a command it cannot carry out: standard error, where the front
// end's log may show it. Its fatal errors end the process before they could get here.
void ucci_message(const char* what, const char* text) {
    std::fprintf(stderr, "%s %s\n", what, text);
    std::fflush(stderr);
}

}  // namespace

const SearchProtocol ucci_protocol = {engine_commands_poll, ucci_best_line, ucci_current_move, ucci_progress,
                                      ucci_limits,          ucci_report_result, ucci_message};

void ucci_start() {
    search_protocol = &ucci_protocol;
    engine_reader = CommandReader{ucci_execute, nullptr};  // UCCI cuts a long line, never drops it
}

void ucci_execute(char* line) {
    for (const Command& c : commands) {
        if (std::strncmp(line, c.word, std::strlen(c.word)) == 0) {
            c.run(line);
            return;
        }
    }
}

void ucci_report_fill() { send_formatted("info hashfull %.0f", tt_fill_permille()); }

void ucci_report_result(const ThreadReport* threads, int count) {
    if (count <= 0) return;
    const double time = threads[0].elapsed * 1000.0;
    double nps = 0;
    std::uint64_t nodes = 0;
    for (int t = 0; t < count; ++t) {
        nps += threads[t].nps;
        nodes += threads[t].nodes;
    }
    ucci_report_fill();
    const ThreadReport& r = threads[engine_result_thread(threads, count)];
    char best[8];
    move_text(r.best_move, best, sizeof best);
    const long long n = static_cast<long long>(nodes);
    const Move ponder_move = engine_ponder_after(r);
    if (ponder_move != 0) {
        char ponder[8];
        move_text(ponder_move, ponder, sizeof ponder);
        send_formatted("bestmove %s ponder %s score %d time %.0f nps %.0f depth %d nodes %lld", best, ponder,
                       r.best_score, time, nps, r.best_depth, n);
    } else {
        send_formatted("bestmove %s score %d time %.0f nps %.0f depth %d nodes %lld", best, r.best_score, time,
                       nps, r.best_depth, n);
    }
}
