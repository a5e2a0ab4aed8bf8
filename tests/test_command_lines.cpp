// Malformed command lines through the real engine, in both protocols: words
// inside other words, words in the wrong order or missing their argument, runs
// of blanks and tabs. Each line has one defined outcome: in UCCI the reading of
// the words (or the fatal message and exit code 1 where a FEN or an argument is
// missing), in UCI an "info string" and the old position. Never a crash; the
// sanitizer builds run the same table.
#include <string>
#include <vector>

#include "board/moves.h"
#include "tests/engine_session.h"

namespace {

constexpr double WAIT = 30.0;

enum class Protocol { UCCI, UCI };

// The placement and side of the position that `moves` reach from `fen`, by the
// board's own rules: what the engine must hold after reading a line.
std::string position_after(const char* fen, const std::vector<const char*>& moves) {
    Board b;
    board_from_fen(b, fen);
    for (const char* text : moves) {
        UndoInfo u;
        play_move(b, move_parse(text), u);
    }
    const std::string full = board_to_fen(b);
    return full.substr(0, full.find(" - "));
}

std::string first_two_fields(const std::string& fen) { return fen.substr(0, fen.find(" - ")); }

void open_session(Engine& e, Protocol p) {
    ASSERT_TRUE(e.start());
    e.send(p == Protocol::UCI ? "uci" : "ucci");
    ASSERT_FALSE(e.read_until(p == Protocol::UCI ? "uciok" : "ucciok", WAIT).empty());
}

// The position the engine holds: "d" in UCI. UCCI has no such command, so there
// "checkpos" with the expected position answers nothing when it agrees and ends
// the process otherwise; "isready" then shows whether it still runs.
void expect_position(Engine& e, Protocol p, const std::string& expected, const std::string& why) {
    if (p == Protocol::UCI) {
        e.send("d");
        const std::vector<std::string> lines = e.read_until("Fen: ", WAIT);
        ASSERT_FALSE(lines.empty()) << why;
        EXPECT_EQ(first_two_fields(lines.back().substr(5)), expected) << why;
        e.read_until("Checkers:", WAIT);
    } else {
        e.send("checkpos fen " + expected);
        e.send("isready");
        const std::vector<std::string> lines = e.read_until("readyok", WAIT);
        EXPECT_FALSE(lines.empty()) << why << ": the engine ended at checkpos, so it held another position";
        for (const std::string& l : lines) EXPECT_NE(l, "debug ERROR! Board is not OK!") << why;
    }
}

std::string label(Protocol p, const char* line) { return std::string(p == Protocol::UCI ? "UCI: " : "UCCI: ") + line; }

// The engine ends with code 1 and the message on standard error, and no sanitizer
// has anything to say.
void expect_fatal_exit(Engine& e, const char* message, const std::string& why) {
    EXPECT_EQ(e.wait_exit(LONG_WAIT), 1) << why;
    EXPECT_NE(e.error_text().find(message), std::string::npos) << why << ": " << e.error_text();
    EXPECT_FALSE(sanitizer_report(e.error_text())) << why << ": " << e.error_text();
}

// Every line up to "readyok", without the search's "info" lines.
std::vector<std::string> replies_until_ready(Engine& e) {
    e.send("isready");
    std::vector<std::string> replies;
    for (const std::string& l : e.read_until("readyok", WAIT))
        if (l != "readyok" && (starts_with(l, "info string") || !starts_with(l, "info"))) replies.push_back(l);
    return replies;
}

struct PositionCase {
    const char* line;
    // UCCI: the message on standard error and exit code 1, or null when the line sets a position.
    const char* ucci_fatal;
    // The position set (UCCI when not fatal, UCI when no FEN is refused); null: the old one stays.
    const char* fen;
    std::vector<const char*> moves;
    // UCI: the one "info string" line, or null for none.
    const char* uci_message;
};

const char* const AFTER_H0G2[] = {"h0g2"};

TEST(CommandLines, PositionLinesAreReadAsWords) {
    const char* start = START_FEN;
    const std::vector<PositionCase> cases = {
        // "moves" inside "searchmoves" is no word: the FEN is the text "startpos".
        {"position searchmoves fen startpos", "bad FEN", nullptr, {},
         "info string position: not a FEN: position searchmoves fen startpos"},
        // A "fen" after "moves" is a word of the list, which stops at it.
        {"position startpos moves h2e2 fen x", nullptr, start, {"h2e2"},
         "info string position: not a legal move here: fen"},
        {"position moves h2e2 fen 4k4/9/9/9/9/9/9/9/9/3K5 w", nullptr, start, {"h2e2"},
         "info string position: not a legal move here: fen"},
        // Runs of blanks and tabs count as one blank, before the first move too.
        {"position startpos moves  h2e2 h9g7", nullptr, start, {"h2e2", "h9g7"}, nullptr},
        {"position startpos moves\t h2e2 \t h9g7\t", nullptr, start, {"h2e2", "h9g7"}, nullptr},
        {"position fen  rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR \t w - - 0 1  moves   h2e2",
         nullptr, start, {"h2e2"}, nullptr},
        {"position fen 4k4/9/9/9/9/9/9/9/4A4/3K5\tw moves", nullptr, "4k4/9/9/9/9/9/9/9/4A4/3K5 w", {}, nullptr},
        // Only whole words count.
        {"position xfen 4k4/9/9/9/9/9/9/9/4A4/3K5 w moves h2e2", nullptr, start, {"h2e2"}, nullptr},
        {"position startpos movesx h2e2", nullptr, start, {}, nullptr},
        {"position fenx 4k4/9/9/9/9/9/9/9/4A4/3K5 w", nullptr, start, {}, nullptr},
        // A FEN that cannot be set up.
        {"position fen", "bad FEN", nullptr, {}, "info string position: not a FEN: position fen"},
        {"position fen moves h2e2", "bad FEN", nullptr, {}, "info string position: not a FEN: position fen moves h2e2"},
        {"position fen 9/9moves w", "bad FEN", nullptr, {}, "info string position: not a FEN: position fen 9/9moves w"},
        // Black in check with white to move.
        {"position fen 4k4/9/9/9/9/9/9/9/4R4/3K5 w moves h2e2", "illegal position", nullptr, {},
         "info string position: impossible position: position fen 4k4/9/9/9/9/9/9/9/4R4/3K5 w moves h2e2"},
    };
    for (Protocol p : {Protocol::UCCI, Protocol::UCI}) {
        for (const PositionCase& c : cases) {
            const std::string why = label(p, c.line);
            Engine e;
            open_session(e, p);
            // The old position, which a refused line must leave as it is.
            e.send("position startpos moves h0g2");
            e.send(c.line);
            if (p == Protocol::UCCI && c.ucci_fatal != nullptr) {
                expect_fatal_exit(e, c.ucci_fatal, why);
                continue;
            }
            const std::vector<std::string> replies = replies_until_ready(e);
            std::vector<std::string> expected_replies;
            if (p == Protocol::UCI && c.uci_message != nullptr) expected_replies.push_back(c.uci_message);
            EXPECT_EQ(replies, expected_replies) << why;
            const std::string expected = c.fen != nullptr ? position_after(c.fen, c.moves)
                                                          : position_after(start, {AFTER_H0G2[0]});
            expect_position(e, p, expected, why);
            e.send("quit");
            expect_clean_exit(e);
        }
    }
}

// "checkpos" reads its line as "position" does: equal positions say nothing,
// a FEN that cannot be set up ends the process with its message.
TEST(CommandLines, CheckposLinesAreReadAsWords) {
    enum class Outcome { SAME, DIFFERENT, BAD_FEN };
    const struct {
        const char* line;
        Outcome outcome;
    } cases[] = {
        {"checkpos moves startpos fen wtime", Outcome::SAME},  // the start position; the list stops at once
        {"checkpos startpos moves\t\th2e2", Outcome::DIFFERENT},
        {"checkpos fen 9/9/9moves w", Outcome::BAD_FEN},
        {"checkpos searchmoves fen startpos", Outcome::BAD_FEN},
    };
    for (const auto& c : cases) {
        Engine e;
        open_session(e, Protocol::UCCI);
        e.send("position startpos");
        e.send(c.line);
        e.send("isready");
        switch (c.outcome) {
            case Outcome::SAME:
                EXPECT_EQ(e.read_until("readyok", WAIT), std::vector<std::string>{"readyok"}) << c.line;
                e.send("quit");
                expect_clean_exit(e);
                break;
            case Outcome::DIFFERENT:
                EXPECT_EQ(e.read_until("debug", WAIT), std::vector<std::string>{"debug ERROR! Board is not OK!"})
                    << c.line;
                EXPECT_EQ(e.wait_exit(LONG_WAIT), 1) << c.line;
                EXPECT_FALSE(sanitizer_report(e.error_text())) << c.line << ": " << e.error_text();
                break;
            case Outcome::BAD_FEN:
                expect_fatal_exit(e, "bad FEN", c.line);
                break;
        }
    }
}

struct GoCase {
    const char* line;
    // UCCI: true when the line ends the engine (a word without its argument).
    bool ucci_fatal;
    bool ucci_searches;  // UCCI: a "go " line it searches (false: no command)
    // UCI: the one "info string" line, or null when it searches.
    const char* uci_message;
    const char* only_move;  // the bestmove when the line restricts it (UCI), or null
};

TEST(CommandLines, GoLinesAreReadAsWords) {
    const std::vector<GoCase> cases = {
        {"go depth", true, true, "info string go: missing argument after depth", nullptr},
        {"go depth 1 depth", true, true, "info string go: missing argument after depth", nullptr},
        {"go movetime 50 \t wtime", true, true, "info string go: missing argument after wtime", nullptr},
        {"go  depth\t\t1   movetime 5000", false, true, nullptr, nullptr},
        {"go\tdepth 1", false, false, nullptr, nullptr},  // UCCI needs a space after "go"
        {"go xdepth 99 depthx 99 depth 1", false, true, nullptr, nullptr},
        {"go searchmoves\th9g7 h2e2  depth 1", false, true,
         "info string go searchmoves: not a legal move here: h9g7", "h2e2"},
        {"go depth 1 searchmoves b0c2h0g2 h0g2", false, true,
         "info string go searchmoves: not a legal move here: b0c2h0g2", "h0g2"},
    };
    for (Protocol p : {Protocol::UCCI, Protocol::UCI}) {
        for (const GoCase& c : cases) {
            const std::string why = label(p, c.line);
            Engine e;
            open_session(e, p);
            e.send("position startpos");
            e.send(c.line);
            if (p == Protocol::UCCI && c.ucci_fatal) {
                expect_fatal_exit(e, "missing argument", why);
                continue;
            }
            const bool searches = p == Protocol::UCI ? c.uci_message == nullptr || c.only_move != nullptr
                                                     : c.ucci_searches;
            // A search ends in its bestmove; a line that is no search leaves "isready" the next answer.
            if (!searches) e.send("isready");
            const std::vector<std::string> replies = e.read_until(searches ? "bestmove" : "readyok", WAIT);
            ASSERT_FALSE(replies.empty()) << why;
            std::string best;
            std::vector<std::string> messages;
            for (const std::string& l : replies) {
                if (starts_with(l, "bestmove")) best = word_after(l, "bestmove");
                if (starts_with(l, "info string")) messages.push_back(l);
            }
            std::vector<std::string> expected_messages;
            if (p == Protocol::UCI && c.uci_message != nullptr) expected_messages.push_back(c.uci_message);
            EXPECT_EQ(messages, expected_messages) << why;
            if (!searches) {
                EXPECT_EQ(best, "") << why;
            } else {
                Board b;
                board_from_fen(b, START_FEN);
                EXPECT_TRUE(is_legal(b, best)) << why << ": bestmove " << best;
                if (p == Protocol::UCI && c.only_move != nullptr) {
                    EXPECT_EQ(best, c.only_move) << why;
                }
            }
            e.send("quit");
            expect_clean_exit(e);
        }
    }
}

// A number is read from its own word alone: a vertical tab or a CR is no blank
// between words, so "\v" is a word that reads 0, and the 2 after it must not be
// taken for the depth. A depth of 0 is the shortest search: one iteration.
TEST(CommandLines, GoNumbersComeFromTheirOwnWord) {
    for (const auto& [line, deepest] : std::vector<std::pair<std::string, std::string>>{
             {"go depth \v 3", "1"}, {"go depth \v3", "3"}, {"go depth 3", "3"}}) {
        Engine e;
        open_session(e, Protocol::UCI);
        e.send("position startpos");
        e.send(line);
        std::string last;
        for (const std::string& l : e.read_until("bestmove", WAIT))
            if (starts_with(l, "info depth")) last = word_after(l, "depth");
        EXPECT_EQ(last, deepest) << line;
        e.send("quit");
        expect_clean_exit(e);
    }
}

// A "setoption" name is its words up to the word "value". UCCI shows the effect
// of Timek1 in its "time limit" line: a 60 s clock with nothing else gives
// 56 s to share (95 % less 1 s), so the soft limit is 56 / Timek1 seconds and
// the hard one 56 / Timek2 (15) when that is larger.
TEST(CommandLines, SetoptionNamesAreWords) {
    const struct {
        const char* line;
        bool takes_effect;
        const char* uci_message;  // or null
    } cases[] = {
        {"setoption name Timek1 value 10", true, nullptr},
        {"setoption name  Timek1 \t value  10", true, nullptr},
        {"setoption name Timek1value value 10", false, "info string unknown option: Timek1value"},
        {"setoption name Timek1 valuex 10", false, "info string setoption: no value for Timek1 valuex 10"},
        {"setoption name value 10", false, "info string unknown option: "},
        {"setoption namex Timek1 value 10", false, "info string setoption without a name: setoption namex Timek1 value 10"},
        {"setoption value 10 name Timek1", false, "info string setoption: no value for Timek1"},
    };
    for (Protocol p : {Protocol::UCCI, Protocol::UCI}) {
        for (const auto& c : cases) {
            const std::string why = label(p, c.line);
            Engine e;
            open_session(e, p);
            e.send(c.line);
            std::vector<std::string> messages;
            for (const std::string& l : replies_until_ready(e))
                if (starts_with(l, "info string")) messages.push_back(l);
            std::vector<std::string> expected_messages;
            if (p == Protocol::UCI && c.uci_message != nullptr) expected_messages.push_back(c.uci_message);
            EXPECT_EQ(messages, expected_messages) << why;
            if (p == Protocol::UCCI) {
                e.send("position startpos");
                e.send("go depth 1 wtime 60000");
                const std::vector<std::string> lines = e.read_until("bestmove", WAIT);
                ASSERT_FALSE(lines.empty()) << why;
                EXPECT_EQ(lines.front(), c.takes_effect ? "time limit(5.6s, 5.6s)" : "time limit(1.2s, 3.7s)") << why;
            }
            e.send("quit");
            expect_clean_exit(e);
        }
    }
}

// A UCI front end sends the whole game on every move: 1,200 plies pass the
// 4095 bytes a UCCI line holds, and must arrive whole. A line beyond 65535
// bytes is dropped whole with one notice, never read as pieces.
TEST(CommandLines, UciReadsLongLinesWhole) {
    std::string game = "position startpos moves";
    std::vector<const char*> moves;
    const char* shuffle[4] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    for (int i = 0; i < 1200; ++i) moves.push_back(shuffle[i % 4]);
    moves.push_back("h2e2");
    for (const char* m : moves) game += std::string(" ") + m;
    ASSERT_GT(game.size(), 6000u);

    Engine e;
    open_session(e, Protocol::UCI);
    e.send(game);
    EXPECT_EQ(replies_until_ready(e), std::vector<std::string>{});
    expect_position(e, Protocol::UCI, position_after(START_FEN, {"h2e2"}), "1,201 plies");

    // Each piece of a cut line would be a command of its own: "isready" here.
    const std::string too_long = "position startpos moves" + std::string(70000, ' ') + "isready" + std::string(10, ' ');
    e.send(too_long);
    EXPECT_EQ(replies_until_ready(e), std::vector<std::string>{"info string input line longer than 65535 bytes dropped"});
    expect_position(e, Protocol::UCI, position_after(START_FEN, {"h2e2"}), "after the dropped line");
    e.send("quit");
    expect_clean_exit(e);
}

}  // namespace
