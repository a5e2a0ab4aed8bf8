// The bench, for tavrin-tool and for "tavrin bench": the same searches, the same last line.
#pragma once

constexpr int BENCH_DEFAULT_DEPTH = 8;

// Searches every bench position to depth on the given number of threads, with the
// given number of best lines (MultiPV), one line per position, then "nodes N time MS
// nps X"; with the current network evaluating when nnue is set (the node count is
// then the network's signature). Returns the exit code, 0.
int bench_run(int depth, int threads, int lines = 1, bool nnue = false);
