// What the command interpreter asks of the search.
#pragma once

// "go " in the idle state: text is the rest of the line after "go ". Reads the
// words, allocates the time, runs one search and has the protocol print its result
// (or hold it). A word without its argument ends the process when fatal_errors is
// set (UCCI), else the protocol reports it and nothing is searched.
void go_search(const char* text, bool fatal_errors);
// Loop set-up: the search limits and the per-thread records start from zero.
void search_reset();
// Resource set-up: the additional search threads, waiting for work.
void search_threads_create();
// "stop" while searching: every thread of the running search is asked to stop.
void search_request_stop();
// True while the running search would go on until "stop": "ponder", "infinite",
// or neither a time nor a depth limit.
bool search_runs_unbounded();
// "ponderhit" while searching: the search goes on under its "go" limits.
void search_ponderhit();
// "stop" or "ponderhit" with a result pending: print the held result
// through report_result.
void search_report_held();
// "quit": once this returns, no search thread touches a shared table again.
void search_stop_and_wait();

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
