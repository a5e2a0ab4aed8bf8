// Whole dialogues with the real engine over pipes (the interpreter in process
// is in test_shell.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_command.h"
#include "board/board.h"
#include "board/moves.h"
#include "platform/diag.h"
#include "platform/platform.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/notation.h"
#include "shell/options.h"
#include "tests/board_fixtures.h"
#include "tests/engine_session.h"

namespace {

// Starts the engine and reads its banner: the first line, ended like every other.
void start_engine(Engine& engine) {
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(engine.banner(), "Tavrin 6.2.0 SMP by the Tavrin authors\r\n");
}

enum Ending {
    ALIVE,        // still answers "isready" afterwards, then "quit" ends it with code 0
    QUITS,        // the dialogue's own last line ends it with code 0
    CHECK_FAILS,  // a failed "checkpos": code 1
    FATAL,        // a fatal message on standard error, code 1
};

struct Dialogue {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> replies;  // every line after the banner, without CR LF
    Ending ending;
    std::string error_text;  // FATAL: what standard error must hold
};

std::string long_list_line(const char* command) { return std::string(command) + " startpos moves " + shuffle_moves(5000); }

// A line longer than LINE_SIZE - 1 bytes arrives cut; the rest comes as
// pieces that are no command. The whole moves of the first piece are played.
std::string long_list_expected_fen() {
    const int prefix = static_cast<int>(std::strlen("position startpos moves "));
    const int whole_moves = (LINE_SIZE - 1 - prefix + 1) / 5;
    Board b;
    board_from_fen(b, START_FEN);
    for (int i = 0; i < whole_moves % 4; ++i) {
        UndoInfo u;
        play_move(b, move_parse(KNIGHT_SHUFFLE[i]), u);
    }
    return board_to_fen(b);
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<Dialogue> dialogues() {
    const std::vector<std::string> ucci = {"id name Tavrin 6.2.0 SMP", "id copyright Copyright (C) the Tavrin authors",
                                           "id author the Tavrin authors", "id user unknown", "ucciok"};
    const std::string start = START_FEN;
    std::string start_black = start;
    start_black.replace(start_black.find(" w "), 3, " b ");
    const std::string bad_side = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR x - - 0 1";
    const std::string bad_side_pos = std::to_string(bad_side.find(" x") + 1);
    const std::string after1 = AFTER_H2E2;
    const std::string after2 = AFTER_H2E2_H9G7;
    return {
        {"IsreadyFirst", {"isready"}, {"readyok"}, ALIVE, ""},
        {"Ucci", {"ucci"}, ucci, ALIVE, ""},
        {"UcciTwice", {"ucci", "isready", "ucci"}, concat({ucci, {"readyok"}, ucci}), ALIVE, ""},
        {"StartposWithMoves", {"position startpos moves h2e2 h9g7", "checkpos fen " + after2}, {}, ALIVE, ""},
        {"FenWithoutMoves", {"position fen " + after1, "checkpos fen " + after1}, {}, ALIVE, ""},
        {"FenWithMoves", {"position fen " + start + " moves h2e2", "checkpos startpos moves h2e2"}, {}, ALIVE, ""},
        {"SideToMoveIsNotCompared", {"position fen " + start, "checkpos fen " + start_black}, {}, ALIVE, ""},
        {"CheckposDiffers", {"position startpos moves h2e2", "checkpos startpos"}, {"debug ERROR! Board is not OK!"},
         CHECK_FAILS, ""},
        {"IgnoredLines",
         {"hello", " isready", "go", "stop", "ponderhit", "stopnow", "debug on", "ucinewgame", "Isready", "position",
          "checkpos", "setoption", ""},
         {}, ALIVE, ""},
        {"RecognitionByPrefix", {"isready now", "quitting"}, {"readyok", "bye"}, QUITS, ""},
        {"Setoption",
         {"setoption name Hash value 64", "setoption name hash value 2", "setoption name Threads",
          "setoption value 3 name Threads", "setoption name Nope value 1", "setoption name Threads value 99",
          "setoption name Hash value 8"},
         {}, ALIVE, ""},
        {"IllegalMoveEndsTheList", {"position startpos moves h2e2 h9g7 h0h9 b0c2", "checkpos fen " + after2}, {}, ALIVE,
         ""},
        {"MalformedMoveEndsTheList", {"position startpos moves h2e2 zz h9g7", "checkpos fen " + after1}, {}, ALIVE, ""},
        {"TruncatedMoveEndsTheList", {"position startpos moves h2e2 h9g", "checkpos fen " + after1}, {}, ALIVE, ""},
        {"LongMoveList",
         {long_list_line("position"), long_list_line("checkpos"), "checkpos fen " + long_list_expected_fen()}, {},
         ALIVE, ""},
        {"BadFen", {"position fen " + bad_side}, {}, FATAL, "board_from_fen(): bad FEN (pos=" + bad_side_pos + ")"},
        {"IllegalPosition", {"position fen 9/9/9/9/9/9/9/9/9/9 w - - 0 1"}, {}, FATAL,
         "board_init_list(): illegal position"},
        {"BadFenInCheckpos", {"checkpos fen 9/9"}, {}, FATAL, "board_from_fen(): bad FEN"},
    };
}

// An idle engine answers at once: once it has started, every reply of a dialogue, and
// the end of the process after its last line, come within the slack.
TEST(Dialogue, Table) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    for (const Dialogue& d : dialogues()) {
        SCOPED_TRACE(d.name);
        Engine engine;  // a fresh engine for every dialogue
        start_engine(engine);
        std::vector<std::string> input = d.input;
        std::vector<std::string> replies = d.replies;
        if (d.ending == ALIVE) {
            input.insert(input.end(), {"isready", "quit"});
            replies.insert(replies.end(), {"readyok", "bye"});
        }
        for (const std::string& line : input) engine.send(line);
        std::vector<std::string> got;
        // The first reply (or the end) waits for the start-up, which has no time promise.
        Deadline by(LONG_WAIT);
        for (std::string line; engine.read_line_raw(line, by.left());) {
            // Exactly one CR: an output stream in text mode would write CR CR LF.
            EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
            EXPECT_EQ(line.back(), '\n') << line;
            got.push_back(line.substr(0, line.find_first_of("\r\n")));
            if (got.size() == 1) by = Deadline(ANSWER_SLACK);
        }
        EXPECT_TRUE(engine.output_ended()) << "neither a reply nor the end within " << ANSWER_SLACK << " s";
        EXPECT_EQ(got, replies);
        EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), d.ending == ALIVE || d.ending == QUITS ? 0 : 1);
        const std::string errors = engine.error_text();
        if (d.ending == FATAL) {
            EXPECT_NE(errors.find(d.error_text), std::string::npos) << errors;
            // One message, ended as the platform's text lines are.
            const std::string end = engine_error_line_end();
            EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
            EXPECT_EQ(errors.size() >= end.size() ? errors.substr(errors.size() - end.size()) : "", end) << errors;
        } else
            EXPECT_EQ(errors, "");
    }
}

