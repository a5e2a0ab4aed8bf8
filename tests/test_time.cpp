// Time allocation: what each clock lets a move take, whose clock a "go" line gives
// the side to move, and games on simulated clocks that the allocation must never let
// run out.
#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "board/board.h"
#include "eval/params.h"
#include "shell/go.h"

namespace {

constexpr int K1 = 48, K2 = 15;  // the defaults
constexpr int NO_MOVESTOGO = -1;

class TimeAllocation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_params_init(); }
};

TEST_F(TimeAllocation, EveryLimitIsWithinWhatTheClockCanPay) {
    const double clocks[] = {300.0, 60.0, 2.0, 1.0, 0.3, 0.15, 0.1, 0.05, 0.001, 0.0, -0.1, -5.0};
    const double increments[] = {0.0, 0.02, 0.1, 1.0};
    for (double clock : clocks) {
        for (double inc : increments) {
            for (bool ponder : {false, true}) {
                SCOPED_TRACE(testing::Message() << "clock " << clock << " inc " << inc << " ponder " << ponder);
                const ClockLimits c = clock_limits(clock, inc, NO_MOVESTOGO, K1, K2, ponder);
                EXPECT_GE(c.soft, 0.0);
                EXPECT_GE(c.hard, 0.0);
                if (clock <= 0) {
                    // No time: the shortest search.
                    EXPECT_EQ(c.soft, 0.0);
                    EXPECT_EQ(c.hard, 0.0);
                    continue;
                }
                // Never more than three quarters of the clock, nor half of what the
                // clock and the increment leave after the front end's lag.
                const double payable = std::min(0.75 * clock, 0.5 * (clock + inc - CLOCK_LAG_ALLOWANCE));
                EXPECT_LE(c.soft, std::max(payable, 0.0) + 1e-12);
                EXPECT_LE(c.hard, std::max(payable, 0.0) + 1e-12);
                EXPECT_LE(c.soft, c.hard * 1.25 + 1e-12);
            }
        }
    }
}

TEST_F(TimeAllocation, ComfortableClocksKeepTheirFigures) {
    struct Case {
        double clock, inc;
        int moves_to_go;
        bool ponder;
        double soft, hard;
    };
    // The time left is the clock less a reserve of 5 % and 1 s (300 s leave 284), plus,
    // with an increment, the increments of the moves still to come of 20 (19 more: 303);
    // a move's share is that divided by Timek1 (soft) and by Timek2 (hard), the soft one
    // a quarter more when pondering.
    const Case cases[] = {
        {300.0, 0.0, NO_MOVESTOGO, false, 284.0 / 48, 284.0 / 15},
        {300.0, 0.0, NO_MOVESTOGO, true, 1.25 * 284.0 / 48, 284.0 / 15},
        {300.0, 1.0, NO_MOVESTOGO, false, 303.0 / 48, 303.0 / 15},
        {300.0, 1.0, 40, false, 303.0 / 48, 303.0 / 15},  // 40 is out of range: 20
        {300.0, 0.0, 10, false, 284.0 / 48, 284.0 / 15},
        {0.5, 0.0, NO_MOVESTOGO, false, 0.1, 0.1},  // nothing usable: the 0.1 s floor still fits
        {2.0, 0.0, NO_MOVESTOGO, false, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock << " inc " << c.inc);
        const ClockLimits l = clock_limits(c.clock, c.inc, c.moves_to_go, K1, K2, c.ponder);
        EXPECT_DOUBLE_EQ(l.soft, c.soft);
        EXPECT_DOUBLE_EQ(l.hard, c.hard);
    }
}

// Games on a simulated clock: every move takes its whole hard limit and then
// overruns it (the search's last check, the threads' return, the pipe), and the
// increment comes after the move. The clock must stay above zero for as long as
// the game lasts, where the old 0.1 s floor ran out within a few hundred plies.
TEST_F(TimeAllocation, ShortClocksWithSmallIncrementsNeverRunOut) {
    struct Case {
        double base, inc, overrun;
    };
    const Case cases[] = {
        {5.0, 0.05, 0.005}, {5.0, 0.05, 0.03}, {2.0, 0.02, 0.005}, {2.0, 0.02, 0.02},
        {1.0, 0.01, 0.01},  {10.0, 0.1, 0.04}, {0.5, 0.0, 0.0},    {60.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.inc << " overrun " << c.overrun);
        double clock = c.base;
        for (int move = 0; move < 600; ++move) {
            const ClockLimits l = clock_limits(clock, c.inc, NO_MOVESTOGO, K1, K2, false);
            // An engine with no time left still answers after its shortest search.
            clock -= l.hard + (c.overrun > 0 ? c.overrun : 0.0);
            ASSERT_GT(clock, 0.0) << "move " << move;
            clock += c.inc;
        }
    }
}

}  // namespace

