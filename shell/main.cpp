// The engine process. Without arguments it speaks to a front end and ends through
// "quit", the end of its input, a failed "checkpos" or a fatal error. "tavrin bench
// [DEPTH]" runs the bench on one thread instead, for harnesses that only have the
// engine binary; any other arguments are ignored, as they always were.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/search.h"
#include "shell/bench.h"
#include "shell/engine.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) {
        int depth = BENCH_DEFAULT_DEPTH;
        if (argc >= 3) {
            char* end = nullptr;
            const long v = std::strtol(argv[2], &end, 10);
            if (*end != 0 || v < 1 || v > MAX_DEPTH) {
                std::fprintf(stderr, "usage: tavrin [bench [DEPTH]]\n");
                return 2;
            }
            depth = static_cast<int>(v);
        }
        return bench_run(depth, 1);
    }
    engine_start();
    engine_loop();
}
