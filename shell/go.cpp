// The "go" command: its words, the time allocation and one search from start to result.
#include "shell/go.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "platform/diag.h"
#include "search/report.h"
#include "search/search.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/command_text.h"
#include "shell/engine.h"
#include "shell/notation.h"
#include "shell/options.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The words of one "go" line, with their values when absent. Every value a
// front end sends is 0 or more (a negative number reads as 0), so -1 can only
// mean "absent": an overdrawn clock is a clock with no time, not no clock.
struct GoWords {
    double wtime = -1.0, btime = -1.0;
    double winc = -1.0, binc = -1.0;
    double movetime = -1.0, mintime = -1.0;
    int movestogo = -1;
    int depth = -1;
    int mindepth = 0;
    int mate = -1;
    long long nodes = -1;
    bool ponder = false;
    bool infinite = false;
    // The move texts after "searchmoves", up to the next word; 0 for one that is no move.
    MoveList searchmoves{};
    const char* bad_searchmove = nullptr;  // the first text that is no move, in the line
    int bad_searchmove_length = 0;
};

// Decimal text to int: leading blanks, a sign, digits; no number reads 0, a
// negative number reads 0, and numbers beyond the int range stop at its end.
int read_int(const char* text) {
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, 0, INT_MAX));
}

double read_seconds(const char* text) { return read_int(text) / 1000.0; }

long long read_count(const char* text) { return std::max(std::strtoll(text, nullptr, 10), 0LL); }

enum class Word { BINC, BTIME, DEPTH, MINDEPTH, INFINITE, MATE, MOVESTOGO, MOVETIME, MINTIME, NODES, PONDER,
                  SEARCHMOVES, WINC, WTIME, TIME, INCREMENT, NONE };

struct WordName {
    const char* text;
    Word word;
    bool argument;
};

// In the order they are tried.
constexpr WordName go_words[] = {
    {"binc", Word::BINC, true},         {"btime", Word::BTIME, true},     {"depth", Word::DEPTH, true},
    {"mindepth", Word::MINDEPTH, true}, {"infinite", Word::INFINITE, false}, {"mate", Word::MATE, true},
    {"movestogo", Word::MOVESTOGO, true}, {"movetime", Word::MOVETIME, true}, {"mintime", Word::MINTIME, true},
    {"nodes", Word::NODES, true},       {"ponder", Word::PONDER, false},  {"searchmoves", Word::SEARCHMOVES, false},
    {"winc", Word::WINC, true},         {"wtime", Word::WTIME, true},     {"time", Word::TIME, true},
    {"increment", Word::INCREMENT, true},
};

// The word [p, end) as a "go" word, or null.
const WordName* find_word(const char* p, const char* end) {
    const std::size_t length = static_cast<std::size_t>(end - p);
    for (const WordName& n : go_words)
        if (std::strlen(n.text) == length && std::strncmp(p, n.text, length) == 0) return &n;
    return nullptr;
}

// False when a word that takes an argument is the last word; `missing` names it.
// Reads the line where it is: the numbers end at the blank after them, and the
// texts that w points to stay in the line.
bool read_words(const char* text, GoWords& w, const char*& missing) {
    w = GoWords{};
    std::string argument;
    for (const char* p = text_skip_blanks(text); *p != 0;) {
        const char* next = text_skip_blanks(text_word_end(p));
        const WordName* found = find_word(p, text_word_end(p));
        p = next;
        if (found == nullptr) continue;
        const char* arg = nullptr;
        if (found->argument) {
            if (*p == 0) {
                missing = found->text;
                return false;
            }
            // A copy of the word, so that the number is read from it alone: strtol
            // would skip a vertical tab or a CR and read on into the next word.
            argument.assign(p, text_word_end(p));
            arg = argument.c_str();
            p = text_skip_blanks(text_word_end(p));
        }
        switch (found->word) {
            case Word::BINC: w.binc = read_seconds(arg); break;
            case Word::BTIME: w.btime = read_seconds(arg); break;
            case Word::DEPTH: w.depth = read_int(arg); break;
            case Word::MINDEPTH: w.mindepth = read_int(arg); break;
            case Word::INFINITE: w.infinite = true; break;
            case Word::MATE: w.mate = read_int(arg); break;
            case Word::MOVESTOGO: w.movestogo = read_int(arg); break;
            case Word::MOVETIME: w.movetime = read_seconds(arg); break;
            case Word::MINTIME: w.mintime = read_seconds(arg); break;
            case Word::NODES: w.nodes = read_count(arg); break;
            case Word::PONDER: w.ponder = true; break;
            case Word::SEARCHMOVES:
                // The list runs to the next word of "go".
                while (*p != 0 && find_word(p, text_word_end(p)) == nullptr) {
                    const char* end = text_word_end(p);
                    const Move m = end - p == 4 ? move_parse(p) : 0;
                    if (m == 0 && w.bad_searchmove == nullptr) {
                        w.bad_searchmove = p;
                        w.bad_searchmove_length = static_cast<int>(end - p);
                    }
                    if (m != 0 && w.searchmoves.count < MAX_MOVES) move_list_add(w.searchmoves, m);
                    p = text_skip_blanks(end);
                }
                break;
            case Word::WINC: w.winc = read_seconds(arg); break;
            case Word::WTIME: w.wtime = read_seconds(arg); break;
            case Word::TIME: w.wtime = w.btime = read_seconds(arg); break;
            case Word::INCREMENT: w.winc = w.binc = read_seconds(arg); break;
            case Word::NONE: break;
        }
    }
    return true;
}

// A divisor option; values below 1 count as 1, so that nothing divides by zero or turns negative.
int divisor_option(const char* name) { return std::max(option_value_int(name), 1); }

