// The match tool: adjudication of short fixed games, clocks fed with made-up
// elapsed times, the Elo and sequential-test arithmetic, the opening file and
// the game record (whole matches through the real tool are in test_tools.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board_fixtures.h"
#include "tools/match.h"

namespace {

struct Played {
    MatchGame game;
    MatchVerdict last;
};

// Plays the moves from the FEN (empty: the initial position); every move
// before the last must leave the game open.
void play_line(Played& p, const std::string& fen, const std::vector<std::string>& moves) {
    std::string error;
    ASSERT_TRUE(match_game_start(p.game, fen, MATCH_DEFAULT_MAX_PLIES, error)) << error;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        p.last = match_game_play(p.game, moves[i]);
        if (i + 1 < moves.size()) {
            ASSERT_EQ(p.last.end, END_NONE) << "ended early at " << moves[i];
        }
    }
}

std::vector<std::string> repeat(const std::vector<std::string>& cycle, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), cycle.begin(), cycle.end());
    return out;
}

// ---- Game ends ----

struct EndCase {
    const char* what;
    const char* fen;  // "" for the initial position
    std::vector<std::string> moves;
    MatchOutcome outcome;
    MatchEnd end;
};

// Kings e0 (red) and d9 (black): the black king may never step onto the e file.
constexpr const char* ROOK_CHASE = "3k5/9/R8/9/9/9/9/9/9/4K4 w - - 0 1";

// The move on the mirrored board: rank r, file f to 9-r, 8-f.
std::string mirror_move(const std::string& move) {
    std::string m = move;
    for (std::size_t i = 0; i + 1 < m.size(); i += 2) {
        m[i] = static_cast<char>('a' + 'i' - m[i]);
        m[i + 1] = static_cast<char>('0' + '9' - m[i + 1]);
    }
    return m;
}

MatchOutcome other_side_wins(MatchOutcome o) {
    return o == OUTCOME_RED_WINS ? OUTCOME_BLACK_WINS : o == OUTCOME_BLACK_WINS ? OUTCOME_RED_WINS : o;
}

// Each game also runs on the mirrored board (colours exchanged): the same end, for the
// other side.
TEST(MatchAdjudication, GameEndsAndWinners) {
    const std::vector<EndCase> cases = {
        {"rook mate on the back rank", "3k5/8R/9/9/9/9/9/9/9/R3K4 w - - 0 1", {"a0a9"}, OUTCOME_RED_WINS,
         END_NO_LEGAL_MOVE},
        // The king slides onto the e file: black is not in check but has no move, and loses.
        {"stalemate loses", "3k5/8R/9/9/9/9/9/9/9/5K3 w - - 0 1", {"f0e0"}, OUTCOME_RED_WINS, END_NO_LEGAL_MOVE},
        {"check that is not mate goes on", "3k5/9/9/9/9/9/9/9/9/R3K4 w - - 0 1", {"a0a9"}, OUTCOME_NONE, END_NONE},
        // The rook checks on rank 9, then on rank 8, the king steps between d9 and d8.
        {"perpetual check loses", "3k5/R8/9/9/9/9/9/9/9/4K4 w - - 0 1",
         repeat({"a8a9", "d9d8", "a9a8", "d8d9"}, 2), OUTCOME_BLACK_WINS, END_PERPETUAL_CHECK},
        // The same chase with a quiet rook move in each cycle.
        {"one check per cycle is a draw", ROOK_CHASE, repeat({"a7a9", "d9d8", "a9a7", "d8d9"}, 2), OUTCOME_DRAW,
         END_REPETITION},
        {"horses out and back", "", repeat({"h0g2", "h9g7", "g2h0", "g7h9"}, 2), OUTCOME_DRAW, END_REPETITION},
        {"second occurrence goes on", "", {"h0g2", "h9g7", "g2h0", "g7h9"}, OUTCOME_NONE, END_NONE},
        {"120 plies without capture", "3k5/9/R8/9/9/9/9/9/9/4K4 w - - 119 80", {"a7a6"}, OUTCOME_DRAW,
         END_NO_CAPTURE},
        {"a capture on ply 120 goes on", "3k5/9/R8/9/9/9/9/9/p8/4K4 w - - 119 80", {"a7a1"}, OUTCOME_NONE, END_NONE},
        {"mate on ply 120 wins", "3k5/8R/9/9/9/9/9/9/9/R3K4 w - - 119 80", {"a0a9"}, OUTCOME_RED_WINS,
         END_NO_LEGAL_MOVE},
    };
    for (const EndCase& c : cases) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (mirrored ? " (mirrored)" : ""));
            std::string fen = c.fen;
            std::vector<std::string> moves = c.moves;
            if (mirrored) {
                fen = mirror_fen(fen.empty() ? START_FEN : fen);
                std::transform(moves.begin(), moves.end(), moves.begin(), mirror_move);
            }
            Played p;
            play_line(p, fen, moves);
            EXPECT_EQ(p.last.outcome, mirrored ? other_side_wins(c.outcome) : c.outcome);
            EXPECT_EQ(p.last.end, c.end);
            EXPECT_EQ(p.game.verdict.end, c.end);
        }
    }
}

