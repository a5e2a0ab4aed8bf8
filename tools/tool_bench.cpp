// bench: the bench of the engine's library, with its depth and thread count from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/multipv.h"
#include "search/search.h"
#include "shell/bench.h"
#include "tools/tool.h"

namespace {

// The defaults stand for whatever the command line leaves out, so DEPTH alone runs with one thread
// and one line.
struct BenchArgs {
    int depth = BENCH_DEFAULT_DEPTH;
    int threads = 1;
    int lines = 1;
    const char* network = nullptr;  // --nnue: the search evaluates with this network
};

bool parse_args(int argc, char** argv, BenchArgs& args) {
    // Recognised only as the first argument. After the shift argv[0] is the file name and argv[1]
    // is DEPTH again, so the loop below counts the same either way.
    if (argc >= 3 && std::strcmp(argv[1], "--nnue") == 0) {
        args.network = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc > 4) return false;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long v = std::strtol(argv[i], &end, 10);
        // The whole argument must be a number: "12x" stops at the x and is refused. An empty one
        // passes here as 0 and fails the lower bound of 1.
        if (*end != 0) return false;
        if (i == 1) {
            if (v < 1 || v > MAX_DEPTH) return false;
            args.depth = static_cast<int>(v);
        } else if (i == 2) {
            if (v < 1 || v > MAX_THREADS) return false;
            args.threads = static_cast<int>(v);
        } else {
            if (v < 1 || v > MAX_LINES) return false;
            args.lines = static_cast<int>(v);
        }
    }
    return true;
}

}  // namespace

int tool_bench(int argc, char** argv) {
    BenchArgs args;
    if (!parse_args(argc, argv, args)) {
        std::fprintf(stderr, "usage: tavrin-tool bench [--nnue FILE|builtin] [DEPTH [THREADS [LINES]]]\n");
        return 2;
    }
    // A refused network exits with 1, bad arguments with 2.
    if (args.network != nullptr && !tool_load_network(args.network)) return 1;
    return bench_run(args.depth, args.threads, args.lines, args.network != nullptr);
}
