// Self-play games and their data format (tools/selfplay.h, tools/selfplay_format.h).
#include "tools/selfplay.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "nnue/nnue.h"
#include "search/params.h"
#include "search/repetition.h"
#include "search/report.h"
#include "search/search.h"
#include "search/see.h"
#include "search/tt.h"
#include "shell/engine.h"
#include "shell/go.h"
#include "shell/options.h"

// ---- The format ----

namespace {

// Stores the low 16 bits of v, low byte first, whatever the byte order of the machine; higher bits
// are dropped. 0x1234 becomes the bytes 34 12. put32 and put64 are built from it, so every stored
// integer gets the same order.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
// The readers undo put16, put32 and put64. Each byte or half is widened before it is shifted: in
// get64 a 32-bit value shifted by 32 would be undefined.
std::uint32_t get16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

// Points take bits 0..89, so these are the first free bits after them, all in byte 11 (90 / 8 =
// 11, 90 % 8 = 2). The result needs two bits, RESULT_BIT and the one above it.
constexpr int SIDE_BIT = 90, RESULT_BIT = 91;

}  // namespace

// Writes each field at its fixed offset instead of copying the struct, so neither padding nor byte
// order of the machine reaches the file. The caller provides SELFPLAY_HEADER_BYTES at out.
void selfplay_header_write(const SelfplayHeader& h, std::uint8_t* out) {
    std::memcpy(out, "TVSP", 4);
    put32(out + 4, SELFPLAY_VERSION);
    put64(out + 8, h.seed);
    put32(out + 16, h.games);
    put32(out + 20, h.nodes);
    put16(out + 24, h.random_plies);
    put16(out + 26, h.max_plies);
    put16(out + 28, h.resign_score);
    put16(out + 30, h.resign_plies);
    put32(out + 32, h.network);
    put32(out + 36, 0);
}

// The caller must have SELFPLAY_HEADER_BYTES to read. Magic and version are tested before any
// field is stored, so h is unchanged when this returns false.
bool selfplay_header_read(const std::uint8_t* in, SelfplayHeader& h) {
    if (std::memcmp(in, "TVSP", 4) != 0 || get32(in + 4) != SELFPLAY_VERSION) return false;
    h.seed = get64(in + 8);
    h.games = get32(in + 16);
    h.nodes = get32(in + 20);
    h.random_plies = static_cast<std::uint16_t>(get16(in + 24));
    h.max_plies = static_cast<std::uint16_t>(get16(in + 26));
    h.resign_score = static_cast<std::uint16_t>(get16(in + 28));
    h.resign_plies = static_cast<std::uint16_t>(get16(in + 30));
    h.network = get32(in + 32);
    return true;
}

bool selfplay_header_equal(const SelfplayHeader& a, const SelfplayHeader& b) {
    return a.seed == b.seed && a.games == b.games && a.nodes == b.nodes && a.random_plies == b.random_plies &&
           a.max_plies == b.max_plies && a.resign_score == b.resign_score && a.resign_plies == b.resign_plies &&
           a.network == b.network;
}

// Goes from the board's own square numbering to the dense 0..89 one of the format. Code 0 is an
// empty square and has no piece index, hence the -1.
void selfplay_position_set_board(SelfplayPosition& p, const Board& b) {
    for (int s = 0; s < 90; ++s) {
        const int code = b.squares[square_from_90[s]];
        p.pieces[s] = static_cast<std::int8_t>(code == 0 ? -1 : piece_index_of[code]);
    }
    p.side = b.side;
}

