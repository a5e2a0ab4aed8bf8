// tavrin-tool: commands for people who work on the engine (perft, divide and more).
#include <cstdio>
#include <cstring>

#include "tools/tool.h"

namespace {

// A row ties the name typed on the command line to its handler. main takes the first row whose
// name matches and returns the handler's result as the exit status; usage() prints the last
// column.
struct ToolCommand {
    const char* name;
    int (*run)(int argc, char** argv);  // argv[0] is the command's own name
    const char* usage;
};

// The command table: one row per subcommand.
constexpr ToolCommand commands[] = {
    {"perft", tool_perft, "perft DEPTH [FEN]     count the leaves of the legal move tree"},
    {"divide", tool_divide, "divide DEPTH [FEN]    perft per legal root move"},
    {"eval", tool_eval, "eval [--nnue FILE|builtin] [FEN]  the static evaluation term by term, and the network's"},
    {"fen", tool_fen, "fen FEN [MOVE...]     the FEN after playing the moves (exit 1 at an illegal one)"},
    {"match", tool_match, "match --engine ... --engine ... [OPTIONS]  games between two engines (--help)"},
    {"selfplay", tool_selfplay, "selfplay [OPTIONS]    training games of this build against itself (--help)"},
    {"bench", tool_bench, "bench [--nnue FILE|builtin] [DEPTH [THREADS [LINES]]]  fixed-depth search of the bench positions"},
    {"nnue", tool_nnue, "nnue random FILE [SEED] | check FILE  write a random network; check a network file"},
};

// Returns 2 so that main can pass it straight on as the exit status of a missing or unknown
// command.
int usage() {
    std::fprintf(stderr, "usage: tavrin-tool COMMAND [ARGS]\n");
    for (const ToolCommand& c : commands) std::fprintf(stderr, "  %s\n", c.usage);
    return 2;
}

}  // namespace

// main sets this before it dispatches, so a handler can read it; the default stays only when argc
// is 0.
const char* tool_program_path = "tavrin-tool";

int main(int argc, char** argv) {
    if (argc > 0) tool_program_path = argv[0];
    if (argc < 2) return usage();
    // The handler's arguments are shifted by one: "tavrin-tool perft 5" calls tool_perft with argc
    // 2 and argv[1] "5".
    for (const ToolCommand& c : commands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    return usage();
}