// Dialogues around a search. The lines a search prints as it goes ("time limit",
// "info") come at times that depend on the machine and are skipped; every other line
// must arrive in the order given.
struct SearchDialogue {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> replies;  // a reply ending in '*' matches any line with that beginning
};

bool reply_matches(const std::string& got, const std::string& want) {
    if (!want.empty() && want.back() == '*') return got.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    return got == want;
}

void expect_replies(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(reply_matches(got[i], want[i])) << got[i];
}

// At the end of its input the engine answers what it was asked and ends with code 0:
// a search under a limit ends by it, one that only "stop" could end is stopped at once, a
// held result is printed, and a last line without its line feed still counts.
TEST(ThreadsDialogue, EndOfInputEndsTheEngine) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    struct Case {
        const char* name;
        std::vector<std::string> input;
        std::string unterminated;  // sent last, without a line feed
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"Idle", {}, "", {}},
        {"LastLineWithoutLineFeed", {}, "isready", {"readyok"}},
        {"DepthLimitedSearch", {"go depth 3"}, "", {"bestmove *"}},
        {"InfiniteSearch", {"go infinite"}, "", {"bestmove *"}},
        {"PonderSearch", {"position startpos moves h2e2", "go ponder wtime 60000 btime 60000"}, "", {"bestmove *"}},
        {"NoLimitAtAll", {"go "}, "", {"bestmove *"}},
        // With no legal move the ponder search ends on its own and holds its result.
        {"HeldResult", {"position fen 3R1k3/9/5R3/9/9/9/9/9/9/4K4 b - - 0 1", "go ponder", "isready"}, "",
         {"readyok", "bestmove null *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        start_engine(engine);
        ASSERT_TRUE(wait_ready(engine));
        for (const std::string& line : c.input) engine.send(line);
        if (!c.unterminated.empty()) engine.send_raw(c.unterminated);
        engine.close_input();
        std::vector<std::string> got;
        const Deadline by(ANSWER_SLACK);
        for (std::string line; engine.read_line(line, by.left());) {
            if (starts_with(line, "info ") || starts_with(line, "time limit(")) continue;
            got.push_back(line);
        }
        EXPECT_TRUE(engine.output_ended()) << "neither a reply nor the end within " << ANSWER_SLACK << " s";
        expect_replies(got, c.replies);
        EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), 0);
        EXPECT_EQ(engine.error_text(), "");
    }
}

