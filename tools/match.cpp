// The parts of a match that need no process and no real clock.
#include "tools/match.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "board/moves.h"
#include "shell/notation.h"

// ---- Game adjudication ----

namespace {

// The plies-since-capture counter of a FEN ("... w - - 12 30"), 0 when absent.
int fen_quiet_plies(const std::string& fen) {
    // A short FEN makes the chained extraction fail, and a negative counter is dropped too, so the
    // result is zero or more. "... w - - 12 30" gives 12.
    std::istringstream in(fen);
    std::string placement, side, a, b;
    int quiet = 0;
    if (in >> placement >> side >> a >> b >> quiet && quiet > 0) return quiet;
    return 0;
}

// side is the loser. WHITE is the side reported as red, so a loss for WHITE becomes
// OUTCOME_BLACK_WINS.
MatchVerdict loss_for(int side, MatchEnd end) {
    return {side == WHITE ? OUTCOME_BLACK_WINS : OUTCOME_RED_WINS, end};
}

}  // namespace

// An empty fen means START_FEN. On false the move lists, keys and verdict are left as they were,
// so g needs a successful start before it is played.
bool match_game_start(MatchGame& g, const std::string& fen, int max_plies, std::string& error) {
    const std::string start = fen.empty() ? std::string(START_FEN) : fen;
    if (!g.board) g.board = std::make_unique<Board>();
    // A FEN from a file may be wrong: refused here, it must not end the process.
    const FenResult r = board_setup_fen(*g.board, start.c_str());
    if (r.error == FenError::BAD_TEXT) {
        error = "FEN cannot be read (pos=" + std::to_string(r.pos) + ")";
        return false;
    }
    if (r.error == FenError::ILLEGAL_POSITION) {
        error = "FEN of an impossible position";
        return false;
    }
    g.start_fen = start;
    // board_to_fen writes the initial position exactly as START_FEN.
    g.from_startpos = board_to_fen(*g.board) == START_FEN;
    g.max_plies = max_plies;
    // Quiet plies made before the FEN count towards the no-capture draw: with 12 here, the first
    // quiet move makes it 13.
    g.quiet_plies = fen_quiet_plies(start);
    g.irreversible_ply = 0;
    g.moves.clear();
    // keys stays one longer than moves: keys[i] is the position before moves[i], and the last key
    // is the current position.
    g.keys.assign(1, g.board->key);
    g.gave_check.clear();
    g.sides.clear();
    // capture_board is empty exactly while irreversible_ply is 0; match_position_command relies on
    // this pairing.
    g.capture_board.reset();
    g.verdict = {};
    return true;
}

// The boards are owned through pointers, so their contents are copied into storage owned by g and
// the two games can then be played apart. src must have been started, because its board is
// dereferenced.
void match_game_copy(MatchGame& g, const MatchGame& src) {
    if (!g.board) g.board = std::make_unique<Board>();
    *g.board = *src.board;
    g.start_fen = src.start_fen;
    g.from_startpos = src.from_startpos;
    g.max_plies = src.max_plies;
    g.quiet_plies = src.quiet_plies;
    g.irreversible_ply = src.irreversible_ply;
    g.moves = src.moves;
    g.keys = src.keys;
    g.gave_check = src.gave_check;
    g.sides = src.sides;
    if (src.capture_board) {
        if (!g.capture_board) g.capture_board = std::make_unique<Board>();
        *g.capture_board = *src.capture_board;
    } else {
        // Without this, g could keep the capture board of the game it held before.
        g.capture_board.reset();
    }
    g.verdict = src.verdict;
}

int match_game_side(const MatchGame& g) { return g.board->side; }

