// The engine process. Without arguments it speaks to a front end and ends through
// "quit", the end of its input, a failed "checkpos" or a fatal error. "tavrin bench
// [DEPTH]" runs the bench on one thread instead, for harnesses that only have the
// engine binary; "--help" and "--version" answer and end, for a person who tries
// them. Any other arguments are ignored, as they always were: front ends that pass
// their own must still get the engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/search.h"
#include "shell/bench.h"
#include "shell/engine.h"
#include "shell/loop.h"

namespace {

void main_usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tavrin [bench [DEPTH] | --help | --version]\n"
                 "Without arguments tavrin is the engine: a front end starts it and talks to it\n"
                 "over standard input and output, in UCCI (first line \"ucci\") or UCI (\"uci\").\n"
                 "  bench [DEPTH]  search the bench positions on one thread (default depth %d);\n"
                 "                 the last line holds the node count, the build's signature\n"
                 "  --help         this text\n"
                 "  --version      the version\n",
                 BENCH_DEFAULT_DEPTH);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        main_usage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tavrin %s\n", TAVRIN_VERSION);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) {
        int depth = BENCH_DEFAULT_DEPTH;
        if (argc >= 3) {
            char* end = nullptr;
            const long v = std::strtol(argv[2], &end, 10);
            if (*end != 0 || v < 1 || v > MAX_DEPTH) {
                main_usage(stderr);
                return 2;
            }
            depth = static_cast<int>(v);
        }
        return bench_run(depth, 1);
    }
    engine_start();
    loop_run();
}