// A front end that has gone leaves no engine behind. When it stops reading (its
// writes fail) the engine ends with code 0, idle or searching; when it closes both
// pipes during a search that would run for hours, the first line the search writes
// (its progress, each second) fails and ends it. Nobody could read its result.
TEST(ThreadsDialogue, FrontEndGoneEndsTheEngine) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    // The progress line comes a second into the search; the rest is slack for a slow machine.
    constexpr double GONE_WAIT = 10.0 + ANSWER_SLACK;
    for (const char* protocol : {"ucci", "uci"}) {
        for (const bool both : {false, true}) {
            SCOPED_TRACE(std::string(protocol) + (both ? ", both pipes closed" : ", output closed"));
            Engine engine;
            start_engine(engine);
            engine.send(protocol);
            ASSERT_TRUE(wait_ready(engine));
            engine.send("go depth 40");
            ASSERT_FALSE(engine.read_until("info", LONG_WAIT).empty()) << "the search did not start";
            engine.close_output();
            if (both) engine.close_input();
            EXPECT_EQ(engine.wait_exit(GONE_WAIT), 0) << "still running " << GONE_WAIT << " s after its front end went";
            EXPECT_EQ(engine.error_text(), "");
        }
    }
    // Idle: the first reply that cannot be written ends it, whatever the input holds.
    Engine engine;
    start_engine(engine);
    engine.send("ucci");
    ASSERT_TRUE(wait_ready(engine));
    engine.close_output();
    engine.send("isready");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    EXPECT_EQ(engine.error_text(), "");
}

// "readyok" means ready: a one-thread search sent right after it is the search sent
// after a pause, node for node, in both protocols. A table of 1 GiB takes a while to
// become resident, and a search that started before would skip the buckets not yet
// resident and search another tree.
TEST(ThreadsDialogue, SearchAfterReadyokIsTheSearchAfterAPause) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    for (const char* protocol : {"ucci", "uci"}) {
        SCOPED_TRACE(protocol);
        const bool uci = std::strcmp(protocol, "uci") == 0;
        std::string nodes[2];
        for (const int pause_ms : {0, 3000}) {
            Engine engine;
            start_engine(engine);
            engine.send(protocol);
            engine.send("setoption name Threads value 1");
            engine.send("setoption name Hash value 1024");
            ASSERT_TRUE(wait_ready(engine));
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            engine.send("position startpos");
            engine.send("go depth 8");
            const std::vector<std::string> lines = engine.read_until("bestmove", LONG_WAIT);
            ASSERT_FALSE(lines.empty());
            // UCCI counts the nodes on its bestmove line, UCI on the info line before it.
            std::string& n = nodes[pause_ms == 0 ? 0 : 1];
            n = word_after(lines.back(), "nodes");
            if (uci) n = word_after(lines[lines.size() - 2], "nodes");
            EXPECT_FALSE(n.empty()) << lines.back();
            engine.send("quit");
            EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
        }
        EXPECT_EQ(nodes[0], nodes[1]) << "right after readyok, and after a pause";
    }
}

