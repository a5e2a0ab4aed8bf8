// match: games between two engine commands over UCCI or UCI, several at once,
// judged move by move with this engine's rules (tools/match.h), with the
// score, the Elo difference, an optional sequential test and a game record.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tools/match.h"
#include "tools/tool.h"

namespace {

using Clock = std::chrono::steady_clock;

#ifndef TAVRIN_OPENINGS_PATH
// A build can define its own path. This default is relative, so it is found only when the program
// runs from the directory that holds tools/.
#define TAVRIN_OPENINGS_PATH "tools/openings.txt"
#endif

// Beyond these an engine counts as crashed: start-up and "isready", and a
// move under a control without a clock (fixed depth).
constexpr int HANDSHAKE_TIMEOUT_MS = 10000;
// Used by move_deadline_ms for depth=N, where there is no clock to lose on: a silent engine is
// given up after 60 seconds.
constexpr int NO_CLOCK_TIMEOUT_MS = 60000;
constexpr std::int64_t DEFAULT_MARGIN_MS = 50;

enum Protocol : int { PROTOCOL_UCCI, PROTOCOL_UCI };

// Filled by apply_engine_setting, first from --each and then from the engine's own settings.
// parse_args lets no match begin until cmd, name and a time control are set; after that the
// workers only read it.
struct EngineSetup {
    std::string cmd;
    std::string name;
    Protocol protocol = PROTOCOL_UCCI;
    // Sent in this order. A name set by both --each and the engine itself is sent twice, with the
    // engine's own value last.
    std::vector<std::pair<std::string, std::string>> options;
    MatchTimeControl tc;
    // Set by tc=, st= and depth= alike; parse_args refuses an engine for which it stays false.
    bool has_tc = false;
    int rank_base = 0;  // 1 for engines that number the ranks 1-10
};

// Index 0 of engines is the first --engine, whose view the score takes. All workers share one
// MatchConfig by const reference, so it must not change once they run.
struct MatchConfig {
    std::array<EngineSetup, 2> engines;
    int games = 2;
    int concurrency = 1;
    std::string openings_path = TAVRIN_OPENINGS_PATH;
    std::string record_path;
    int max_plies = MATCH_DEFAULT_MAX_PLIES;
    std::int64_t margin_ms = DEFAULT_MARGIN_MS;
    bool sprt_on = false;
    MatchSprt sprt;
};

// Set by SIGINT/SIGTERM and by a decided test: games in progress stop.
std::atomic<bool> stop_requested{false};

// Does nothing but set the flag; the workers see it between games, between moves and while they
// wait for a line.
void on_interrupt() { stop_requested.store(true); }

// ---- Engine processes ----

struct EngineProcess {
    // An id of -1 means that there is no process, which is what running() tests.
    PlatformProcess process = {-1, -1, -1};
    // Output received but not yet handed out: it may hold several lines, or the start of one whose
    // end is still to come.
    std::string buffer;
    bool running() const { return process.id != -1; }
};

enum ReadStatus : int { READ_LINE, READ_TIMEOUT, READ_CLOSED, READ_ABORTED };

// Asks the engine to quit, waits a moment, then kills it: only our own child, by its id.
void engine_stop(EngineProcess& p, bool polite) {
    // Makes the call harmless for an engine that was never started.
    if (!p.running()) return;
    if (polite) {
        const char quit[] = "quit\n";
        // sizeof counts the terminating NUL, which must not go to the engine, hence the - 1.
        platform_process_write(p.process, quit, sizeof quit - 1);
    }
    // A polite stop gives the engine 500 ms to exit by itself; an impolite one kills at once.
    if (!polite || !platform_process_wait(p.process, 500)) platform_process_kill(p.process);
    platform_process_close_pipes(p.process);
    // Text left by this process must not be read as an answer from the next one.
    p.buffer.clear();
}

bool engine_spawn(EngineProcess& p, const std::string& cmd) {
    p.buffer.clear();
    return platform_process_start(p.process, cmd.c_str());
}

// False when the write fails, which callers treat as an engine that is gone.
bool engine_send(EngineProcess& p, const std::string& line) {
    const std::string text = line + "\n";
    return platform_process_write(p.process, text.data(), text.size());
}

// The next line (without CR LF) before the deadline. Waits in short slices
// so that a stop request ends the wait.
ReadStatus engine_read_line(EngineProcess& p, std::string& line, Clock::time_point deadline) {
    for (;;) {
        // Buffered lines come before the checks for a closed pipe, a stop and the deadline, so a
        // line that has already arrived is still delivered after any of these.
        const std::size_t lf = p.buffer.find('\n');
        if (lf != std::string::npos) {
            line = p.buffer.substr(0, lf);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            p.buffer.erase(0, lf + 1);
            return READ_LINE;
        }
        if (p.process.from == -1) return READ_CLOSED;
        if (stop_requested.load()) return READ_ABORTED;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return READ_TIMEOUT;
        char chunk[4096];
        // Waits for at most 100 ms, or for the time left if that is less, so a stop request is
        // noticed soon and the deadline is kept. A result of 0 adds nothing and goes round again;
        // a negative one means that the pipe is closed.
        const int n = platform_process_read(p.process, chunk, sizeof chunk, static_cast<int>(std::min<long long>(left, 100)));
        if (n < 0) return READ_CLOSED;
        p.buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Matches a whole word, not just a prefix: "bestmove h2e2" begins with "bestmove", "bestmoves"
// does not.
bool starts_with(const std::string& text, const char* word) {
    const std::size_t n = std::strlen(word);
    return text.compare(0, n, word) == 0 && (text.size() == n || text[n] == ' ' || text[n] == '\t');
}

// Reads until a line that begins with `word` (or with `other`, when given).
ReadStatus engine_wait_for(EngineProcess& p, const char* word, Clock::time_point deadline, std::string& line,
                           const char* other = nullptr) {
    // Other lines, such as search information, are dropped. The deadline is one fixed moment for
    // the whole wait, so an engine cannot extend it by talking.
    for (;;) {
        const ReadStatus s = engine_read_line(p, line, deadline);
        if (s != READ_LINE || starts_with(line, word) || (other != nullptr && starts_with(line, other))) return s;
    }
}

// Besides showing that the engine is alive, this discards whatever it printed before "readyok", so
// old output is not taken for an answer in the next game.
bool engine_synchronise(EngineProcess& p) {
    std::string line;
    return engine_send(p, "isready") &&
           engine_wait_for(p, "readyok", Clock::now() + std::chrono::milliseconds(HANDSHAKE_TIMEOUT_MS), line) ==
               READ_LINE;
}

// Starts the process and runs the opening dialogue; false when the engine does not take part.
bool engine_start(EngineProcess& p, const EngineSetup& setup) {
    if (!engine_spawn(p, setup.cmd)) return false;
    const bool uci = setup.protocol == PROTOCOL_UCI;
    std::string line;
    // From here on ok short-circuits: after the first failure nothing more is sent, and the engine
    // is killed below.
    bool ok = engine_send(p, uci ? "uci" : "ucci") &&
              engine_wait_for(p, uci ? "uciok" : "ucciok",
                              Clock::now() + std::chrono::milliseconds(HANDSHAKE_TIMEOUT_MS), line) == READ_LINE;
    for (const auto& [name, value] : setup.options)
        ok = ok && engine_send(p, "setoption name " + name + " value " + value);
    // Waits until the engine has worked through its options, so that slow set-up is not charged to
    // its first move.
    ok = ok && engine_synchronise(p);
    if (!ok) engine_stop(p, false);
    return ok;
}

// ---- One game ----

struct GameOutcome {
    // Filled by play_game without a lock, since each game has its own, and then handed to
    // record_result.
    MatchGame game;
    MatchRecordInfo record;
    int first_engine_side = WHITE;
    std::string note;  // why a game ended by a fault, for standard error
};

// Belongs to one thread. The processes stay up from game to game and are replaced only after a
// fault or when they no longer answer "isready".
struct Worker {
    std::array<EngineProcess, 2> engines;  // by engine number, not by colour
};

// The time a move may take before it is lost, measured from "go".
std::int64_t move_deadline_ms(const MatchTimeControl& tc, const MatchClock& clock, std::int64_t margin) {
    if (tc.depth > 0) return NO_CLOCK_TIMEOUT_MS;
    // With st=1 and a margin of 50 the engine is waited for until 1050 ms.
    if (tc.move_ms > 0) return tc.move_ms + margin;
    // With 300 ms left and a margin of 50 the wait is 351 ms. If the clock is already below zero
    // by more than the margin, the sum is cut to 0 and the wait is 1 ms, never negative.
    return std::max<std::int64_t>(clock.remaining_ms + margin, 0) + 1;
}

// `start` is the opening's position after its moves.
void play_game(Worker& w, const MatchConfig& cfg, const MatchOpening& opening, const MatchGame& start, int number,
               int first_engine_side, GameOutcome& out) {
    MatchGame& g = out.game;
    out.first_engine_side = first_engine_side;
    // The start position is shared by all workers and by both games of a pair, so the moves are
    // played on a copy.
    match_game_copy(g, start);

    // engine_of[colour]: which engine plays it.
    const std::array<int, 2> engine_of = {first_engine_side == WHITE ? 0 : 1, first_engine_side == WHITE ? 1 : 0};
    // tc and clock are indexed by colour, w.engines and cfg.engines by engine number. engine_of
    // leads from the first to the second; mixing them up goes wrong only in games where the first
    // engine is black.
    const std::array<MatchTimeControl, 2> tc = {cfg.engines[engine_of[WHITE]].tc, cfg.engines[engine_of[BLACK]].tc};
    std::array<MatchClock, 2> clock = {match_clock_start(tc[WHITE]), match_clock_start(tc[BLACK])};

    MatchRecordInfo& info = out.record;
    info.number = number;
    info.red = cfg.engines[engine_of[WHITE]].name;
    info.black = cfg.engines[engine_of[BLACK]].name;
    info.red_tc = match_tc_text(tc[WHITE]);
    info.black_tc = match_tc_text(tc[BLACK]);
    info.opening_name = opening.name;
    // Must be read before the first engine move, while the game holds nothing but the opening's
    // moves.
    info.opening_plies = static_cast<int>(g.moves.size());

    for (int e = 0; e < 2; ++e) {
        EngineProcess& p = w.engines[e];
        const EngineSetup& setup = cfg.engines[e];
        // A new game clears the engine's tables where the protocol has a word for it.
        bool ready = p.running() && (setup.protocol != PROTOCOL_UCI || engine_send(p, "ucinewgame")) &&
                     engine_synchronise(p);
        // Covers the worker's first game, an engine stopped after a fault and one that no longer
        // answers. There is one fresh start; if that fails too, the game is lost.
        if (!ready) {
            engine_stop(p, false);
            ready = engine_start(p, setup);
        }
        // A stop request also makes the handshake fail, and that is not the engine's fault: the
        // game then goes on to the loop below, which aborts it.
        if (!ready && !stop_requested.load()) {
            // It cannot play: it loses this game whichever side it has.
            const int side = e == engine_of[WHITE] ? WHITE : BLACK;
            // Engines are checked in order, so if neither can start, the first one loses.
            g.verdict = {side == WHITE ? OUTCOME_BLACK_WINS : OUTCOME_RED_WINS, END_CRASH};
            return;
        }
    }

    // The opening itself may already have ended the game; then no engine is asked for a move.
    g.verdict = match_game_judge(g);
    while (g.verdict.end == END_NONE) {
        if (stop_requested.load()) {
            // record_result drops games that end this way, so an interrupted game does not touch
            // the score.
            match_game_forfeit(g, END_ABORTED);
            break;
        }
        const int side = match_game_side(g);
        const int e = engine_of[side];
        EngineProcess& p = w.engines[e];
        const EngineSetup& setup = cfg.engines[e];

        std::string position = match_position_command(g);
        if (setup.rank_base != 0) {
            // Translate every move of the line for this engine.
            std::istringstream in(position);
            std::string word, translated;
            bool in_moves = false;
            while (in >> word) {
                // Tested before the flag is set, so "moves" itself and the FEN fields in front of
                // it go through unchanged; only the words after it are translated.
                if (in_moves) word = match_move_to_engine(word, setup.rank_base);
                if (word == "moves") in_moves = true;
                translated += (translated.empty() ? "" : " ") + word;
            }
            position = translated;
        }
        // Gets the clocks of both sides, not only the mover's.
        const std::string go = match_go_command(tc, clock, side);
        const std::int64_t allowed = move_deadline_ms(tc[side], clock[side], cfg.margin_ms);
        // A failed write means that the engine has gone, so the game is lost by crash without
        // waiting for an answer.
        if (!engine_send(p, position) || !engine_send(p, go)) {
            match_game_forfeit(g, END_CRASH);
            engine_stop(p, false);
            break;
        }
        // Taken after both commands are written, so the time spent sending them is not charged to
        // the engine.
        const Clock::time_point start = Clock::now();
        std::string line;
        // UCCI's "nobestmove" (no move to offer) is read as a missing move.
        const ReadStatus status =
            engine_wait_for(p, "bestmove", start + std::chrono::milliseconds(allowed), line, "nobestmove");
        const std::int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // The engine may still be thinking and is left running here. That is harmless because
        // stop_requested is never cleared: worker_run starts no further game and stops both
        // engines.
        if (status == READ_ABORTED) {
            match_game_forfeit(g, END_ABORTED);
            break;
        }
        if (status != READ_LINE) {
            // A silent engine under a clock has lost on time; one that ended or never answers, by crash.
            const bool on_time = status == READ_TIMEOUT && tc[side].depth == 0;
            // With st=1, silence until 1050 ms loses on time. With depth=8, silence for 60 seconds
            // is a crash, and so is a closed pipe under any control.
            match_game_forfeit(g, on_time ? END_TIME : END_CRASH);
            info.times_ms.push_back(elapsed);
            // A late "bestmove" from this search could otherwise turn up in a later game. The next
            // game starts the engine afresh.
            engine_stop(p, false);
            break;
        }
        // Stored before the clock is checked, so a move that loses on time is in the record too
        // and its time appears in the note.
        info.times_ms.push_back(elapsed);
        // The engine did answer, only too late, so its process is kept for the next game.
        if (!match_clock_spend(clock[side], tc[side], elapsed, cfg.margin_ms)) {
            match_game_forfeit(g, END_TIME);
            break;
        }
        std::istringstream words(line);
        std::string word, move;
        // Takes the second word and ignores what follows, such as a ponder move. After
        // "nobestmove" or a bare "bestmove" there is no second word, and move stays empty.
        words >> word >> move;
        move = match_move_from_engine(move, setup.rank_base);
        // Leaves its verdict in g: an illegal move or a finished game ends the loop, otherwise the
        // other side is asked next.
        match_game_play(g, move);
        if (g.verdict.end == END_ILLEGAL_MOVE) {
            out.note = "match: game " + std::to_string(number) + ": " + setup.name + " played \"" + move +
                       "\" (line \"" + line + "\"), not legal in " + board_to_fen(*g.board);
        }
    }
    if (g.verdict.end == END_CRASH || g.verdict.end == END_TIME) {
        // The verdict names the winning colour, so the loser is the engine that plays the other
        // one: when red wins, it is engine_of[BLACK].
        const int loser = engine_of[g.verdict.outcome == OUTCOME_RED_WINS ? BLACK : WHITE];
        out.note = "match: game " + std::to_string(number) + ": " + cfg.engines[loser].name +
                   " loses: " + match_end_text(g.verdict.end);
        // Empty when the game was lost before any move was timed, for example because sending the
        // first position failed.
        if (!info.times_ms.empty()) out.note += " (last move " + std::to_string(info.times_ms.back()) + " ms)";
    }
}

// ---- The match ----

struct MatchState {
    // Guards the counters, the score, the record file and the output while workers run. next_game
    // is atomic and stays outside it; tool_match reads the rest without the lock once the workers
    // have been joined.
    std::mutex mutex;
    // Runs past the number of games, because a worker draws one more index to learn that none are
    // left.
    std::atomic<int> next_game{0};
    int done = 0;
    MatchScore score;
    // Indexed by MatchEnd; the size leaves room for END_ABORTED as the last index.
    std::array<int, END_ABORTED + 1> ends{};
    std::FILE* record = nullptr;
    bool tty = false;
};

// Reads the score without locking, so the caller must hold the mutex, as record_result does.
std::string progress_text(const MatchState& st, const MatchConfig& cfg) {
    const MatchElo elo = match_elo(st.score);
    char text[256];
    int n = std::snprintf(text, sizeof text, "games %d/%d  W-D-L %d-%d-%d  score %.1f%%  Elo %+.1f +/- %.1f", st.done,
                          cfg.games, st.score.wins, st.score.draws, st.score.losses, 100 * elo.score, elo.elo,
                          elo.error);
    // snprintf returns the length it wanted, not what it wrote. Without this check a cut text
    // would make text + n point past the buffer and sizeof text - n wrap round.
    if (cfg.sprt_on && n > 0 && n < static_cast<int>(sizeof text)) {
        const MatchSprtState s = match_sprt(st.score, cfg.sprt);
        std::snprintf(text + n, sizeof text - n, "  LLR %.2f (%.2f, %.2f)", s.llr, s.lower, s.upper);
    }
    return text;
}

void record_result(MatchState& st, const MatchConfig& cfg, const GameOutcome& o) {
    const MatchVerdict v = o.game.verdict;
    // Such games count nowhere, so the total of finished games can be smaller than --games.
    if (v.end == END_ABORTED || v.end == END_NONE) return;
    std::lock_guard<std::mutex> lock(st.mutex);
    ++st.done;
    ++st.ends[v.end];
    // The verdict is by colour, the score by engine. The first engine has won when "red won" and
    // "it was red" agree: if black wins and it played black, both are false, which makes a win.
    if (v.outcome == OUTCOME_DRAW) {
        ++st.score.draws;
    } else if ((v.outcome == OUTCOME_RED_WINS) == (o.first_engine_side == WHITE)) {
        ++st.score.wins;
    } else {
        ++st.score.losses;
    }
    if (!o.note.empty()) {
        // Pushes out pending progress text first, so that the note appears after it.
        std::fflush(stdout);
        std::fprintf(stderr, st.tty ? "\r%s\n" : "%s\n", o.note.c_str());
    }
    if (st.record != nullptr) {
        const std::string text = match_record_text(o.game, o.record);
        std::fputs(text.c_str(), st.record);
        // Flushed after every game, so that finished games are in the file even if the match is
        // cut short.
        std::fflush(st.record);
    }
    const std::string progress = progress_text(st, cfg);
    // On a terminal the line is rewritten in place, and the trailing blanks cover the end of a
    // slightly longer one before it. Elsewhere each result gets its own line.
    std::printf(st.tty ? "\r%s   " : "%s\n", progress.c_str());
    std::fflush(stdout);
    // Tested under the lock after each counted game. Once the test decides, games still in
    // progress are aborted and not counted.
    if (cfg.sprt_on && match_sprt(st.score, cfg.sprt).decision != SPRT_CONTINUE) stop_requested.store(true);
}

// The body of one thread: it draws game numbers until none are left or a stop is requested, with
// the same two engine processes throughout unless one has to be replaced.
void worker_run(MatchState& st, const MatchConfig& cfg, const std::vector<MatchOpening>& openings,
                const std::vector<MatchGame>& starts) {
    Worker w;
    for (;;) {
        if (stop_requested.load()) break;
        // One atomic step, so no two workers can draw the same game.
        const int index = st.next_game.fetch_add(1);
        if (index >= cfg.games) break;
        // Games 2k and 2k+1 share an opening; the first engine is red in the first of them.
        const std::size_t k = static_cast<std::size_t>(index / 2) % openings.size();
        // New for each game, so no note or move times carry over. With 3 openings, index 7 is game
        // 8: 7 / 2 = 3, 3 % 3 = 0, so it uses the first opening, with the first engine black.
        GameOutcome o;
        play_game(w, cfg, openings[k], starts[k], index + 1, index % 2 == 0 ? WHITE : BLACK, o);
        record_result(st, cfg, o);
    }
    for (EngineProcess& p : w.engines) engine_stop(p, true);
}

// ---- Command line ----

constexpr const char* HELP = R"(usage: tavrin-tool match --engine KEY=VALUE... --engine KEY=VALUE... [OPTIONS]

Plays games between two engines; the results are from the first engine's view.

Engine settings (after each --engine; --each sets them for both engines,
an engine's own settings win):
  cmd=COMMAND        the command line (run by /bin/sh; on Windows as CreateProcess reads it; quote blanks)
  name=NAME          the name in the output (default: the command)
  proto=ucci|uci     the protocol (default ucci); uci sends "ucinewgame" before each game
  tc=[MOVES/]BASE[+INC]   clock in seconds, e.g. 10+0.1, 40/60, 40/60+0.5
  st=SECONDS         fixed time per move ("go movetime")
  depth=N            fixed depth ("go depth N"), no clock
  option.NAME=VALUE  "setoption name NAME value VALUE" at start-up (NAME may hold blanks)
  ranks=1            the engine numbers ranks 1-10 (moves are translated for it)

Options:
  --games N          games to play (default 2); pairs of games share an opening,
                     each engine red in one of them
  --concurrency N    games at once, each with its own two processes (default 1)
  --openings FILE    opening lines: moves from the initial position, or a FEN with
                     optional "moves ..." (default tools/openings.txt of the source tree)
  --pgn FILE         write every game there (PGN-like text: tags, moves, seconds per move)
  --max-plies N      a game this long is a draw (default 400)
  --margin MS        time a move may run over its limit (default 50)
  --sprt elo0=E0 elo1=E1 alpha=A beta=B   sequential test; stops when it decides
                     (defaults 0, 10, 0.05, 0.05)

Rules: a move that is unreadable or illegal loses; an engine that ends or
stops answering loses; an engine loses on time when its clock goes more than
the margin below zero (measured from sending "go" to reading "bestmove"), or
under st= when it takes more than st + margin. The side to move without a legal
move loses (mate and stalemate). A position repeated three times is a draw,
unless one side gave check with every one of its moves since the previous
occurrence: it loses (both: draw). 120 plies without capture are a draw.

Output: one progress line, then wins/draws/losses, the score and the Elo
difference with its 95% error (logistic Elo; error from the variance of
single game results), and the sequential test: LLR with its bounds
log(beta/(1-alpha)) and log((1-beta)/alpha), normal approximation of the
win/draw/loss results.

Example (the current build against an older one, see docs/tools.md "Matches"):
  tavrin-tool match --each tc=10+0.1 option.Threads=1 --engine cmd=build/tavrin name=new \
      --engine cmd=/tmp/old/build/tavrin name=old --games 200 --concurrency 4 \
      --pgn games.txt --sprt elo0=0 elo1=10 alpha=0.05 beta=0.05
)";

// The whole text must be a number within low and high; otherwise out keeps its value. A number too
// big for long comes back from strtol as the largest long, which the upper bound then refuses.
bool parse_int(const std::string& text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// Unlike parse_int this writes out even on failure, so callers must look at the result before they
// use the value. Words that strtod knows, such as "nan", are accepted.
bool parse_double(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0;
}

bool apply_engine_setting(EngineSetup& setup, const std::string& arg, std::string& error) {
    // Splits at the first '=', so the value may contain more of them: "cmd=engine --hash=64" keeps
    // "--hash=64" in the command.
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        error = "engine setting without '=': " + arg;
        return false;
    }
    const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (key == "cmd") {
        setup.cmd = value;
    } else if (key == "name") {
        setup.name = value;
    } else if (key == "proto") {
        if (value != "ucci" && value != "uci") {
            error = "proto must be ucci or uci";
            return false;
        }
        setup.protocol = value == "uci" ? PROTOCOL_UCI : PROTOCOL_UCCI;
    } else if (key == "tc") {
        if (!match_parse_tc(value, setup.tc)) {
            error = "bad time control: " + value;
            return false;
        }
        setup.has_tc = true;
    } else if (key == "st") {
        double seconds = 0;
        if (!parse_double(value, seconds) || seconds <= 0) {
            error = "bad st: " + value;
            return false;
        }
        // Clears a control set earlier, for example by --each. A depth left over from there would
        // take precedence in move_deadline_ms.
        setup.tc = {};
        // Rounded to whole milliseconds: st=0.25 gives 250.
        setup.tc.move_ms = std::llround(seconds * 1000);
        setup.has_tc = true;
    } else if (key == "depth") {
        // Here too the earlier control has to go, so that no clock remains beside the depth.
        setup.tc = {};
        if (!parse_int(value, 1, 100, setup.tc.depth)) {
            error = "bad depth: " + value;
            return false;
        }
        setup.has_tc = true;
    } else if (key.rfind("option.", 0) == 0 && key.size() > 7) {
        // 7 is the length of "option.": "option.Threads=1" gives the name "Threads". With nothing
        // after the dot the key falls through to the error for unknown settings.
        setup.options.emplace_back(key.substr(7), value);
    } else if (key == "ranks") {
        if (value != "0" && value != "1") {
            error = "ranks must be 0 or 1";
            return false;
        }
        setup.rank_base = value == "1" ? 1 : 0;
    } else {
        error = "unknown engine setting: " + key;
        return false;
    }
    return true;
}

bool parse_args(int argc, char** argv, MatchConfig& cfg, std::string& error) {
    // Settings are only collected during the loop and applied after it, so --each works the same
    // before, between or after the --engine groups.
    std::vector<std::string> each;
    std::array<std::vector<std::string>, 2> own;
    int engines = 0;
    // Moves i on to the value. If there is none, it sets error and returns an empty string; the
    // check at the end of the loop body then stops the parsing.
    auto value_of = [&](int& i) -> std::string {
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return {};
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes arguments up to the next one that begins with "--". A command with such options
        // must therefore be quoted together with its cmd=.
        auto settings_into = [&](std::vector<std::string>& list) {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) list.push_back(argv[++i]);
        };
        if (arg == "--engine") {
            if (engines == 2) {
                error = "more than two engines";
                return false;
            }
            settings_into(own[engines++]);
        } else if (arg == "--each") {
            settings_into(each);
        } else if (arg == "--games") {
            if (!parse_int(value_of(i), 1, 1000000, cfg.games)) error = "bad --games";
        } else if (arg == "--concurrency") {
            if (!parse_int(value_of(i), 1, 256, cfg.concurrency)) error = "bad --concurrency";
        } else if (arg == "--openings") {
            cfg.openings_path = value_of(i);
        } else if (arg == "--pgn") {
            cfg.record_path = value_of(i);
        } else if (arg == "--max-plies") {
            if (!parse_int(value_of(i), 1, 100000, cfg.max_plies)) error = "bad --max-plies";
        } else if (arg == "--margin") {
            // parse_int writes an int, while margin_ms is 64 bits wide, hence the detour.
            int margin = 0;
            if (!parse_int(value_of(i), 0, 1000000, margin)) error = "bad --margin";
            cfg.margin_ms = margin;
        } else if (arg == "--sprt") {
            cfg.sprt_on = true;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                const std::string s = argv[++i];
                const std::size_t eq = s.find('=');
                double v = 0;
                if (eq == std::string::npos || !parse_double(s.substr(eq + 1), v)) {
                    error = "bad --sprt setting: " + s;
                    return false;
                }
                const std::string key = s.substr(0, eq);
                if (key == "elo0") cfg.sprt.elo0 = v;
                else if (key == "elo1") cfg.sprt.elo1 = v;
                else if (key == "alpha") cfg.sprt.alpha = v;
                else if (key == "beta") cfg.sprt.beta = v;
                else {
                    error = "unknown --sprt setting: " + key;
                    return false;
                }
            }
            // Written as a negated condition so that NaN is refused as well: every comparison with
            // it is false.
            if (!(cfg.sprt.alpha > 0 && cfg.sprt.alpha < 1 && cfg.sprt.beta > 0 && cfg.sprt.beta < 1 &&
                  cfg.sprt.elo0 < cfg.sprt.elo1)) {
                error = "--sprt needs elo0 < elo1 and alpha, beta between 0 and 1";
                return false;
            }
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
        if (!error.empty()) return false;
    }
    if (engines != 2) {
        error = "two --engine settings are needed";
        return false;
    }
    // The common settings go first and the engine's own second, so a later value replaces an
    // earlier one and the own settings win.
    for (int e = 0; e < 2; ++e) {
        EngineSetup& setup = cfg.engines[e];
        for (const std::string& s : each)
            if (!apply_engine_setting(setup, s, error)) return false;
        for (const std::string& s : own[e])
            if (!apply_engine_setting(setup, s, error)) return false;
        if (setup.cmd.empty()) {
            error = "engine " + std::to_string(e + 1) + " has no cmd=";
            return false;
        }
        if (setup.name.empty()) setup.name = setup.cmd;
        if (!setup.has_tc) {
            error = "engine " + std::to_string(e + 1) + " has no tc=, st= or depth=";
            return false;
        }
    }
    // Two builds with the same name could not be told apart in the notes and the record: "tavrin"
    // twice becomes "tavrin (1)" and "tavrin (2)".
    if (cfg.engines[0].name == cfg.engines[1].name) {
        cfg.engines[0].name += " (1)";
        cfg.engines[1].name += " (2)";
    }
    return true;
}

}  // namespace

// Returns 2 when the arguments or files prevent a match, and 0 once it has run, even if it was
// interrupted or the first engine lost.
int tool_match(int argc, char** argv) {
    // Searched for before parsing, so --help works beside incomplete or wrong arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        }
    }
    MatchConfig cfg;
    std::string error;
    if (!parse_args(argc, argv, cfg, error)) {
        std::fprintf(stderr, "match: %s (see tavrin-tool match --help)\n", error.c_str());
        return 2;
    }
    std::ifstream file(cfg.openings_path);
    if (!file) {
        std::fprintf(stderr, "match: cannot read %s\n", cfg.openings_path.c_str());
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::vector<MatchOpening> openings;
    if (!match_read_openings(text.str(), openings, error)) {
        std::fprintf(stderr, "match: %s: %s\n", cfg.openings_path.c_str(), error.c_str());
        return 2;
    }

    // Every opening's position is set up here, before the games run on several threads.
    std::vector<MatchGame> starts(openings.size());
    for (std::size_t k = 0; k < openings.size(); ++k) {
        match_game_start(starts[k], openings[k].fen, cfg.max_plies, error);  // checked when read
        // Plays the opening's moves once; play_game then copies the finished position for every
        // game that uses it.
        for (const std::string& m : openings[k].moves) match_game_play(starts[k], m);
    }

    MatchState st;
    st.tty = platform_stdout_is_terminal();
    if (!cfg.record_path.empty()) {
        // Mode "w" empties an existing file: a second match with the same name replaces the first
        // record.
        st.record = std::fopen(cfg.record_path.c_str(), "w");
        if (st.record == nullptr) {
            std::fprintf(stderr, "match: cannot write %s\n", cfg.record_path.c_str());
            return 2;
        }
    }
    // A dead engine must not end the match through SIGPIPE; an interrupt ends it cleanly.
    platform_ignore_broken_pipe();
    platform_on_interrupt(on_interrupt);

    std::printf("%s (%s) vs %s (%s): %d games, %zu openings, concurrency %d\n", cfg.engines[0].name.c_str(),
                match_tc_text(cfg.engines[0].tc).c_str(), cfg.engines[1].name.c_str(),
                match_tc_text(cfg.engines[1].tc).c_str(), cfg.games, openings.size(), cfg.concurrency);
    std::fflush(stdout);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for every worker.
        // Only after that may the record be closed and st be read without the lock.
        std::vector<std::jthread> workers;
        // There are never more workers than games: --concurrency 8 with --games 2 starts two.
        for (int i = 0; i < std::min(cfg.concurrency, cfg.games); ++i)
            workers.emplace_back([&st, &cfg, &openings, &starts] { worker_run(st, cfg, openings, starts); });
    }
    if (st.record != nullptr) std::fclose(st.record);