// Plays one move for the side to move and returns the verdict, which is also stored in g. An
// unreadable or illegal move loses for the mover and is neither played nor recorded.
MatchVerdict match_game_play(MatchGame& g, const std::string& move_text) {
    Board& b = *g.board;
    const int mover = b.side;
    // Text that is not four characters long becomes move 0, which the next test treats as illegal.
    const Move m = move_text.size() == 4 ? move_parse(move_text.c_str()) : 0;
    if (m == 0 || !move_is_playable(m, b) || !move_is_legal_exact(m, b)) {
        g.verdict = loss_for(mover, END_ILLEGAL_MOVE);
        return g.verdict;
    }
    // The board's own history only feeds the engine's repetition test; a
    // long game keeps its newest part, as the engine does.
    if (b.history_size >= HISTORY_MAX - 1) board_trim_history(b, HISTORY_MAX / 2);
    UndoInfo undo;
    play_move(b, m, undo);
    // The four lists grow together. The key and the check flag are taken after play_move, so
    // gave_check[i] tells whether moves[i] left the opponent in check; mover was read earlier
    // because the turn has now passed.
    g.moves.push_back(m);
    g.keys.push_back(b.key);
    g.gave_check.push_back(board_in_check(b));
    g.sides.push_back(mover);
    if (undo.captured) {
        g.quiet_plies = 0;
        // This is the index in keys of the position after the capture: if the third move captures,
        // it is 3. The board is saved at the same moment so that match_position_command can start
        // from it.
        g.irreversible_ply = static_cast<int>(g.moves.size());
        if (!g.capture_board) g.capture_board = std::make_unique<Board>();
        *g.capture_board = b;
    } else {
        ++g.quiet_plies;
    }
    return match_game_judge(g);
}

// The side to move is the loser, so this must be called before the turn passes. An aborted game
// has no winner.
MatchVerdict match_game_forfeit(MatchGame& g, MatchEnd end) {
    g.verdict = end == END_ABORTED ? MatchVerdict{OUTCOME_NONE, END_ABORTED} : loss_for(g.board->side, end);
    return g.verdict;
}

// The tests run in a fixed order and the first that holds decides: a side without moves loses even
// if the position is also a third repetition or the length cap has been reached.
MatchVerdict match_game_judge(MatchGame& g) {
    Board& b = *g.board;
    MoveList list;
    list_legal_moves(list, b);
    // Having no legal move is a loss whether or not the side is in check; there is no stalemate
    // draw.
    if (list.count == 0) {
        g.verdict = loss_for(b.side, END_NO_LEGAL_MOVE);
        return g.verdict;
    }
    // A capture makes every earlier position unreachable, so the search for
    // earlier occurrences stops there.
    const int now = static_cast<int>(g.keys.size()) - 1;
    // The current position counts as the first occurrence. Steps of two visit positions with the
    // same side to move, and going backwards makes previous the nearest earlier one. With now = 8
    // and equal keys at 4 and 0, seen is 3 and previous is 4.
    int seen = 1, previous = -1;
    for (int i = now - 2; i >= g.irreversible_ply; i -= 2) {
        if (g.keys[i] != g.keys[now]) continue;
        if (previous < 0) previous = i;
        ++seen;
    }
    if (seen >= 3) {
        // The cycle is the moves since the previous occurrence of the position.
        std::array<bool, 2> always_check = {true, true};
        // moves[ply] leads from keys[ply] to keys[ply + 1], so previous to now - 1 covers the
        // cycle exactly, 4 to 7 in the case above. One quiet move clears its side. The length is
        // even and at least two, so both sides have moved in it.
        for (int ply = previous; ply < now; ++ply)
            if (!g.gave_check[ply]) always_check[g.sides[ply]] = false;
        // If just one side checked with each of its moves, that side loses. If both did or neither
        // did, the repetition is a draw.
        if (always_check[WHITE] != always_check[BLACK])
            g.verdict = loss_for(always_check[WHITE] ? WHITE : BLACK, END_PERPETUAL_CHECK);
        else
            g.verdict = {OUTCOME_DRAW, END_REPETITION};
        return g.verdict;
    }
    if (g.quiet_plies >= MATCH_NO_CAPTURE_PLIES) {
        g.verdict = {OUTCOME_DRAW, END_NO_CAPTURE};
        return g.verdict;
    }
    // The cap counts the moves played in this game, including opening moves played through
    // match_game_play, but not plies counted by the starting FEN.
    if (static_cast<int>(g.moves.size()) >= g.max_plies) {
        g.verdict = {OUTCOME_DRAW, END_MAX_PLIES};
        return g.verdict;
    }
    g.verdict = {};
    return g.verdict;
}


std::string match_move_text(Move m) {
    char text[8];
    move_text(m, text, sizeof text);
    return text;
}

