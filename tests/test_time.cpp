// Time allocation: what each clock lets a move take, and games on simulated
// clocks that the allocation must never let run out.
#include <algorithm>

#include <gtest/gtest.h>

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