// The pieces are written as a bitmap of occupied points plus one nibble for each set bit in the
// same order, so the decoder can pair them again without storing any point. Bytes 12..27 have room
// for 32 pieces, which is the most p may hold.
void selfplay_position_encode(const SelfplayPosition& p, std::uint8_t* out) {
    // Needed because bits and nibbles below are only ORed in; old contents of the buffer would
    // otherwise mix with them.
    std::memset(out, 0, SELFPLAY_RECORD_BYTES);
    auto set_bit = [out](int bit) { out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | 1 << (bit % 8)); };
    int n = 0;
    for (int s = 0; s < 90; ++s) {
        if (p.pieces[s] < 0) continue;
        set_bit(s);
        // Piece n goes to byte 12 + n / 2, in the low nibble for even n and the high one for odd
        // n: n = 5 lands in the high nibble of byte 14.
        out[12 + n / 2] = static_cast<std::uint8_t>(out[12 + n / 2] | p.pieces[s] << (n % 2 * 4));
        ++n;
    }
    if (p.side == BLACK) set_bit(SIDE_BIT);
    if (p.result & 1) set_bit(RESULT_BIT);
    if (p.result & 2) set_bit(RESULT_BIT + 1);
    // A negative score is kept in two's complement: -5 is stored as 0xFFFB, and the cast to int16
    // in the decoder brings the sign back. Scores must fit in 16 bits.
    put16(out + 28, static_cast<std::uint16_t>(static_cast<std::int16_t>(p.score)));
    put16(out + 30, p.move);
}

// Walks the points in the encoder's order, so n counts the same pieces. p may be partly
// overwritten when the result is false.
bool selfplay_position_decode(const std::uint8_t* in, SelfplayPosition& p) {
    auto bit = [in](int i) { return (in[i / 8] >> (i % 8)) & 1; };
    int n = 0;
    for (int s = 0; s < 90; ++s) {
        p.pieces[s] = -1;
        if (!bit(s)) continue;
        // Tested before the nibble is read: a 33rd piece would take its nibble from byte 28, which
        // belongs to the score.
        if (n == 32) return false;
        const int piece = (in[12 + n / 2] >> (n % 2 * 4)) & 15;
        if (piece >= PIECE_INDEX_COUNT) return false;
        p.pieces[s] = static_cast<std::int8_t>(piece);
        ++n;
    }
    p.side = bit(SIDE_BIT) ? BLACK : WHITE;
    p.result = bit(RESULT_BIT) | bit(RESULT_BIT + 1) << 1;
    // Two bits can also hold 3, which is no result.
    if (p.result > RESULT_RED_WON || bit(93) || bit(94) || bit(95)) return false;
    p.score = static_cast<std::int16_t>(get16(in + 28));
    p.move = static_cast<Move>(get16(in + 30));
    return true;
}

// Ranks go from 9 down to 0, as a FEN lists them, while points count up from rank 0. A run of
// empty points is written as one digit when a piece or the end of the rank closes it, so an empty
// rank gives "9".
std::string selfplay_position_fen(const SelfplayPosition& p) {
    std::string fen;
    for (int rank = 9; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 9; ++file) {
            const int piece = p.pieces[rank * 9 + file];
            if (piece < 0) {
                ++empty;
                continue;
            }
            if (empty > 0) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += piece_letter(piece_code_of_index[piece]);
        }
        if (empty > 0) fen += static_cast<char>('0' + empty);
        if (rank > 0) fen += '/';
    }
    return fen + (p.side == WHITE ? " w" : " b") + " - - 0 1";
}

std::vector<std::uint8_t> selfplay_game_bytes(const SelfplayGameBlock& g) {
    std::vector<std::uint8_t> out(SELFPLAY_GAME_BYTES + g.positions.size() * SELFPLAY_RECORD_BYTES);
    // The count field has 16 bits, so a block can hold at most 65535 positions.
    put32(out.data(), g.number);
    put16(out.data() + 4, static_cast<std::uint32_t>(g.positions.size()));
    out[6] = static_cast<std::uint8_t>(g.result);
    out[7] = static_cast<std::uint8_t>(g.end);
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        // Works on a copy so that each record carries the game's result, whatever the position
        // held before. selfplay_games_read refuses a block in which the two differ.
        SelfplayPosition p = g.positions[i];
        p.result = g.result;
        selfplay_position_encode(p, out.data() + SELFPLAY_GAME_BYTES + i * SELFPLAY_RECORD_BYTES);
    }
    return out;
}

