// The "go" command and the time allocation, above the engine's state (engine.h) and
// below the protocols, which each give their own GoRules.
#pragma once

// What a protocol makes of a "go" line.
struct GoRules {
    // A word without its argument ends the process (UCCI); else the protocol reports
    // it and nothing is searched.
    bool fatal_errors = true;
    // "nodes" and "searchmoves" take effect (UCI); else they are read and ignored.
    bool node_and_move_limits = false;
    // Taken off the clock of the side to move before its time is shared out, in seconds.
    double overhead = 0.0;
    // Best lines reported, each with its own exact score.
    int lines = 1;
    // The current network evaluates, when there is one ("Use NNUE", UCI).
    bool nnue = false;
};
constexpr GoRules UCCI_GO_RULES{};

// "go " in the idle state: text is the rest of the line after "go ". Reads the
// words, allocates the time, runs one search and has the protocol print its result
// (or hold it for "stop" or "ponderhit", see engine_stop).
void go_search(const char* text, const GoRules& rules);

// Time the front end may take between our bestmove and its clock stopping, in seconds.
constexpr double CLOCK_LAG_ALLOWANCE = 0.1;
// What one move may take beyond its limit (the last check, the threads' return), in
// seconds; kept back for every move of a period that must fit the clock.
constexpr double MOVE_OVERRUN = 0.01;

// The two time limits, in seconds, that a clock of the side to move gives: the
// soft one ends the search at the next settled point, the hard one at once.
struct ClockLimits {
    double soft;
    double hard;
};
// clock and increment in seconds (clock 0 or less: no time; increment 0 or more);
// movestogo as the "go" line gives it (-1 when absent; outside 1..30 it counts as
// the default); k1 and k2 the "Timek1" and "Timek2" divisors (1 or more); ponder
// the "Ponder" option.
ClockLimits clock_limits(double clock, double increment, int movestogo, int k1, int k2, bool ponder);

// The time limits of one "go": its movetime's, else the clock's of the side to move,
// else none (limited false).
struct GoTime {
    bool limited = false;
    double soft = 0.0;
    double hard = 0.0;
};
// The time limits that a "go" line (text as go_search takes it) gives `side` (WHITE or
// BLACK): that side's clock less rules.overhead, and that side's increment; k1, k2 and
// ponder as clock_limits takes them. A line with a word missing its argument gives none.
GoTime go_time_limits(const char* text, int side, const GoRules& rules, int k1, int k2, bool ponder);
