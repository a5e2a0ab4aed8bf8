// nnue: network files for tests and measurements (a random network, a file's check),
// and the --nnue argument that eval and bench share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "nnue/nnue.h"
#include "tools/tool.h"

// Loads networks for other commands and offers a command of its own that writes a random network
// file or checks an existing one. tool_load_network runs nnue_init before it looks at its
// argument; the word builtin then only asks whether a current network exists, while other text is
// handed to nnue_load. tool_nnue works on a network object of its own and returns 0 for success, 1
// for a failed write or a refused file and 2 for wrong usage.
bool tool_load_network(const char* what) {
    nnue_init();
    if (std::strcmp(what, "builtin") == 0) {
        if (nnue_current() != nullptr) return true;
        std::fprintf(stderr, "this build has no built-in network (nnue/tavrin.nnue)\n");
        return false;
    }
    std::string reason;
    if (nnue_load(what, &reason) == NnueError::NONE) return true;
    std::fprintf(stderr, "network %s refused: %s\n", what, reason.c_str());
    return false;
}

namespace {

int usage() {
    std::fprintf(stderr, "usage: tavrin-tool nnue random FILE [SEED] | nnue check FILE\n");
    return 2;
}

}  // namespace

int tool_nnue(int argc, char** argv) {
    if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "random") == 0) {
        char* end = nullptr;
        const unsigned long long seed = argc == 4 ? std::strtoull(argv[3], &end, 10) : 1;
        // end is looked at only when a seed was given, since it stays null otherwise. 12x stops at
        // the x and is refused.
        if (argc == 4 && (*end != 0 || end == argv[3])) return usage();
        auto net = std::make_unique<NnueNetwork>();
        nnue_randomize(*net, seed);
        const std::vector<unsigned char> image = nnue_serialize(*net);
        std::FILE* f = std::fopen(argv[2], "wb");
        // fclose belongs to the test because buffered bytes may reach the disk only then.
        if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("wrote %s: a random network, seed %llu, %zu bytes\n", argv[2], seed, image.size());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        auto net = std::make_unique<NnueNetwork>();
        std::string reason;
        if (nnue_read_file(*net, argv[2], &reason) != NnueError::NONE) {
            std::printf("%s refused: %s\n", argv[2], reason.c_str());
            return 1;
        }
        std::printf("%s accepted\n", argv[2]);
        return 0;
    }
    return usage();
}