// After a capture the engine gets the position after the latest one and the moves since then,
// because earlier positions cannot recur. If move 3 of 5 was the latest capture, the command
// carries a FEN and moves 4 and 5.
std::string match_position_command(const MatchGame& g) {
    std::string line;
    const int from = g.irreversible_ply;
    if (from == 0) {
        line = g.from_startpos ? "position startpos" : "position fen " + g.start_fen;
    } else {
        line = "position fen " + board_to_fen(*g.capture_board);
    }
    // Right after a capture, or before the first move, there is nothing to list and the word
    // "moves" is left out.
    if (from < static_cast<int>(g.moves.size())) {
        line += " moves";
        for (std::size_t i = from; i < g.moves.size(); ++i) {
            line += ' ';
            line += match_move_text(g.moves[i]);
        }
    }
    return line;
}

const char* match_end_text(MatchEnd end) {
    switch (end) {
        case END_NONE: return "not over";
        case END_NO_LEGAL_MOVE: return "no legal move";
        case END_PERPETUAL_CHECK: return "perpetual check";
        case END_REPETITION: return "threefold repetition";
        case END_NO_CAPTURE: return "120 plies without capture";
        case END_MAX_PLIES: return "game length cap";
        case END_ILLEGAL_MOVE: return "illegal move";
        case END_TIME: return "time forfeit";
        case END_CRASH: return "engine crashed or stopped answering";
        case END_ABORTED: return "aborted";
    }
    return "?";
}

const char* match_outcome_text(MatchOutcome outcome) {
    switch (outcome) {
        case OUTCOME_RED_WINS: return "1-0";
        case OUTCOME_BLACK_WINS: return "0-1";
        case OUTCOME_DRAW: return "1/2-1/2";
        case OUTCOME_NONE: return "*";
    }
    return "*";
}

namespace {

// Shifts both rank digits of a four-character move; ranks 9 + base may need two digits.
std::string shift_ranks(const std::string& move, int by) {
    // Text that does not fit the pattern of a character followed by digits, twice, is returned
    // unchanged. By 1, "b9c7" becomes "b10c8"; by -1, "b10c8" becomes "b9c7".
    if (move.size() < 4 || by == 0) return move;
    std::string out;
    std::size_t i = 0;
    for (int point = 0; point < 2; ++point) {
        // Digits may have used up the whole text, as in "b123", leaving no second point to read.
        if (i >= move.size()) return move;
        out += move[i++];
        std::size_t end = i;
        while (end < move.size() && move[end] >= '0' && move[end] <= '9') ++end;
        if (end == i) return move;
        out += std::to_string(std::atoi(move.substr(i, end - i).c_str()) + by);
        i = end;
    }
    return out + move.substr(i);
}

}  // namespace

// These two are inverses for the same rank_base: it is added on the way to the engine and
// subtracted on the way back. With base 0 the text passes through unchanged.
std::string match_move_to_engine(const std::string& move, int rank_base) { return shift_ranks(move, rank_base); }
std::string match_move_from_engine(const std::string& move, int rank_base) { return shift_ranks(move, -rank_base); }

// ---- Clocks ----

namespace {

bool parse_seconds(const std::string& text, std::int64_t& ms) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must be a number, so "1.5x" fails. The negated comparison also refuses NaN,
    // and the upper limit refuses infinity and keeps the milliseconds well inside 64 bits. ms is
    // written only on success.
    if (end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 1e7) return false;
    ms = std::llround(seconds * 1000);
    return true;
}

std::string seconds_text(std::int64_t ms) {
    char text[32];
    // %g drops trailing zeros, so 1500 gives "1.5" and 60000 gives "60". It keeps six significant
    // digits, so 1234567 gives "1234.57".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000);
    return text;
}

}  // namespace

// Reads "moves/base+increment" with times in seconds; only the base is required. "40/60+0.5" gives
// 40 moves, 60000 ms and 500 ms. On false tc may be partly filled.
bool match_parse_tc(const std::string& text, MatchTimeControl& tc) {
    tc = {};
    std::string rest = text;
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        char* end = nullptr;
        const long moves = std::strtol(rest.c_str(), &end, 10);
        // The number must end exactly at the slash, so "40x/60" is refused; "/60" fails because it
        // yields 0 moves.
        if (end != rest.c_str() + slash || moves <= 0 || moves > 1000) return false;
        tc.moves_to_go = static_cast<int>(moves);
        rest = rest.substr(slash + 1);
    }
    const std::size_t plus = rest.find('+');
    if (plus != std::string::npos) {
        if (!parse_seconds(rest.substr(plus + 1), tc.increment_ms)) return false;
        rest = rest.substr(0, plus);
    }
    return parse_seconds(rest, tc.base_ms) && tc.base_ms > 0;
}