namespace {

// Repeating controls (so many moves in so much time): the clock must last the period
// even when every move takes its whole hard limit and overruns it. The 0.1 s floor
// alone would ask two seconds of a one-second period of twenty moves.
TEST_F(TimeAllocation, PeriodsOfMovesLastTheirClock) {
    struct Case {
        double base;
        int moves;
        double overrun;
    };
    const Case cases[] = {{1.0, 20, 0.0},  {1.0, 20, 0.01}, {1.0, 20, 0.02}, {2.0, 20, 0.03},
                          {1.0, 10, 0.02}, {5.0, 30, 0.02}, {0.6, 5, 0.02},  {40.0, 30, 0.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moves << " moves in " << c.base << " s, overrun " << c.overrun);
        double clock = 0.0;
        for (int period = 0; period < 10; ++period) {
            clock += c.base;
            for (int left = c.moves; left >= 1; --left) {
                const ClockLimits l = clock_limits(clock, 0.0, left, K1, K2, false);
                clock -= l.hard + c.overrun;
                ASSERT_GT(clock, 0.0) << "period " << period << ", " << left << " moves left";
            }
        }
    }
}

}  // namespace

namespace {

// The words of a "go" line with the colours swapped: each side's clock and increment
// become the other's.
std::string colours_swapped(const std::string& line) {
    std::istringstream in(line);
    std::string out;
    for (std::string word; in >> word;) {
        const bool clock_word = word == "wtime" || word == "btime" || word == "winc" || word == "binc";
        if (clock_word) word[0] = word[0] == 'w' ? 'b' : 'w';
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The side to move spends its own clock (less the protocol's overhead) and its own
// increment, whatever the order of the words and in either protocol; UCCI's "time" and
// "increment" are the clock of whichever side is to move. A side's limits are derived
// from its own figures through clock_limits, and the same line with the colours swapped
// must give the other side the very same limits.
TEST_F(TimeAllocation, TheSideToMoveSpendsItsOwnClockAndIncrement) {
    constexpr double NO_CLOCK = -1.0;
    struct Case {
        const char* line;
        int side;
        double clock, increment;  // the side's own, in seconds
        int movestogo;
    };
    const Case cases[] = {
        // Equal clocks, an increment for Black alone: with it Black's soft limit is
        // eight times as large (9.1 s, not 1.2 s), so an increment read into the
        // other side's cannot pass unseen.
        {"wtime 60000 btime 60000 winc 0 binc 20000", BLACK, 60.0, 20.0, NO_MOVESTOGO},
        {"wtime 60000 btime 60000 winc 0 binc 20000", WHITE, 60.0, 0.0, NO_MOVESTOGO},
        {"wtime 60000 btime 60000 binc 20000 winc 0", BLACK, 60.0, 20.0, NO_MOVESTOGO},
        {"wtime 120000 btime 30000 winc 1000 binc 3000", WHITE, 120.0, 1.0, NO_MOVESTOGO},
        {"wtime 120000 btime 30000 winc 1000 binc 3000", BLACK, 30.0, 3.0, NO_MOVESTOGO},
        {"winc 2000 wtime 90000 binc 500 btime 45000 movestogo 10", WHITE, 90.0, 2.0, 10},
        {"winc 2000 wtime 90000 binc 500 btime 45000 movestogo 10", BLACK, 45.0, 0.5, 10},
        // Black's clock alone: White, to move, has no time limit.
        {"binc 3000 btime 30000", BLACK, 30.0, 3.0, NO_MOVESTOGO},
        {"binc 3000 btime 30000", WHITE, NO_CLOCK, 0.0, NO_MOVESTOGO},
        // UCCI's form.
        {"time 60000 increment 20000", WHITE, 60.0, 20.0, NO_MOVESTOGO},
        {"time 60000 increment 20000", BLACK, 60.0, 20.0, NO_MOVESTOGO},
        {"time 30000 increment 1000 movestogo 10", BLACK, 30.0, 1.0, 10},
    };
    GoRules uci;  // as UCI mode reads "go", with the default "Move Overhead"
    uci.fatal_errors = false;
    uci.node_and_move_limits = true;
    uci.overhead = 0.02;
    for (const GoRules& rules : {UCCI_GO_RULES, uci}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "go " << c.line << ", " << (c.side == WHITE ? "White" : "Black")
                                            << " to move, overhead " << rules.overhead << " s");
            const GoTime t = go_time_limits(c.line, c.side, rules, K1, K2, false);
            if (c.clock == NO_CLOCK) {
                EXPECT_FALSE(t.limited);
            } else {
                const double clock = c.clock - rules.overhead;
                const ClockLimits own = clock_limits(clock, c.increment, c.movestogo, K1, K2, false);
                // The case tells the increment apart from none.
                if (c.increment > 0) {
                    ASSERT_GT(own.soft, clock_limits(clock, 0.0, c.movestogo, K1, K2, false).soft);
                }
                EXPECT_TRUE(t.limited);
                EXPECT_DOUBLE_EQ(t.soft, own.soft) << "the side to move's own clock and increment give these";
                EXPECT_DOUBLE_EQ(t.hard, own.hard) << "the side to move's own clock and increment give these";
            }
            const std::string mirror = colours_swapped(c.line);
            const GoTime m = go_time_limits(mirror.c_str(), c.side == WHITE ? BLACK : WHITE, rules, K1, K2, false);
            EXPECT_EQ(m.limited, t.limited) << "mirror: go " << mirror;
            EXPECT_DOUBLE_EQ(m.soft, t.soft) << "mirror: go " << mirror;
            EXPECT_DOUBLE_EQ(m.hard, t.hard) << "mirror: go " << mirror;
        }
    }
}

}  // namespace