std::vector<SelfplayGameBlock> selfplay_games_read(const std::uint8_t* bytes, std::size_t size, std::size_t& used) {
    std::vector<SelfplayGameBlock> games;
    used = 0;
    // used never passes size, so the unsigned subtraction cannot wrap.
    while (size - used >= SELFPLAY_GAME_BYTES) {
        const std::uint8_t* at = bytes + used;
        SelfplayGameBlock g;
        g.number = get32(at);
        const std::size_t count = get16(at + 4);
        g.result = at[6];
        g.end = at[7];
        const std::size_t length = SELFPLAY_GAME_BYTES + count * SELFPLAY_RECORD_BYTES;
        // The length is checked before any record is decoded, so a game cut off at the end is
        // never read past the buffer. Numbers must run 0, 1, 2 without a gap, which is why the
        // number is compared with the games read so far.
        if (size - used < length || g.number != games.size() || g.result > RESULT_RED_WON ||
            g.end >= SELFPLAY_END_COUNT)
            break;
        g.positions.resize(count);
        bool whole = true;
        for (std::size_t i = 0; i < count && whole; ++i)
            whole = selfplay_position_decode(at + SELFPLAY_GAME_BYTES + i * SELFPLAY_RECORD_BYTES, g.positions[i]) &&
                    g.positions[i].result == g.result;
        if (!whole) break;
        games.push_back(std::move(g));
        // Advanced only after the whole block passed, so on a break used still marks the end of
        // the last good game.
        used += length;
    }
    return games;
}

std::string selfplay_shard_name(std::uint64_t seed) { return "selfplay-" + std::to_string(seed) + ".tvsp"; }

// ---- The games ----