    const MatchElo elo = match_elo(st.score);
    // Leaves the progress line, which has no line end on a terminal.
    if (st.tty) std::printf("\n");
    std::printf("Score of %s vs %s: %d wins, %d draws, %d losses, %d games, score %.1f%%\n",
                cfg.engines[0].name.c_str(), cfg.engines[1].name.c_str(), st.score.wins, st.score.draws,
                st.score.losses, st.done, 100 * elo.score);
    std::printf("Elo difference: %+.1f +/- %.1f (95%%)\n", elo.elo, elo.error);
    std::string endings;
    // Stops before END_ABORTED, which record_result never counts.
    for (int e = END_NO_LEGAL_MOVE; e < END_ABORTED; ++e)
        if (st.ends[e] > 0)
            endings += (endings.empty() ? " " : ", ") + std::string(match_end_text(static_cast<MatchEnd>(e))) + " " +
                       std::to_string(st.ends[e]);
    std::printf("Endings:%s\n", endings.empty() ? " none" : endings.c_str());
    if (cfg.sprt_on) {
        // Computed again from the final score. A game that finished while the deciding one was
        // being recorded still counts, so the LLR here can differ from the one that stopped the
        // match.
        const MatchSprtState s = match_sprt(st.score, cfg.sprt);
        const char* verdict = s.decision == SPRT_ACCEPT_H1   ? "H1 accepted (the first engine is stronger by elo1)"
                              : s.decision == SPRT_ACCEPT_H0 ? "H0 accepted (not stronger by elo1)"
                                                             : "no decision";
        std::printf("SPRT elo0 %g elo1 %g alpha %g beta %g: LLR %.2f (%.2f, %.2f): %s\n", cfg.sprt.elo0,
                    cfg.sprt.elo1, cfg.sprt.alpha, cfg.sprt.beta, s.llr, s.lower, s.upper, verdict);
    }
    return 0;
}