// Depth comes before time per move, and that before the clock, the same precedence as in
// match_clock_spend and match_go_command.
std::string match_tc_text(const MatchTimeControl& tc) {
    if (tc.depth > 0) return "depth " + std::to_string(tc.depth);
    if (tc.move_ms > 0) return seconds_text(tc.move_ms) + "s/move";
    std::string text;
    if (tc.moves_to_go > 0) text = std::to_string(tc.moves_to_go) + "/";
    text += seconds_text(tc.base_ms);
    if (tc.increment_ms > 0) text += "+" + seconds_text(tc.increment_ms);
    return text;
}

MatchClock match_clock_start(const MatchTimeControl& tc) { return {tc.base_ms, tc.moves_to_go}; }

// Charges one move to the clock and returns false when the time is lost. Depth games have no time
// limit here, and a fixed time per move is compared directly without touching the clock.
bool match_clock_spend(MatchClock& clock, const MatchTimeControl& tc, std::int64_t elapsed_ms,
                       std::int64_t margin_ms) {
    if (tc.depth > 0) return true;
    if (tc.move_ms > 0) return elapsed_ms <= tc.move_ms + margin_ms;
    clock.remaining_ms -= elapsed_ms;
    // The increment is added after this test, so it cannot rescue a late move. With 100 ms left,
    // 130 spent and a margin of 50, the clock stands at -30 and play goes on; an increment of 500
    // then makes it 470.
    if (clock.remaining_ms < -margin_ms) return false;
    clock.remaining_ms += tc.increment_ms;
    // When the period's last move is made, a new base time is added to what is left, so unused
    // time carries over. Without periods moves_left is not counted down.
    if (tc.moves_to_go > 0 && --clock.moves_left == 0) {
        clock.remaining_ms += tc.base_ms;
        clock.moves_left = tc.moves_to_go;
    }
    return true;
}

std::string match_go_command(const std::array<MatchTimeControl, 2>& tc, const std::array<MatchClock, 2>& clock,
                             int side) {
    // The limits of the side to move choose the kind of command, but a clock command reports both
    // sides' time and increment.
    const MatchTimeControl& own = tc[side];
    if (own.depth > 0) return "go depth " + std::to_string(own.depth);
    if (own.move_ms > 0) return "go movetime " + std::to_string(own.move_ms);
    // A clock inside the margin below zero is shown as zero.
    auto shown = [](std::int64_t ms) { return std::to_string(std::max<std::int64_t>(ms, 0)); };
    std::string line = "go wtime " + shown(clock[WHITE].remaining_ms) + " btime " + shown(clock[BLACK].remaining_ms) +
                       " winc " + std::to_string(tc[WHITE].increment_ms) + " binc " +
                       std::to_string(tc[BLACK].increment_ms);
    // match_clock_spend refills moves_left as soon as it reaches 0, so a clock kept through it
    // shows at least 1 here.
    if (own.moves_to_go > 0) line += " movestogo " + std::to_string(clock[side].moves_left);
    return line;
}

// ---- Elo and the sequential probability ratio test ----

double match_elo_of_score(double score) {
    // Scores of 0 and 1 would give infinite Elo; the clamp limits the result to about 2400 either
    // way. A score of 0.75 gives about 191.
    score = std::clamp(score, 1e-6, 1 - 1e-6);
    return -400 * std::log10(1 / score - 1);
}