// UCI sessions through the real binary. The search's own "info" lines are skipped;
// "info string" lines are replies and must come in order.
TEST(ThreadsUciDialogue, Table) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    const std::string mated = "position fen 3R1k3/9/5R3/9/9/9/9/9/9/4K4 b - - 0 1";
    const std::string one_move = "position fen 4k4/9/9/9/9/9/9/9/4R4/3K5 b - - 0 1";
    const std::vector<SearchDialogue> cases = {
        {"GoDepth", {"uci", "isready", "position startpos moves h2e2", "go depth 3", "isready", "quit"},
         {"uciok", "readyok", "bestmove *", "readyok"}},
        // Bad input is reported and the engine goes on with its previous position.
        {"BadInputIsNotFatal",
         {"uci", "position startpos moves h2e2 h9g7 h0h9 b9c7", "position startpos moves h2e2",
          "position fen rnbakabnr/9 w", "go wtime", "xyzzy 1",
          "setoption name Nope value 3", "setoption name UCI_Variant value chess", "setoption name Threads",
          "go depth 2", "quit"},
         {"uciok", "info string position: not a legal move here: h0h9",
          "info string position: not a FEN: position fen rnbakabnr/9 w",
          "info string go: missing argument after wtime", "info string unknown command: xyzzy 1",
          "info string unknown option: Nope", "info string only xiangqi is played, not chess",
          "info string setoption: no value for Threads", "bestmove *"}},
        {"NoLegalMove", {"uci", mated, "go depth 2", "quit"}, {"uciok", "bestmove (none)"}},
        // "perft" counts only as the whole word after "go": a longer word is no perft, and
        // the search answers (e9f9 is the one legal move), with no divide line before it.
        {"PerftxIsNoPerft", {"uci", one_move, "go perftx 1", "quit"}, {"uciok", "bestmove e9f9*"}},
        {"Perft1IsNoPerft", {"uci", one_move, "go perft1", "quit"}, {"uciok", "bestmove e9f9*"}},
        // What is repeated back cannot drive a terminal: control bytes (tab aside) are
        // written as \xNN, and a long text is cut after 200 bytes with its length.
        {"EchoesAreSafe",
         {"uci", "xyzzy \x1b[2J\x07 bell\x7f\ttab\x01", "x" + std::string(299, 'y'),
          "setoption name EvalFile value no\x01such.nnue", "quit"},
         {"uciok", "info string unknown command: xyzzy \\x1B[2J\\x07 bell\\x7F\ttab\\x01",
          "info string unknown command: x" + std::string(199, 'y') + "... (300 bytes)",
          // The network kept is the built-in one, or none in a build without.
          "info string EvalFile no\\x01such.nnue refused: cannot be read; *"}},

        // The end of input lets a search under a node limit end by it.
        {"NodesAndLinesOnFourThreads",
         {"uci", "setoption name Threads value 4", "setoption name MultiPV value 3",
          "go nodes 30000 searchmoves h2e2 b2e2 c3c4"},
         {"uciok", "bestmove *"}},
        // "ucci" first keeps UCCI: a later "uci" is no command there.
        {"UcciStays", {"ucci", "uci", "isready", "quit"}, {"id name *", "id copyright *", "id author *", "id user *",
                                                           "ucciok", "readyok", "bye"}},
    };
    for (const SearchDialogue& d : cases) {
        SCOPED_TRACE(d.name);
        Engine engine;
        start_engine(engine);
        ASSERT_TRUE(wait_ready(engine));  // no protocol line: the session's first still chooses
        for (const std::string& line : d.input) engine.send(line);
        std::vector<std::string> got, ids, options;
        const Deadline by(ANSWER_SLACK);
        for (std::string line; got.size() < d.replies.size() && engine.read_line(line, by.left());) {
            if ((starts_with(line, "info ") && !starts_with(line, "info string ")) || starts_with(line, "time limit("))
                continue;
            if (starts_with(line, "option name "))
                options.push_back(line);
            else if (starts_with(line, "id ") && d.input.front() == "uci")
                ids.push_back(line);
            else
                got.push_back(line);
        }
        // After "uci": the name and author, the variant first, then every option in the UCI grammar.
        if (d.input.front() == "uci") {
            ASSERT_EQ(ids.size(), 2u);
            EXPECT_EQ(ids[0], "id name Tavrin 6.2.0 SMP");
            EXPECT_EQ(ids[1], "id author the Tavrin authors");
            ASSERT_FALSE(options.empty());
            EXPECT_EQ(options.front(), "option name UCI_Variant type combo default xiangqi var xiangqi");
            EXPECT_NE(std::find(options.begin(), options.end(), "option name Hash type spin default 128 min 4 max 65536"),
                      options.end());
            EXPECT_NE(std::find(options.begin(), options.end(), "option name Threads type spin default 2 min 1 max 256"),
                      options.end());
            EXPECT_NE(std::find(options.begin(), options.end(), "option name Clear Hash type button"), options.end());
            for (const std::string& o : options) {
                const std::size_t type = o.find(" type ");
                ASSERT_NE(type, std::string::npos) << o;
                const std::string kind = o.substr(type + 6, o.find(' ', type + 6) - type - 6);
                EXPECT_TRUE(kind == "spin" || kind == "check" || kind == "combo" || kind == "string" || kind == "button")
                    << o;
                if (kind == "spin") {
                    EXPECT_NE(o.find(" min "), std::string::npos) << o;
                }
                if (kind != "button") {
                    EXPECT_NE(o.find(" default "), std::string::npos) << o;
                }
            }
        }
        expect_replies(got, d.replies);
        // The end of input ends a session that did not quit.
        engine.close_input();
        EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), 0);
        EXPECT_EQ(engine.error_text(), "");
    }
}