namespace {

// splitmix64: a game's random choices from its seed and number alone.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

struct Random {
    std::uint64_t state;
    std::uint64_t next() { return mix(state += 0x9E3779B97F4A7C15ULL); }
    // A value in 0..n-1. n must not be 0, which would divide by zero; callers check for an empty
    // list first or rely on there being a choice.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

// The search's answer, taken from the protocol's end-of-search report.
struct SearchAnswer {
    Move move;
    int score;
};
// The one place where a search leaves its result: take_result fills it, and selfplay_play_game
// clears it before each search and reads it after. Being shared by the process, it allows one game
// at a time.
SearchAnswer answer;

// These stubs drop what the search reports while running; only the final result is kept, by
// take_result.
void quiet_poll() {}
void quiet_best_line(const BestLineReport&) {}
void quiet_current_move(const CurrentMoveReport&) {}
void quiet_progress(const ProgressReport&) {}
void quiet_limits(double, double) {}
void take_result(const ThreadReport* threads, int count) {
    const ThreadReport& r = threads[engine_result_thread(threads, count)];
    answer = {r.best_move, r.best_score};
}
void quiet_message(const char*, const char*) {}

// Nothing is read from the input during a search: in a worker it is the pipe of games to play.
constexpr SearchProtocol selfplay_protocol = {quiet_poll,   quiet_best_line, quiet_current_move, quiet_progress,
                                              quiet_limits, take_result,     quiet_message};

// "go nodes N" as the engine takes it in UCI mode.
constexpr GoRules SELFPLAY_GO_RULES{false, true, 0.0, 1};

// Everything but a win counts as a draw, including OUTCOME_NONE.
int result_of(MatchOutcome o) {
    return o == OUTCOME_RED_WINS ? RESULT_RED_WON : o == OUTCOME_BLACK_WINS ? RESULT_BLACK_WON : RESULT_DRAW;
}

// The repetition score beyond which the search counts a repeated position as won
// or lost (perpetual check, a chase); below it the repetition is a draw.
constexpr int REPETITION_DECISIVE = CHASE_VALUE;

}  // namespace

// Works on the size of the score, so wins and losses are treated alike. Perpetual check covers a
// range of MAX_HEIGHT below its value, while a chase is matched by its one exact value.
bool selfplay_score_recorded(int score) {
    const int size = score < 0 ? -score : score;
    // A perpetual check scores from any height the search reaches, or from the table.
    const bool perpetual = size <= PERPETUAL_CHECK_VALUE && size >= PERPETUAL_CHECK_VALUE - MAX_HEIGHT;
    return !is_mate_value(score) && !perpetual && size != CHASE_VALUE;
}

// The 16-bit fields cut larger settings silently, so plies and resignation score must stay within
// 0..65535. s.network_checksum must already be set by selfplay_network_load, or the header would
// claim the hand-made evaluation.
SelfplayHeader selfplay_header_of(const SelfplaySettings& s, std::uint64_t seed, std::uint32_t games) {
    SelfplayHeader h;
    h.seed = seed;
    h.games = games;
    h.nodes = static_cast<std::uint32_t>(s.nodes);
    h.random_plies = static_cast<std::uint16_t>(s.random_plies);
    h.max_plies = static_cast<std::uint16_t>(s.max_plies);
    h.resign_score = static_cast<std::uint16_t>(s.resign_score);
    h.resign_plies = static_cast<std::uint16_t>(s.resign_plies);
    h.network = s.network_checksum;
    return h;
}

bool selfplay_network_load(SelfplaySettings& s, std::string& error) {
    if (s.network.empty()) return true;
    nnue_init();
    std::string reason;
    if (nnue_load(s.network.c_str(), &reason) != NnueError::NONE) {
        error = "network " + s.network + " refused: " + reason;
        return false;
    }
    // The file's own checksum field names the weights.
    s.network_checksum = get32(nnue_serialize(*nnue_current()).data() + 16);
    return true;
}

// Options exist only after option_setup, and their values are assigned before
// engine_resources_init. One thread keeps the search repeatable: with several, results would
// depend on how they are scheduled.
void selfplay_engine_init(const SelfplaySettings& s) {
    option_setup();
    engine_params_init();
    see_values_init();
    tt_init();
    eval_tables_init();
    option_assign("Threads", "1");
    option_assign("Hash", std::to_string(s.hash_mb).c_str());
    engine_resources_init();
    // A bucket not yet resident is skipped by the search: the first games would
    // depend on how fast the pages came, not on the seed alone.
    engine_wait_ready();
    search_protocol = &selfplay_protocol;
}

bool selfplay_openings_load(const std::string& path, int max_plies, SelfplayOpenings& out, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!match_read_openings(text.str(), out.lines, error)) {
        error = path + ": " + error;
        return false;
    }
    out.starts.resize(out.lines.size());
    for (std::size_t k = 0; k < out.lines.size(); ++k) {
        match_game_start(out.starts[k], out.lines[k].fen, max_plies, error);  // checked when read
        // Playing the moves, instead of storing a final FEN, keeps the history that repetition and
        // capture counting need.
        for (const std::string& m : out.lines[k].moves) match_game_play(out.starts[k], m);
    }
    return true;
}