TEST(MatchAdjudication, LengthCap) {
    MatchGame g;
    std::string error;
    ASSERT_TRUE(match_game_start(g, "", 6, error));
    const std::vector<std::string> moves = {"h0g2", "h9g7", "b0c2", "b9c7", "i0h0", "i9h9"};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const MatchVerdict v = match_game_play(g, moves[i]);
        EXPECT_EQ(v.end, i + 1 < moves.size() ? END_NONE : END_MAX_PLIES) << moves[i];
    }
    EXPECT_EQ(g.verdict.outcome, OUTCOME_DRAW);
}

TEST(MatchAdjudication, IllegalOrUnreadableMovesLoseForTheMover) {
    struct Case {
        const char* fen;
        const char* move;
    };
    const std::vector<Case> cases = {
        {"", "null"},
        {"", ""},
        {"", "h2e"},
        {"", "h2e2 "},
        {"", "z2e2"},
        {"", "h0h2"},  // a horse moving straight
        {"", "e0e2"},  // the king two steps
        {"", "a9a8"},  // black's rook on red's move
        {"", "a0a4"},  // a rook through its own pawn
        {"", "h2h7"},  // a cannon capturing without a screen
        {"", "e3e3"},
        // The pawn on e5 is all that stands between the kings.
        {"4k4/9/9/9/4P4/9/9/9/9/4K4 w - - 0 1", "e5d5"},
        // Black to move: a red piece may not move.
        {"4k4/9/9/9/4P4/9/9/9/9/4K4 b - - 0 1", "e5e6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.move + "\" in " + (*c.fen ? c.fen : "the initial position"));
        MatchGame g;
        std::string error;
        ASSERT_TRUE(match_game_start(g, c.fen, MATCH_DEFAULT_MAX_PLIES, error));
        const int mover = match_game_side(g);
        const MatchVerdict v = match_game_play(g, c.move);
        EXPECT_EQ(v.end, END_ILLEGAL_MOVE);
        EXPECT_EQ(v.outcome, mover == WHITE ? OUTCOME_BLACK_WINS : OUTCOME_RED_WINS);
        EXPECT_TRUE(g.moves.empty());
    }
}

TEST(MatchAdjudication, ForfeitsLoseForTheSideToMove) {
    MatchGame g;
    std::string error;
    ASSERT_TRUE(match_game_start(g, "", MATCH_DEFAULT_MAX_PLIES, error));
    match_game_play(g, "h2e2");
    EXPECT_EQ(match_game_forfeit(g, END_CRASH).outcome, OUTCOME_RED_WINS);
    ASSERT_TRUE(match_game_start(g, "", MATCH_DEFAULT_MAX_PLIES, error));
    EXPECT_EQ(match_game_forfeit(g, END_TIME).outcome, OUTCOME_BLACK_WINS);
    EXPECT_EQ(match_game_forfeit(g, END_ABORTED).outcome, OUTCOME_NONE);
}

