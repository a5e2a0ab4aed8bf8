// The UCI protocol over the same engine (engine.h) and "go" (go.h) as UCCI: the same
// positions, options, searches and stops; its own identification, lines and answers,
// and no fatal exits.
#include "shell/uci.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/moves.h"
#include "board/perft.h"
#include "nnue/embedded.h"
#include "nnue/nnue.h"
#include "platform/diag.h"
#include "search/multipv.h"
#include "search/params.h"
#include "search/search.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/command_text.h"
#include "shell/engine.h"
#include "shell/go.h"
#include "shell/notation.h"
#include "shell/options.h"

namespace {

double nodes_per_second(std::int64_t nodes, double elapsed) {
    return elapsed > 0 ? static_cast<double>(nodes) / elapsed : 0.0;
}

// "cp X" or "mate M" (moves; negative when the engine is mated): UCI counts
// hundredths of a pawn.
void score_text(int score, char* out, std::size_t size) {
    const int mate = mate_in_moves(score);
    if (mate != 0)
        std::snprintf(out, size, "mate %d", mate);
    else
        std::snprintf(out, size, "cp %d", score * 100 / UNITS_PER_PAWN);
}

void option_line(const char* name, const char* type, const char* default_value, const char* extra) {
    send_formatted("option name %s type %s default %s%s%s", name, type, default_value, *extra != 0 ? " " : "", extra);
}

// The options of UCI mode alone; a value out of range is brought to the nearer end.
struct UciSpin {
    const char* name;
    int default_value;
    int min;
    int max;
    int value;
};
UciSpin uci_spins[] = {
    {"MultiPV", 1, 1, MAX_LINES, 1},
    // Taken off the clock for the time the front end and the pipe lose on each move.
    {"Move Overhead", 20, 0, 5000, 20},
};
UciSpin& multipv_option = uci_spins[0];
UciSpin& overhead_option = uci_spins[1];

// The learned evaluation, UCI mode alone: on where the build has its own network,
// which plays stronger than the hand-made evaluation (docs/network.md); a build
// without one plays with the hand-made evaluation unless a file is loaded.
bool use_nnue_by_default() { return nnue_embedded_size > 0; }
bool use_nnue = use_nnue_by_default();

bool value_is_empty(const char* text) { return *text_skip_blanks(text) == 0 || text_equal_icase(text, "<empty>"); }

// "EvalFile": a network file replaces the current network; a refused one leaves it
// and is reported with its reason. No file: back to the built-in network, if any.
void set_eval_file(const char* text) {
    if (value_is_empty(text)) {
        nnue_use_builtin();
        return;
    }
    std::string reason;
    if (nnue_load(text, &reason) != NnueError::NONE) {
        const std::string kept = *nnue_current_name() != 0 ? "; keeping " + text_echo(nnue_current_name())
                                                           : std::string("; no network loaded");
        send_formatted("info string EvalFile %s refused: %s%s", text_echo(text).c_str(), reason.c_str(), kept.c_str());
        return;
    }
    send_formatted("info string EvalFile %s loaded", text_echo(text).c_str());
}

UciSpin* uci_spin_find(const char* name) {
    for (UciSpin& o : uci_spins)
        if (text_equal_icase(o.name, name)) return &o;
    return nullptr;
}

// ---- Commands ----

void command_uci(char*) {
    send_formatted("id name %s", ENGINE_NAME);
    channel_write_line("id author the Tavrin authors");
    // Front ends know a xiangqi engine by this option.
    channel_write_line("option name UCI_Variant type combo default xiangqi var xiangqi");
    option_describe(option_line);
    for (const UciSpin& o : uci_spins)
        send_formatted("option name %s type spin default %d min %d max %d", o.name, o.default_value, o.min, o.max);
    channel_write_line("option name EvalFile type string default <empty>");
    send_formatted("option name Use NNUE type check default %s", use_nnue_by_default() ? "true" : "false");
    channel_write_line("option name Clear Hash type button");
    engine_wait_ready();
    channel_write_line("uciok");
}

void command_isready(char*) {
    engine_wait_ready();
    channel_write_line("readyok");
}

void command_setoption(char* line) {
    const OptionText t = setoption_read(line);
    if (!engine_idle()) {
        // Not queued: the front end hears that the option kept its value.
        search_protocol->message("setoption ignored during a search:", t.name != nullptr ? t.name : line);
        return;
    }
    if (t.name == nullptr) {  // the line is left as it came
        search_protocol->message("setoption without a name:", line);
        return;
    }
    const char* name = t.name;
    const char* value = t.value;
    const char* text = value != nullptr ? value : "";
    if (text_equal_icase(name, "Clear Hash")) {
        tt_clear();
    } else if (text_equal_icase(name, "EvalFile")) {
        set_eval_file(text);
    } else if (value == nullptr) {
        // Only a button goes without a value; no other option is left with an empty one.
        search_protocol->message("setoption: no value for", name);
    } else if (UciSpin* spin = uci_spin_find(name)) {
        spin->value = static_cast<int>(std::clamp(std::strtol(text, nullptr, 10), static_cast<long>(spin->min),
                                                  static_cast<long>(spin->max)));
    } else if (text_equal_icase(name, "Use NNUE")) {
        use_nnue = text_equal_icase(text, "true");
    } else if (text_equal_icase(name, "UCI_Variant")) {
        if (!text_equal_icase(text, "xiangqi")) search_protocol->message("only xiangqi is played, not", text);
    } else if (!engine_set_option(name, text)) {
        search_protocol->message("unknown option:", name);
    }
}

void command_ucinewgame(char*) {
    if (engine_idle()) tt_clear();
}

// A FEN that cannot be set up leaves the previous position as it was. A move list
// is played up to its first move that is not legal, which is reported.
void command_position(char* line) {
    if (!engine_idle()) return;
    static Board scratch;
    const std::string original = line;
    const char* unplayed = nullptr;
    const FenResult r = engine_position_setup(scratch, line, &unplayed);
    if (r.error == FenError::NONE) {
        board_clone(engine_board, scratch);
        if (unplayed != nullptr) {
            const std::string move(unplayed, text_word_end(unplayed));
            search_protocol->message("position: not a legal move here:", move.c_str());
        }
        return;
    }
    search_protocol->message(r.error == FenError::BAD_TEXT ? "position: not a FEN:" : "position: impossible position:",
                             original.c_str());
}

// "go perft N": the legal moves with their leaf counts, then the total, as tavrin-tool
// divide prints them; front ends learn the legal moves from it.
void send_divide_line(Move m, std::uint64_t count) {
    char text[8];
    move_text(m, text, sizeof text);
    send_formatted("%s %llu", text, static_cast<unsigned long long>(count));
}

// Only when "perft" is the first word after "go"; a missing depth reads 0.
bool go_perft(const char* words) {
    const char* p = text_skip_blanks(words);
    if (text_word_end(p) - p != 5 || std::strncmp(p, "perft", 5) != 0) return false;
    const int depth = std::max(static_cast<int>(std::strtol(p + 5, nullptr, 10)), 0);
    static Board board;
    board_clone(board, engine_board);
    const double start = wall_clock();
    const std::uint64_t nodes = perft_divide(board, depth, send_divide_line);
    const double ms = (wall_clock() - start) * 1000.0;
    send_formatted("nodes %llu time %.0f nps %.0f", static_cast<unsigned long long>(nodes), ms,
                   ms > 0 ? static_cast<double>(nodes) * 1000.0 / ms : 0.0);
    return true;
}

void command_go(char* line) {
    if (!engine_idle()) return;
    const char* words = line + 2;
    if (go_perft(words)) return;
    GoRules rules;
    rules.fatal_errors = false;
    rules.node_and_move_limits = true;
    rules.overhead = overhead_option.value / 1000.0;
    rules.lines = multipv_option.value;
    rules.nnue = use_nnue;
    if (use_nnue && nnue_current() == nullptr)
        channel_write_line("info string Use NNUE: no network (no EvalFile loaded and none built in); "
                           "the hand-made evaluation plays");
    go_search(words, rules);
}

// "d": the board as a picture (rank 9 at the top, red in capitals), its FEN, key and checkers.
void command_display(char*) {
    const std::string fen = board_to_fen(engine_board);
    for (int rank = 9; rank >= 0; --rank) {
        char row[32];
        int n = std::snprintf(row, sizeof row, "%d ", rank);
        for (int file = 0; file < 9; ++file) {
            const int code = engine_board.squares[square_of(file, rank)];
            n += std::snprintf(row + n, sizeof row - static_cast<std::size_t>(n), " %c",
                               code == 0 ? '.' : piece_letter(code));
        }
        channel_write_line(row);
    }
    channel_write_line("   a b c d e f g h i");
    send_formatted("Fen: %s", fen.c_str());
    send_formatted("Key: %016llX", static_cast<unsigned long long>(engine_board.key));
    AttackInfo checkers;
    collect_checkers(checkers, engine_board);
    char list[64] = "";
    std::size_t used = 0;
    for (int i = 0; i < checkers.checker_count; ++i) {
        char square[4];
        square_text(static_cast<Square>(checkers.checker_squares[static_cast<std::size_t>(i)]), square, sizeof square);
        used += static_cast<std::size_t>(std::snprintf(list + used, sizeof list - used, " %s", square));
    }
    send_formatted("Checkers:%s", list);
}

void command_stop(char*) { engine_stop(); }
void command_ponderhit(char*) { engine_ponderhit(); }
void command_quit(char*) { engine_quit(nullptr); }

struct Command {
    const char* word;  // the first word of the line
    void (*run)(char* line);
};

constexpr Command commands[] = {
    {"uci", command_uci},           {"isready", command_isready},   {"setoption", command_setoption},
    {"ucinewgame", command_ucinewgame}, {"position", command_position}, {"go", command_go},
    {"stop", command_stop},         {"ponderhit", command_ponderhit}, {"quit", command_quit},
    {"d", command_display},
};

// ---- The search's lines, as UCI writes them ----

void uci_best_line(const BestLineReport& r) {
    char score[24];
    score_text(r.score, score, sizeof score);
    Move line[PV_SIZE];
    if (engine_legal_line(r.pv, line, PV_SIZE) == 0) return;
    char pv[1024];
    pv_text(line, pv, sizeof pv);
    send_formatted("info depth %d seldepth %d multipv %d score %s nodes %lld nps %.0f hashfull %.0f time %.0f pv %s",
                   r.depth, r.seldepth, r.multipv, score, static_cast<long long>(r.all_nodes),
                   nodes_per_second(r.all_nodes, r.elapsed), tt_fill_permille(), r.elapsed * 1000.0, pv);
}

void uci_current_move(const CurrentMoveReport& r) {
    char move[8];
    move_text(r.move, move, sizeof move);
    send_formatted("info depth %d currmove %s currmovenumber %d", r.depth, move, r.number);
}

// Every thread's nodes so far, once a second and before the bestmove.
void send_totals(std::int64_t nodes, double elapsed, double hashfull) {
    send_formatted("info nodes %lld nps %.0f hashfull %.0f time %.0f", static_cast<long long>(nodes),
                   nodes_per_second(nodes, elapsed), hashfull, elapsed * 1000.0);
}

void uci_progress(const ProgressReport& r) { send_totals(r.nodes, r.elapsed, r.hashfull); }

void uci_limits(double, double) {}

void uci_result(const ThreadReport* threads, int count) {
    if (count <= 0) return;
    std::uint64_t nodes = 0;
    for (int t = 0; t < count; ++t) nodes += threads[t].nodes;
    send_totals(static_cast<std::int64_t>(nodes), threads[0].elapsed, tt_fill_permille());
    const ThreadReport& r = threads[engine_result_thread(threads, count)];
    if (r.best_move == 0) {
        channel_write_line("bestmove (none)");
        return;
    }
    char best[8];
    move_text(r.best_move, best, sizeof best);
    const Move ponder_move = engine_ponder_after(r);
    if (ponder_move != 0) {
        char ponder[8];
        move_text(ponder_move, ponder, sizeof ponder);
        send_formatted("bestmove %s ponder %s", best, ponder);
    } else {
        send_formatted("bestmove %s", best);
    }
}

void uci_message(const char* what, const char* text) {
    send_formatted("info string %s %s", what, text_echo(text).c_str());
}

void uci_line_dropped() {
    send_formatted("info string input line longer than %d bytes dropped", LONG_LINE_SIZE - 1);
}

}  // namespace

const SearchProtocol uci_protocol = {engine_commands_poll, uci_best_line, uci_current_move, uci_progress,
                                     uci_limits,           uci_result,    uci_message};

bool uci_line_is_uci(const char* line) {
    return std::strncmp(line, "uci", 3) == 0 && (line[3] == 0 || text_is_blank(line[3]));
}

void uci_start() {
    search_protocol = &uci_protocol;
    engine_reader = CommandReader{uci_execute, uci_line_dropped};
    channel_set_long_lines();
}

void uci_execute(char* line) {
    line = const_cast<char*>(text_skip_blanks(line));
    const std::size_t length = static_cast<std::size_t>(text_word_end(line) - line);
    for (const Command& c : commands) {
        if (std::strlen(c.word) == length && std::strncmp(line, c.word, length) == 0) {
            c.run(line);
            return;
        }
    }
    if (length > 0) search_protocol->message("unknown command:", line);
}