// "searchmoves": the listed moves that are legal here; the first that is not is reported.
void set_root_moves(const GoWords& w) {
    std::string bad(w.bad_searchmove != nullptr ? w.bad_searchmove : "", static_cast<std::size_t>(w.bad_searchmove_length));
    for (int i = 0; i < w.searchmoves.count; ++i) {
        const Move m = w.searchmoves.moves[i];
        if (move_is_playable(m, engine_board) && move_is_legal_exact(m, engine_board)) {
            move_list_add(search_moves_only, m);
        } else if (w.bad_searchmove == nullptr && bad.empty()) {
            char text[8];
            move_text(m, text, sizeof text);
            bad = text;
        }
    }
    if (!bad.empty()) search_protocol->message("go searchmoves: not a legal move here:", bad.c_str());
}

// A movetime rules alone; else the side to move spends its own clock and increment.
GoTime time_limits(const GoWords& w, int side, double overhead, int k1, int k2, bool ponder) {
    if (w.movetime >= 0) return GoTime{true, w.mintime >= 0 ? w.mintime : 5.0 * w.movetime, w.movetime};
    double clock = side == WHITE ? w.wtime : w.btime;
    if (clock < 0) return GoTime{};
    clock = std::max(clock - overhead, 0.0);
    const double increment = std::max(side == WHITE ? w.winc : w.binc, 0.0);
    const ClockLimits c = clock_limits(clock, increment, w.movestogo, k1, k2, ponder);
    return GoTime{true, c.soft, c.hard};
}

void set_limits(const GoWords& w, int side, const GoRules& rules) {
    SearchLimits& l = search_limits;
    l.min_depth.store(w.mindepth, relaxed);
    if (w.depth >= 0) {
        l.depth_limited.store(true, relaxed);
        l.depth_limit.store(w.depth, relaxed);
    } else if (w.mate >= 0) {
        l.depth_limited.store(true, relaxed);
        // In 64 bits: a huge "mate" must not overflow into a negative limit.
        l.depth_limit.store(static_cast<int>(std::min(2LL * w.mate - 1, static_cast<long long>(INT_MAX))), relaxed);
    }

    if (rules.node_and_move_limits && w.nodes >= 0) l.node_limit.store(std::max(w.nodes, 1LL), relaxed);
    l.lines.store(rules.lines, relaxed);

    const GoTime t = time_limits(w, side, rules.overhead, divisor_option("Timek1"), divisor_option("Timek2"),
                                 option_value_flag("Ponder"));
    if (t.limited) {
        l.time_limited.store(true, relaxed);
        l.soft_time.store(t.soft, relaxed);
        l.hard_time.store(t.hard, relaxed);
    }
}

}  // namespace

ClockLimits clock_limits(double clock, double increment, int movestogo, int k1, int k2, bool ponder) {
    // A clock at 0 or overdrawn: answer after the shortest search, whatever the increment.
    if (clock <= 0) return ClockLimits{0.0, 0.0};
    const bool period = movestogo >= 1 && movestogo <= 30;
    const int moves_to_go = period ? movestogo : engine_params.default_moves_to_go;
    const double usable = std::max(0.95 * clock - 1.0, 0.0);
    const double total = usable + increment * (moves_to_go - 1);
    const double share = total / k1;
    const double factor = ponder ? 1.25 : 1.0;
    const double soft = std::min(factor * share, usable);
    const double hard = std::min(std::max(soft, total / k2), usable);
    // The 0.1 s floor: when the clock must last a given number of moves, never more
    // than their even share of it, after the lag and a small overrun for each of them.
    const double floor =
        period ? std::min(0.1, std::max(clock - CLOCK_LAG_ALLOWANCE - moves_to_go * MOVE_OVERRUN, 0.0) / moves_to_go)
               : 0.1;
    // A short clock cannot pay the floor move after move. Neither limit may take more
    // than half of the clock and the increment after the front end's lag, nor three
    // quarters of the clock itself. Then, whatever the engine overruns its limit by (up
    // to half the increment and the allowance), the clock settles above zero instead
    // of running out. On a comfortable clock the cap lies far above both limits.
    const double cap = std::max(std::min(0.5 * (clock + increment - CLOCK_LAG_ALLOWANCE), 0.75 * clock), 0.0);
    return ClockLimits{std::min(std::max(soft, floor), cap), std::min(std::max(hard, floor), cap)};
}

GoTime go_time_limits(const char* text, int side, const GoRules& rules, int k1, int k2, bool ponder) {
    GoWords w;
    const char* missing = nullptr;
    if (!read_words(text, w, missing)) return GoTime{};
    return time_limits(w, side, rules.overhead, k1, k2, ponder);
}

void go_search(const char* text, const GoRules& rules) {
    const double started = wall_clock();
    GoWords w;
    const char* missing = nullptr;
    if (!read_words(text, w, missing)) {
        if (rules.fatal_errors) fatal_message("parse_go(): missing argument\n");
        search_protocol->message("go: missing argument after", missing);
        return;
    }

    search_reset();
    search_limits.started.store(started, relaxed);
    eval_prepare(engine_board);
    tt_clear();
    set_limits(w, engine_board.side, rules);
    if (rules.node_and_move_limits) set_root_moves(w);

    const bool held = w.ponder || w.infinite;
    if (held) search_limits.endless.store(true, relaxed);
    search_protocol->limits(search_limits.soft_time.load(relaxed), search_limits.hard_time.load(relaxed));

    engine_flags.searching = true;
    engine_flags.hold_result = held;
    engine_flags.result_pending = false;
    SearchSettings settings = option_read_search();
    settings.nnue = rules.nnue;
    search_run(engine_board, settings);
    engine_flags.searching = false;
    engine_flags.result_pending = engine_flags.hold_result.load();
    if (!engine_flags.result_pending) engine_send_result();
}