TEST(MatchAdjudication, BadFenIsRefusedWithoutEndingTheProcess) {
    for (const char* fen : {"rnbakabnr/9/1c5c1 w", "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR",
                            "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR x - - 0 1",
                            "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBA1ABNR w - - 0 1",
                            "rnbakabnrr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
                            "rnbakabnx/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"}) {
        MatchGame g;
        std::string error;
        EXPECT_FALSE(match_game_start(g, fen, MATCH_DEFAULT_MAX_PLIES, error)) << fen;
        EXPECT_FALSE(error.empty());
    }
}

// ---- What the engines are sent ----

TEST(MatchProtocol, PositionStartsAtTheLastCapture) {
    MatchGame g;
    std::string error;
    ASSERT_TRUE(match_game_start(g, "", MATCH_DEFAULT_MAX_PLIES, error));
    EXPECT_EQ(match_position_command(g), "position startpos");
    match_game_play(g, "h2e2");
    match_game_play(g, "h9g7");
    EXPECT_EQ(match_position_command(g), "position startpos moves h2e2 h9g7");
    match_game_play(g, "e2e6");  // cannon takes the pawn
    match_game_play(g, "g7e6");  // horse takes the cannon
    EXPECT_EQ(match_position_command(g), "position fen rnbakab1r/9/1c5c1/p1p1n1p1p/9/9/P1P1P1P1P/1C7/9/RNBAKABNR w - - 0 1");
    match_game_play(g, "h0g2");
    EXPECT_EQ(match_position_command(g),
              "position fen rnbakab1r/9/1c5c1/p1p1n1p1p/9/9/P1P1P1P1P/1C7/9/RNBAKABNR w - - 0 1 moves h0g2");

    ASSERT_TRUE(match_game_start(g, ROOK_CHASE, MATCH_DEFAULT_MAX_PLIES, error));
    match_game_play(g, "a7a9");
    EXPECT_EQ(match_position_command(g), std::string("position fen ") + ROOK_CHASE + " moves a7a9");
}

TEST(MatchProtocol, CopiedGamesGoTheirOwnWay) {
    // Games played at once start from copies of one prepared opening.
    MatchGame start, a, b;
    std::string error;
    ASSERT_TRUE(match_game_start(start, "", MATCH_DEFAULT_MAX_PLIES, error));
    for (const char* m : {"h2e2", "h9g7", "e2e6", "g7e6"}) match_game_play(start, m);
    match_game_copy(a, start);
    match_game_copy(b, start);
    match_game_play(a, "h0g2");
    match_game_play(b, "b2e2");
    EXPECT_EQ(match_position_command(start),
              "position fen rnbakab1r/9/1c5c1/p1p1n1p1p/9/9/P1P1P1P1P/1C7/9/RNBAKABNR w - - 0 1");
    EXPECT_EQ(match_position_command(a), match_position_command(start) + " moves h0g2");
    EXPECT_EQ(match_position_command(b), match_position_command(start) + " moves b2e2");
    // b's cannon pins nothing in a: the horse that took on e6 is still free to go back there.
    EXPECT_EQ(match_game_play(a, "e6g7").end, END_NONE);
    EXPECT_EQ(start.moves.size(), 4u);
}

TEST(MatchProtocol, RankNumberingFromOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h2e2", "h3e3"}, {"a9a8", "a10a9"}, {"b0b9", "b1b10"}, {"e0e1", "e1e2"}};
    for (const auto& [ours, theirs] : cases) {
        EXPECT_EQ(match_move_to_engine(ours, 1), theirs);
        EXPECT_EQ(match_move_from_engine(theirs, 1), ours);
        EXPECT_EQ(match_move_to_engine(ours, 0), ours);
    }
    EXPECT_EQ(match_move_from_engine("(none)", 1), "(none)");
}

// ---- Clocks ----