// Copies an opening, adds random plies, then repeats set-up, repetition test, search, recording
// and move until the game ends. Endings known only here go into end; the match rules' endings stay
// in g.verdict and are translated after the loop.
SelfplayGameBlock selfplay_play_game(const SelfplayOpenings& openings, const SelfplaySettings& s, std::uint64_t seed,
                                     std::uint32_t number) {
    SelfplayGameBlock block;
    block.number = number;
    // The multiplier keeps seed and number from being interchangeable: without it, seed 3 with
    // game 4 and seed 5 with game 2 would both start from mix(3) ^ mix(5).
    Random random{mix(seed) ^ mix(0xD1B54A32D192ED03ULL * (number + 1))};
    MatchGame g;
    match_game_copy(g, openings.starts[random.below(static_cast<std::uint32_t>(openings.starts.size()))]);
    g.max_plies = s.max_plies;
    for (int i = 0; i < s.random_plies && g.verdict.end == END_NONE; ++i) {
        MoveList list;
        list_legal_moves(list, *g.board);
        move_list_filter(list, *g.board, move_is_capture, false);
        // With no quiet move the random plies stop early, since below needs a nonzero count.
        if (list.count == 0) break;
        // The pick is an index into the generated list, so a change in the order of move
        // generation changes the games of every seed.
        match_game_play(g, match_move_text(list.moves[random.below(static_cast<std::uint32_t>(list.count))]));
    }
    // Nothing a game leaves in the evaluation's cache reaches the next: a game's
    // moves depend on its seed and number alone, whichever process plays it after what.
    eval_cache_release();

    int ahead = -1, held = 0;  // the side the last scores agree is ahead, for how many plies
    int end = -1;
    while (g.verdict.end == END_NONE) {
        // The engine's board as a "position" command would set it up.
        std::string position = match_position_command(g);
        engine_position_setup(engine_board, position.data());
        // Tested before the search, so a position that ends the game this way is neither searched
        // nor recorded.
        if (position_repeats(engine_board)) {
            const int score = repetition_score(engine_board, 0);
            const int mover = engine_board.side;
            if (score >= REPETITION_DECISIVE || score <= -REPETITION_DECISIVE) {
                const bool mover_wins = score > 0;
                // The score is the mover's view. Black to move with a losing score: mover == WHITE
                // and mover_wins are both false, hence equal, and Red wins.
                g.verdict.outcome = (mover == WHITE) == mover_wins ? OUTCOME_RED_WINS : OUTCOME_BLACK_WINS;
                end = SELFPLAY_END_REPETITION_LOSS;
            } else {
                g.verdict.outcome = OUTCOME_DRAW;
                end = SELFPLAY_END_REPETITION_DRAW;
            }
            break;
        }
        // Cleared so that a search without a result shows as move 0 and not as the previous move.
        answer = {0, 0};
        char go[32];
        std::snprintf(go, sizeof go, "nodes %d", s.nodes);
        GoRules rules = SELFPLAY_GO_RULES;
        rules.nnue = !s.network.empty();
        go_search(go, rules);
        const Move best = answer.move;
        const int score = answer.score;
        if (best == 0) break;  // not reached: the game was judged to have a legal move
        // Recorded before the move is played, while engine_board still holds the position that was
        // searched.
        if (!board_in_check(engine_board) && !move_is_capture(best, engine_board) && selfplay_score_recorded(score)) {
            SelfplayPosition p;
            selfplay_position_set_board(p, engine_board);
            p.score = score;
            p.move = best;
            block.positions.push_back(p);
        }
        // Turns the mover's score into the side that is ahead, or -1 for neither. With
        // resign_score 800, -900 with Red to move means Black is ahead.
        const int leader = score >= s.resign_score ? engine_board.side
                           : score <= -s.resign_score ? 1 - engine_board.side
                                                      : -1;
        // Counts consecutive plies with the same leader. Red to move +850, Black -820, Red +300
        // gives 1, 2, 0; a change of leader starts again at 1.
        held = leader >= 0 && leader == ahead ? held + 1 : leader >= 0 ? 1 : 0;
        ahead = leader;
        // The move is played first, so an ending by the rules goes before a resignation.
        // resign_plies must be at least 1, because held is 0 when nobody is ahead.
        if (match_game_play(g, match_move_text(best)).end == END_NONE && held >= s.resign_plies) {
            g.verdict.outcome = ahead == WHITE ? OUTCOME_RED_WINS : OUTCOME_BLACK_WINS;
            end = SELFPLAY_END_RESIGNATION;
            break;
        }
    }
    // A game already over after the random plies also comes here, with no positions. Its block is
    // still returned, because the reader expects game numbers without gaps.
    if (end < 0) {
        switch (g.verdict.end) {
            case END_NO_LEGAL_MOVE: end = SELFPLAY_END_NO_LEGAL_MOVE; break;
            case END_PERPETUAL_CHECK: end = SELFPLAY_END_REPETITION_LOSS; break;
            case END_REPETITION: end = SELFPLAY_END_REPETITION_DRAW; break;
            case END_NO_CAPTURE: end = SELFPLAY_END_NO_CAPTURE; break;
            default: end = SELFPLAY_END_PLY_LIMIT; break;
        }
    }
    block.result = result_of(g.verdict.outcome);
    block.end = end;
    // The result is known only now; until here the positions carry the default draw.
    for (SelfplayPosition& p : block.positions) p.result = block.result;
    return block;
}