// "d" shows the board, its FEN, key and checkers; "go perft 1" lists the legal moves
// with their counts and the total, as tavrin-tool divide does.
TEST(UciDialogue, BoardPictureAndLegalMoves) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    const std::string fen = "4k4/9/9/9/9/9/9/9/4R4/3K5 b - - 0 1";
    Engine engine;
    start_engine(engine);
    ASSERT_TRUE(wait_ready(engine));
    for (const std::string& line : {std::string("uci"), "position fen " + fen, std::string("d"),
                                    std::string("go perft 1"), std::string("quit")})
        engine.send(line);
    std::vector<std::string> lines;
    const Deadline by(ANSWER_SLACK);
    for (std::string line; engine.read_line(line, by.left());) {
        if (!starts_with(line, "id ") && !starts_with(line, "option ") && line != "uciok") lines.push_back(line);
    }
    EXPECT_TRUE(engine.output_ended());
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[0], "9  . . . . k . . . .");
    EXPECT_EQ(lines[8], "1  . . . . R . . . .");
    EXPECT_EQ(lines[10], "   a b c d e f g h i");
    EXPECT_EQ(lines[11], "Fen: " + fen);
    EXPECT_EQ(lines[12].rfind("Key: ", 0), 0u);
    EXPECT_EQ(lines[13], "Checkers: e1");
    // Black's king, in check from the rook on the e-file, can only step aside, and not
    // onto the d-file where it would face the red king.
    const std::vector<std::string> moves(lines.begin() + 14, lines.end() - 1);
    EXPECT_EQ(moves, (std::vector<std::string>{"e9f9 1"}));
    EXPECT_EQ(lines.back().rfind("nodes 1 ", 0), 0u) << lines.back();
    EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), 0);
}

}  // namespace
