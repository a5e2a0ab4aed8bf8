#include "shell/ucci.h"

#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "eval/evaluate.h"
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
#include "shell/uci.h"

namespace {

// "checkpos" builds its position here.
Board scratch_board;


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

void command_go(char* line) {
    if (engine_idle()) go_search(line + 3, UCCI_GO_RULES);
}

void command_isready(char*) {
    engine_wait_ready();
    channel_write_line("readyok");
}

void command_ponderhit(char*) { engine_ponderhit(); }

void command_position(char* line) {
    if (engine_idle()) position_apply(engine_board, line);
}

void command_checkpos(char* line) {
    if (!engine_idle()) return;
    position_apply(scratch_board, line);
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

enum class ProtocolMode { UNDECIDED, UCCI, UCI };
ProtocolMode protocol_mode = ProtocolMode::UNDECIDED;

}  // namespace

// Every line already waiting, so that "isready" behind a burst of lines is answered
// at this check, not hundreds of checks later. Once a stop is under way no further
// line is taken until the search has returned. A front end that never pauses cannot
// hold the search here for ever.
void commands_poll() {
    constexpr int LINES_PER_CHECK_MAX = 4096;
    for (int n = 0; n < LINES_PER_CHECK_MAX && !search_stop_under_way(); ++n)
        if (!ucci_step()) break;
    // A search whose lines no one reads (the progress line each second tells) is
    // ended with the process, as "quit" would end it.
    if (channel_output_gone()) engine_quit(nullptr);
    if (channel_input_ended()) ucci_input_ended_in_search();
}

// Written before every search, also when no time limit applies (then 0.0 twice).
void ucci_limits(double soft_time, double hard_time) {
    send_formatted("time limit(%.1fs, %.1fs)", soft_time, hard_time);
}

// UCCI stays silent about commands it cannot carry out; the fatal ones end the process first.
void ucci_message(const char*, const char*) {}

namespace {

constexpr SearchProtocol ucci_protocol = {commands_poll, ucci_best_line, ucci_current_move, ucci_progress,
                                          ucci_limits,   report_result,  ucci_message};

}  // namespace

const SearchProtocol* search_protocol = &ucci_protocol;

FenResult position_setup(Board& b, char* text, const char** unplayed) {
    const PositionText t = position_read(text);
    const FenResult r = board_setup_fen(b, t.fen != nullptr ? t.fen : START_FEN);
    if (r.error == FenError::NONE) eval_prepare(b);
    const char* stopped = nullptr;
    if (r.error == FenError::NONE && t.moves != nullptr) stopped = play_move_list(b, t.moves);
    if (unplayed != nullptr) *unplayed = stopped;
    return r;
}

void position_apply(Board& b, char* text) {
    const PositionText t = position_read(text);
    // A FEN that cannot be set up ends the process, with its message.
    board_from_fen(b, t.fen != nullptr ? t.fen : START_FEN);
    eval_prepare(b);
    if (t.moves != nullptr) play_move_list(b, t.moves);
}

void ucci_execute(char* line) {
    for (const Command& c : commands) {
        if (std::strncmp(line, c.word, std::strlen(c.word)) == 0) {
            c.run(line);
            return;
        }
    }
}

bool ucci_step() {
    // A line of its own per call: a search started by this line calls back
    // here for the commands that arrive while it runs.
    char line[LONG_LINE_SIZE];
    const LineRead read = channel_read_line(line);
    if (read == LineRead::NONE) return false;
    if (read == LineRead::DROPPED) {
        uci_line_dropped();
        return true;
    }
    // The session speaks UCCI unless its first "uci" or "ucci" line is "uci".
    if (protocol_mode == ProtocolMode::UNDECIDED) {
        if (uci_line_is_uci(line)) {
            protocol_mode = ProtocolMode::UCI;
            search_protocol = &uci_protocol;
            channel_set_long_lines();
        } else if (std::strncmp(line, "ucci", 4) == 0) {
            protocol_mode = ProtocolMode::UCCI;
        }
    }
    if (protocol_mode == ProtocolMode::UCI)
        uci_execute(line);
    else
        ucci_execute(line);
    return true;
}

void ucci_input_ended() {
    if (engine_flags.result_pending)
        engine_stop();  // prints the held result
    else if (!engine_flags.searching)
        engine_quit(nullptr);
}

void ucci_input_ended_in_search() {
    if (engine_flags.searching && search_runs_unbounded()) engine_stop();
}

int result_thread(const ThreadReport* threads, int count) {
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

Move ponder_after(const ThreadReport& r) {
    if (r.best_pv == nullptr || r.best_move == 0 || r.best_pv[0] != r.best_move) return 0;
    Move line[3];
    return engine_legal_line(r.best_pv, line, 3) == 2 ? line[1] : 0;
}

void ucci_report_fill() { send_formatted("info hashfull %.0f", tt_fill_permille()); }

void report_result(const ThreadReport* threads, int count) {
    if (count <= 0) return;
    const double time = threads[0].elapsed * 1000.0;
    double nps = 0;
    std::uint64_t nodes = 0;
    for (int t = 0; t < count; ++t) {
        nps += threads[t].nps;
        nodes += threads[t].nodes;
    }
    ucci_report_fill();
    const ThreadReport& r = threads[result_thread(threads, count)];
    char best[8];
    move_text(r.best_move, best, sizeof best);
    const long long n = static_cast<long long>(nodes);
    const Move ponder_move = ponder_after(r);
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