TEST(MatchClock, TimeControlText) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t base, inc;
        int moves;
    };
    const std::vector<Case> cases = {
        {"10+0.1", true, 10000, 100, 0}, {"2+0.02", true, 2000, 20, 0}, {"40/60", true, 60000, 0, 40},
        {"40/60+0.5", true, 60000, 500, 40}, {"60", true, 60000, 0, 0}, {"0.5", true, 500, 0, 0},
        {"", false, 0, 0, 0}, {"10+", false, 0, 0, 0}, {"x/10", false, 0, 0, 0}, {"0+1", false, 0, 0, 0},
        {"-5", false, 0, 0, 0}, {"10+0.1s", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MatchTimeControl tc;
        ASSERT_EQ(match_parse_tc(c.text, tc), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(tc.base_ms, c.base);
        EXPECT_EQ(tc.increment_ms, c.inc);
        EXPECT_EQ(tc.moves_to_go, c.moves);
    }
}

TEST(MatchClock, SimulatedMovesAgainstTheMargin) {
    constexpr std::int64_t margin = 50;
    MatchTimeControl tc;
    ASSERT_TRUE(match_parse_tc("1+0.1", tc));
    MatchClock c = match_clock_start(tc);
    EXPECT_TRUE(match_clock_spend(c, tc, 600, margin));
    EXPECT_EQ(c.remaining_ms, 500);
    // Up to the margin below zero is still in time, and the increment comes after.
    EXPECT_TRUE(match_clock_spend(c, tc, 550, margin));
    EXPECT_EQ(c.remaining_ms, 50);
    EXPECT_FALSE(match_clock_spend(c, tc, 101, margin));

    // A new period every two moves.
    ASSERT_TRUE(match_parse_tc("2/1", tc));
    c = match_clock_start(tc);
    EXPECT_TRUE(match_clock_spend(c, tc, 400, margin));
    EXPECT_EQ(c.moves_left, 1);
    EXPECT_TRUE(match_clock_spend(c, tc, 500, margin));
    EXPECT_EQ(c.remaining_ms, 1100);
    EXPECT_EQ(c.moves_left, 2);
    EXPECT_TRUE(match_clock_spend(c, tc, 1150, margin));
    EXPECT_FALSE(match_clock_spend(c, tc, 1000, margin));

    // Fixed time per move: each move on its own.
    MatchTimeControl per_move;
    per_move.move_ms = 500;
    c = match_clock_start(per_move);
    EXPECT_TRUE(match_clock_spend(c, per_move, 550, margin));
    EXPECT_TRUE(match_clock_spend(c, per_move, 550, margin));
    EXPECT_FALSE(match_clock_spend(c, per_move, 551, margin));
}

TEST(MatchClock, TimeLossInAGame) {
    // Red's clock runs out on its third move; the game is lost for red there.
    MatchTimeControl tc;
    ASSERT_TRUE(match_parse_tc("1", tc));
    std::array<MatchClock, 2> clock = {match_clock_start(tc), match_clock_start(tc)};
    MatchGame g;
    std::string error;
    ASSERT_TRUE(match_game_start(g, "", MATCH_DEFAULT_MAX_PLIES, error));
    const std::vector<std::pair<const char*, std::int64_t>> plies = {
        {"h2e2", 400}, {"h9g7", 100}, {"h0g2", 500}, {"i9h9", 100}, {"i0h0", 200}};
    MatchVerdict v;
    for (const auto& [move, elapsed] : plies) {
        const int side = match_game_side(g);
        if (!match_clock_spend(clock[side], tc, elapsed, 50)) {
            v = match_game_forfeit(g, END_TIME);
            break;
        }
        v = match_game_play(g, move);
    }
    EXPECT_EQ(v.end, END_TIME);
    EXPECT_EQ(v.outcome, OUTCOME_BLACK_WINS);
    EXPECT_EQ(g.moves.size(), 4u);
}

TEST(MatchClock, GoCommands) {
    std::array<MatchTimeControl, 2> tc{};
    ASSERT_TRUE(match_parse_tc("10+0.1", tc[WHITE]));
    ASSERT_TRUE(match_parse_tc("40/60+0.5", tc[BLACK]));
    std::array<MatchClock, 2> clock = {match_clock_start(tc[WHITE]), match_clock_start(tc[BLACK])};
    EXPECT_EQ(match_go_command(tc, clock, WHITE), "go wtime 10000 btime 60000 winc 100 binc 500");
    EXPECT_EQ(match_go_command(tc, clock, BLACK), "go wtime 10000 btime 60000 winc 100 binc 500 movestogo 40");
    // A clock inside the margin below zero reads zero.
    clock[WHITE].remaining_ms = -20;
    EXPECT_EQ(match_go_command(tc, clock, WHITE), "go wtime 0 btime 60000 winc 100 binc 500");
    tc[WHITE] = {};
    tc[WHITE].move_ms = 250;
    EXPECT_EQ(match_go_command(tc, clock, WHITE), "go movetime 250");
    tc[WHITE] = {};
    tc[WHITE].depth = 3;
    EXPECT_EQ(match_go_command(tc, clock, WHITE), "go depth 3");
}

// ---- Elo and the sequential test ----

TEST(MatchStatistics, EloAndError) {
    struct Case {
        MatchScore s;
        double score, elo, error;
    };
    // Figures worked out by hand from the logistic formula and the per-game variance.
    const std::vector<Case> cases = {
        {{60, 20, 20}, 0.7, 147.19, 66.01},
        {{30, 40, 30}, 0.5, 0.0, 53.16},
        {{10, 80, 30}, 5.0 / 12, -58.45, 35.48},
        {{20, 20, 60}, 0.3, -147.19, 66.01},
    };
    for (const Case& c : cases) {
        const MatchElo e = match_elo(c.s);
        EXPECT_NEAR(e.score, c.score, 1e-9);
        EXPECT_NEAR(e.elo, c.elo, 0.01);
        EXPECT_NEAR(e.error, c.error, 0.01);
    }
    EXPECT_NEAR(match_elo_of_score(0.5), 0.0, 1e-9);
    EXPECT_NEAR(match_elo_of_score(0.75), 190.85, 0.01);
    // No games yet: no difference and no error, not a division by zero.
    const MatchElo none = match_elo({});
    EXPECT_EQ(none.elo, 0);
    EXPECT_EQ(none.error, 0);
}

TEST(MatchStatistics, SprtDecisions) {
    const MatchSprt test{0, 10, 0.05, 0.05};
    struct Case {
        MatchScore s;
        double llr;
        MatchSprtDecision decision;
    };
    const std::vector<Case> cases = {
        {{600, 300, 400}, 7.00, SPRT_ACCEPT_H1},
        {{400, 300, 600}, -8.44, SPRT_ACCEPT_H0},
        {{520, 300, 480}, 0.80, SPRT_CONTINUE},
        {{1000, 1000, 900}, 2.56, SPRT_CONTINUE},
        {{5000, 5000, 5000}, -9.31, SPRT_ACCEPT_H0},
    };
    for (const Case& c : cases) {
        const MatchSprtState s = match_sprt(c.s, test);
        EXPECT_NEAR(s.llr, c.llr, 0.01);
        EXPECT_EQ(s.decision, c.decision);
        EXPECT_NEAR(s.lower, -2.944, 0.001);
        EXPECT_NEAR(s.upper, 2.944, 0.001);
    }
    // Identical results have no variance; one win and one loss more are
    // counted, so a hopeless engine is still judged.
    const std::vector<Case> uniform = {
        {{30, 0, 0}, 7.02, SPRT_ACCEPT_H1},
        {{0, 0, 30}, -7.24, SPRT_ACCEPT_H0},
        {{0, 0, 10}, -0.96, SPRT_CONTINUE},
        {{0, 50, 0}, -0.56, SPRT_CONTINUE},
    };
    for (const Case& c : uniform) {
        const MatchSprtState s = match_sprt(c.s, test);
        EXPECT_NEAR(s.llr, c.llr, 0.01);
        EXPECT_EQ(s.decision, c.decision);
    }
    EXPECT_EQ(match_sprt({}, test).decision, SPRT_CONTINUE);
    EXPECT_EQ(match_sprt({}, test).llr, 0);
}

// ---- Openings ----

TEST(MatchOpenings, RepositoryFileIsLegalAndVaried) {
    std::ifstream file(TAVRIN_OPENINGS_PATH);
    ASSERT_TRUE(file) << TAVRIN_OPENINGS_PATH;
    std::stringstream text;
    text << file.rdbuf();
    std::vector<MatchOpening> openings;
    std::string error;
    ASSERT_TRUE(match_read_openings(text.str(), openings, error)) << error;
    std::vector<std::string> seen;
    for (const MatchOpening& o : openings) {
        std::string line = o.fen;
        for (const std::string& m : o.moves) line += " " + m;
        SCOPED_TRACE(line);
        EXPECT_GE(o.moves.size(), 2u);
        EXPECT_LE(o.moves.size(), 8u);
        EXPECT_FALSE(o.name.empty());
        // The same line twice would play the same games twice.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), line), 0);
        seen.push_back(line);
    }
}

TEST(MatchOpenings, Reading) {
    std::vector<MatchOpening> out;
    std::string error;
    ASSERT_TRUE(match_read_openings("# comment\n\nh2e2 h9g7   # central cannon\n"
                                    "3k5/9/R8/9/9/9/9/9/9/4K4 w - - 0 1 moves a7a6 d9d8\n"
                                    "4k4/9/9/9/9/9/9/9/9/3K5 b\n",
                                    out, error))
        << error;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].fen, "");
    EXPECT_EQ(out[0].moves, (std::vector<std::string>{"h2e2", "h9g7"}));
    EXPECT_EQ(out[0].name, "central cannon");
    EXPECT_EQ(out[1].fen, "3k5/9/R8/9/9/9/9/9/9/4K4 w - - 0 1");
    EXPECT_EQ(out[1].moves, (std::vector<std::string>{"a7a6", "d9d8"}));
    EXPECT_TRUE(out[2].moves.empty());

    const std::vector<std::pair<const char*, const char*>> bad = {
        {"h2e2 h9g7\nh2e2 h2e3\n", "line 2: move h2e3 is not legal"},
        {"h2e2 h9h7\n", "line 1: move h9h7 is not legal"},
        {"# nothing\n\n", "no opening lines"},
        {"3k5/8R/9/9/9/9/9/9/9/R3K4 w - - 0 1 moves a0a9\n", "line 1: the game is over after a0a9"},
        {"rnbakabnr/9 w\n", "line 1: FEN"},
    };
    for (const auto& [text, message] : bad) {
        EXPECT_FALSE(match_read_openings(text, out, error)) << text;
        EXPECT_EQ(error.rfind(message, 0), 0u) << error;
    }
}

// ---- Game record ----

TEST(MatchRecord, TagsMovesTimesAndResult) {
    Played p;
    // Black's king steps aside, red's king takes the e file: black has no move.
    play_line(p, "4k4/8R/9/9/9/9/9/9/9/R4K3 b - - 0 1", {"e9d9", "f0e0"});
    MatchRecordInfo info;
    info.number = 7;
    info.red = "new";
    info.black = "old";
    info.red_tc = "10+0.1";
    info.black_tc = "10+0.1";
    info.opening_name = "test";
    info.opening_plies = 1;
    info.times_ms = {250};
    const std::string text = match_record_text(p.game, info);
    for (const char* part : {"[Game \"7\"]", "[Red \"new\"]", "[Black \"old\"]", "[RedTimeControl \"10+0.1\"]",
                             "[FEN \"4k4/8R/9/9/9/9/9/9/9/R4K3 b - - 0 1\"]", "[Opening \"test: e9d9\"]",
                             "[Result \"1-0\"]", "[Termination \"old (black) loses: no legal move\"]",
                             "[PlyCount \"2\"]", "\n1... e9d9 {book} 2. f0e0 {0.250s} 1-0\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

}  // namespace