namespace {

struct GameStats {
    int n;
    double mean, variance;  // of the points of one game
};

GameStats game_stats(const MatchScore& s) {
    const int n = s.wins + s.draws + s.losses;
    // No games counts as an even score, which is 0 Elo.
    if (n == 0) return {0, 0.5, 0};
    const double w = static_cast<double>(s.wins) / n, d = static_cast<double>(s.draws) / n,
                 l = static_cast<double>(s.losses) / n;
    const double mean = w + d / 2;
    // Each result's squared distance from the mean, weighted by its frequency. Two wins, one draw
    // and one loss give a mean of 0.625 and a variance of 0.171875.
    const double variance = w * (1 - mean) * (1 - mean) + d * (0.5 - mean) * (0.5 - mean) + l * mean * mean;
    return {n, mean, variance};
}

}  // namespace

MatchElo match_elo(const MatchScore& s) {
    const GameStats st = game_stats(s);
    MatchElo e;
    e.score = st.mean;
    e.elo = match_elo_of_score(st.mean);
    if (st.n == 0) return e;
    // The variance of one game divided by n is the variance of the average, so four times as many
    // games halve the margin.
    const double margin = 1.959964 * std::sqrt(st.variance / st.n);
    // The Elo curve is not a straight line, so the two ends lie at different distances from elo;
    // error is half the width of the interval. The clamp in match_elo_of_score keeps ends beyond 0
    // or 1 finite.
    e.error = (match_elo_of_score(st.mean + margin) - match_elo_of_score(st.mean - margin)) / 2;
    return e;
}

MatchSprtState match_sprt(const MatchScore& s, const MatchSprt& test) {
    MatchSprtState state;
    // alpha and beta must lie strictly between 0 and 1. With both at 0.05 the bounds are about
    // -2.94 and 2.94; between them the decision keeps its default value.
    state.lower = std::log(test.beta / (1 - test.alpha));
    state.upper = std::log((1 - test.beta) / test.alpha);
    GameStats st = game_stats(s);
    if (st.n == 0) return state;
    // Identical results leave no variance: count one more win and one more
    // loss, so that an engine that loses (or draws) every game is still judged.
    if (st.variance <= 0) {
        // Ten losses become one win and eleven losses: n is 12, the mean about 0.083 and the
        // variance about 0.076. All three values are replaced so that they describe the same set
        // of games.
        const GameStats padded = game_stats({s.wins + 1, s.draws, s.losses + 1});
        st.variance = padded.variance;
        st.mean = padded.mean;
        st.n = padded.n;
    }
    // The inverse of match_elo_of_score: 0 Elo gives an expected score of 0.5.
    auto expected = [](double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); };
    const double s0 = expected(test.elo0), s1 = expected(test.elo1);
    // The log-likelihood ratio in its normal approximation. With elo1 above elo0 it is positive
    // when the mean lies above the midpoint of s0 and s1. For 0 and 10 Elo, 1000 games, a mean of
    // 0.52 and a variance of 0.2, it is about 0.92.
    state.llr = st.n * (s1 - s0) * (2 * st.mean - s0 - s1) / (2 * st.variance);
    if (state.llr >= state.upper)
        state.decision = SPRT_ACCEPT_H1;
    else if (state.llr <= state.lower)
        state.decision = SPRT_ACCEPT_H0;
    return state;
}

// ---- Openings ----

namespace {

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

// Checks each opening by playing it on a real game, and stops at the first bad line with its
// number in error. Openings read before that line remain in out.
bool match_read_openings(const std::string& text, std::vector<MatchOpening>& out, std::string& error) {
    out.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    MatchGame game;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in an error matches the text.
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        MatchOpening opening;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) {
            opening.name = line.substr(hash + 1);
            // For a name made of blanks the search returns npos, and erase then empties the name.
            opening.name.erase(0, opening.name.find_first_not_of(" \t"));
            while (!opening.name.empty() && std::isspace(static_cast<unsigned char>(opening.name.back())))
                opening.name.pop_back();
            // The name is cut off before the search for a slash, so a slash in a name does not
            // make the line a FEN.
            line.erase(hash);
        }
        std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        std::size_t first_move = 0;
        if (line.find('/') != std::string::npos) {
            // A FEN: its fields up to "moves" or the end.
            std::size_t i = 0;
            std::string fen;
            for (; i < words.size() && words[i] != "moves"; ++i) fen += (i ? " " : "") + words[i];
            opening.fen = fen;
            // Skips the word "moves"; without it the index is the end and no moves are played.
            first_move = i < words.size() ? i + 1 : i;
        }
        std::string reason;
        if (!match_game_start(game, opening.fen, MATCH_DEFAULT_MAX_PLIES, reason)) {
            error = where + reason;
            return false;
        }
        for (std::size_t i = first_move; i < words.size(); ++i) {
            const MatchVerdict v = match_game_play(game, words[i]);
            if (v.end == END_ILLEGAL_MOVE) {
                error = where + "move " + words[i] + " is not legal";
                return false;
            }
            // An opening must leave the game still running, so one whose last move ends it is
            // refused as well.
            if (v.end != END_NONE) {
                error = where + "the game is over after " + words[i];
                return false;
            }
            opening.moves.push_back(words[i]);
        }
        out.push_back(opening);
    }
    if (out.empty()) {
        error = "no opening lines";
        return false;
    }
    return true;
}

// ---- Game record ----

std::string match_record_text(const MatchGame& g, const MatchRecordInfo& info) {
    std::string t;
    auto tag = [&t](const char* name, const std::string& value) {
        t += std::string("[") + name + " \"" + value + "\"]\n";
    };
    tag("Event", "tavrin-tool match");
    tag("Game", std::to_string(info.number));
    tag("Red", info.red);
    tag("Black", info.black);
    tag("RedTimeControl", info.red_tc);
    tag("BlackTimeControl", info.black_tc);
    if (!g.from_startpos) tag("FEN", g.start_fen);
    std::string opening;
    // A game may stop before the opening is complete, so the number of moves made is a second
    // limit.
    for (int i = 0; i < info.opening_plies && i < static_cast<int>(g.moves.size()); ++i) {
        if (i > 0) opening += ' ';
        opening += match_move_text(g.moves[i]);
    }
    tag("Opening", info.opening_name.empty() ? opening : info.opening_name + ": " + opening);
    tag("Result", match_outcome_text(g.verdict.outcome));
    std::string reason = match_end_text(g.verdict.end);
    // Only a decided game names a loser; draws, aborted and unfinished games keep the plain
    // reason.
    if (g.verdict.end != END_NONE && g.verdict.end != END_ABORTED && g.verdict.outcome != OUTCOME_DRAW) {
        const bool red_won = g.verdict.outcome == OUTCOME_RED_WINS;
        const std::string loser = red_won ? info.black : info.red;
        reason = loser + " (" + (red_won ? "black" : "red") + ") loses: " + reason;
    }
    tag("Termination", reason);
    tag("PlyCount", std::to_string(g.moves.size()));

    // Moves numbered by full move from the first position's side; the
    // opening plies are marked "book", the others carry the seconds used.
    std::string line;
    const int first_side = g.sides.empty() ? WHITE : g.sides[0];
    for (std::size_t i = 0; i < g.moves.size(); ++i) {
        std::string item;
        // When Black moves first the count shifts by one: the first move prints as "1... " and the
        // next as "2. ". Otherwise moves 0 and 2 print "1. " and "2. ", and move 1 has no number.
        const int ply = static_cast<int>(i) + (first_side == BLACK ? 1 : 0);
        if (ply % 2 == 0) item += std::to_string(ply / 2 + 1) + ". ";
        else if (i == 0) item += "1... ";
        item += match_move_text(g.moves[i]);
        // times_ms starts after the book: with 8 opening plies, moves[8] uses times_ms[0]. A move
        // without a recorded time gets no note.
        const int engine_ply = static_cast<int>(i) - info.opening_plies;
        if (engine_ply < 0) {
            item += " {book}";
        } else if (engine_ply < static_cast<int>(info.times_ms.size())) {
            char time[32];
            std::snprintf(time, sizeof time, " {%.3fs}", static_cast<double>(info.times_ms[engine_ply]) / 1000);
            item += time;
        }
        // The extra 1 is the joining blank. Wrapping between items keeps a move together with its
        // number and its time.
        if (!line.empty() && line.size() + item.size() + 1 > 80) {
            t += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    const std::string result = match_outcome_text(g.verdict.outcome);
    if (!line.empty() && line.size() + result.size() + 1 > 80) {
        t += line + "\n";
        line.clear();
    }
    // The result closes the move text, alone if no move was made, and the blank line separates
    // this record from one appended after it.
    t += line + (line.empty() ? "" : " ") + result + "\n\n";
    return t;
}
