// The network: its features and scores against a reference written from the format
// alone, the colour-mirror, the incremental accumulators against fresh ones, the
// score cache across networks, every vector path against the scalar one and the
// reference (sparse inputs, far biases), the file's refusals, and the search with it.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixtures.h"
#include "nnue/nnue.h"
#include "search_test_util.h"

namespace {

constexpr NnueSimd ALL_PATHS[] = {NnueSimd::SCALAR, NnueSimd::SSE2, NnueSimd::AVX2, NnueSimd::NEON};

// Random networks made once: a typical one and one at the format's bounds.
const NnueNetwork& test_network(bool extreme) {
    static const auto nets = [] {
        std::array<std::unique_ptr<NnueNetwork>, 2> n{std::make_unique<NnueNetwork>(), std::make_unique<NnueNetwork>()};
        nnue_randomize(*n[0], 20250101, false);
        nnue_randomize(*n[1], 77, true);
        return n;
    }();
    return *nets[extreme ? 1 : 0];
}

// Restores the path the test found.
struct PathGuard {
    NnueSimd saved = nnue_simd_in_use();
    ~PathGuard() { nnue_simd_use(saved); }
};

// ---- The reference: the format's formulas, read from the FEN text ----

// The type index of a FEN letter (either case): pawn, elephant, advisor, knight, cannon, rook, king.
int letter_type(char c) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'p': return 0;
    case 'b': case 'e': return 1;
    case 'a': return 2;
    case 'n': case 'h': return 3;
    case 'c': return 4;
    case 'r': return 5;
    case 'k': return 6;
    }
    return -1;
}

struct FenPiece {
    int colour, type, rank, file;
};

std::vector<FenPiece> fen_pieces(const std::string& fen) {
    std::vector<FenPiece> pieces;
    int rank = 9, file = 0;
    for (char c : fen.substr(0, fen.find(' '))) {
        if (c == '/') {
            --rank;
            file = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            file += c - '0';
        } else {
            pieces.push_back({std::isupper(static_cast<unsigned char>(c)) ? WHITE : BLACK, letter_type(c), rank, file});
            ++file;
        }
    }
    return pieces;
}

using WideAccumulator = std::array<std::array<std::int64_t, NNUE_HALF>, 2>;

// The output layers as the format defines them, in 64-bit arithmetic, one dense
// product per neuron.
int reference_output(const NnueNetwork& net, const WideAccumulator& acc, int side) {
    auto clip = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 127); };
    std::array<std::int64_t, 512> x;
    for (int j = 0; j < NNUE_HALF; ++j) {
        x[j] = clip(acc[side][j]);
        x[256 + j] = clip(acc[1 - side][j]);
    }
    std::array<std::int64_t, 32> h1, h2;
    for (int i = 0; i < 32; ++i) {
        std::int64_t y = net.l1_bias[i];
        for (int k = 0; k < 512; ++k) y += net.l1_weight[i][k] * x[k];
        h1[i] = clip(y >= 0 ? y / 64 : -((-y + 63) / 64));  // floor division
    }
    for (int i = 0; i < 32; ++i) {
        std::int64_t y = net.l2_bias[i];
        for (int k = 0; k < 32; ++k) y += net.l2_weight[i][k] * h1[k];
        h2[i] = clip(y >= 0 ? y / 64 : -((-y + 63) / 64));
    }
    std::int64_t o = net.out_bias;
    for (int k = 0; k < 32; ++k) o += net.out_weight[k] * h2[k];
    return static_cast<int>(o / 16);
}

// The score as the format defines it, in 64-bit arithmetic.
int reference_score(const NnueNetwork& net, const std::string& fen) {
    const int side = fen.substr(fen.find(' ') + 1, 1) == "b" ? BLACK : WHITE;
    WideAccumulator acc;
    for (int p = 0; p < 2; ++p) {
        for (int j = 0; j < NNUE_HALF; ++j) acc[p][j] = net.ft_bias[j];
        for (const FenPiece& q : fen_pieces(fen)) {
            const int s = p == WHITE ? q.rank * 9 + q.file : (9 - q.rank) * 9 + q.file;
            const int f = (q.colour == p ? 0 : 1) * 630 + q.type * 90 + s;
            for (int j = 0; j < NNUE_HALF; ++j) acc[p][j] += net.ft_weight[f][j];
        }
    }
    return reference_output(net, acc, side);
}

// Positions of every phase, from random play.
std::vector<std::string> sample_fens(int games_per_fen, int plies, unsigned seed) {
    std::vector<std::string> fens;
    random_play(games_per_fen, plies, seed, [&](const Board& b) { fens.push_back(board_to_fen(b)); });
    return fens;
}

// ---- Scores ----

// Every path gives the reference's score, for a typical network and one at the bounds.
TEST(Nnue, EveryPathScoresAsTheFormatSays) {
    PathGuard guard;
    const std::vector<std::string> fens = sample_fens(2, 60, 5);
    static Board b;
    int paths = 0;
    for (NnueSimd path : ALL_PATHS) {
        if (!nnue_simd_use(path)) continue;
        ++paths;
        for (bool extreme : {false, true}) {
            const NnueNetwork& net = test_network(extreme);
            for (const std::string& fen : fens) {
                board_from_fen(b, fen.c_str());
                ASSERT_EQ(nnue_evaluate(net, b), reference_score(net, fen))
                    << nnue_simd_name(path) << (extreme ? " extreme " : " typical ") << fen;
            }
        }
    }
    EXPECT_GE(paths, 1);
}

// The typical network's scores vary (a constant would pass the mirror test) and stay
// within a few pawns; a position and its colour-mirror score alike.
TEST(Nnue, ColourMirrorScoresAlike) {
    const NnueNetwork& net = test_network(false);
    static Board b, m;
    std::vector<int> scores;
    random_play(6, 80, 11, [&](const Board& pos) {
        const std::string fen = board_to_fen(pos);
        const std::string mirrored = mirror_fen(fen);
        board_from_fen(b, fen.c_str());
        // mirror_fen also turns the files; the network's mirror keeps them, so turn them back.
        std::string placement = mirrored.substr(0, mirrored.find(' '));
        std::string flipped;
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = placement.find('/', start);
            std::string row = placement.substr(start, slash - start);
            std::reverse(row.begin(), row.end());
            flipped += row;
            if (slash == std::string::npos) break;
            flipped += '/';
            start = slash + 1;
        }
        const std::string colour_mirror = flipped + mirrored.substr(mirrored.find(' '));
        board_from_fen(m, colour_mirror.c_str());
        const int s = nnue_evaluate(net, b);
        ASSERT_EQ(s, nnue_evaluate(net, m)) << fen << " / " << colour_mirror;
        scores.push_back(s);
    });
    std::sort(scores.begin(), scores.end());
    const auto distinct = std::unique(scores.begin(), scores.end()) - scores.begin();
    EXPECT_GT(distinct, 50);
    EXPECT_LT(std::max(-scores.front(), scores.back()), 3000);
}

// ---- Accumulators ----

// Thousands of random moves, null moves and take-backs on the stack, evaluated now and
// then (so that updates catch up over several plies, and in stretches of rare
// evaluations over so many that a refresh is cheaper): the accumulators always equal
// fresh ones, on every path.
TEST(Nnue, IncrementalAccumulatorsEqualFreshOnes) {
    PathGuard guard;
    const NnueNetwork& net = test_network(false);
    for (NnueSimd path : ALL_PATHS) {
        if (!nnue_simd_use(path)) continue;
        std::mt19937 rng(1234);
        static Board b;
        auto stack = std::make_unique<NnueStack>();
        int captures = 0, checked = 0;
        for (const char* fen : varied_fens) {
            board_from_fen(b, fen);
            nnue_stack_start(*stack, net, b);
            struct Step {
                Move move;  // 0: a null move
                UndoInfo undo;
            };
            std::vector<Step> line;
            for (int step = 0; step < 1500; ++step) {
                MoveList list;
                list_legal_moves(list, b);
                const bool forward = line.empty() || (line.size() < 40 && list.count > 0 && rng() % 100 < 55);
                if (forward && list.count > 0) {
                    // Captures first when there are any, half the time.
                    Move m = list.moves[rng() % list.count];
                    if (rng() % 2 == 0)
                        for (int i = 0; i < list.count; ++i)
                            if (move_is_capture(list.moves[i], b)) m = list.moves[i];
                    const int ply = static_cast<int>(line.size());
                    Step s{};
                    if (rng() % 10 == 0 && !board_in_check(b)) {
                        nnue_stack_null(*stack, ply);
                        play_null_move(b, s.undo);
                    } else {
                        captures += move_is_capture(m, b);
                        nnue_stack_move(*stack, ply, b, m);
                        play_move(b, m, s.undo);
                        s.move = m;
                    }
                    line.push_back(s);
                } else if (!line.empty()) {
                    const Step s = line.back();
                    line.pop_back();
                    if (s.move == 0)
                        unplay_null_move(b, s.undo);
                    else
                        unplay_move(b, s.move, s.undo);
                }
                if (rng() % (step % 500 < 300 ? 3 : 40) != 0) continue;
                const int ply = static_cast<int>(line.size());
                const NnueAccumulator& incremental = nnue_stack_accumulator(*stack, ply, b);
                NnueAccumulator fresh;
                nnue_refresh(net, b, fresh);
                ASSERT_EQ(incremental.values, fresh.values) << nnue_simd_name(path) << " step " << step;
                ASSERT_EQ(nnue_stack_evaluate(*stack, ply, b), nnue_evaluate(net, b));
                ++checked;
            }
        }
        EXPECT_GT(captures, 500) << nnue_simd_name(path);
        EXPECT_GT(checked, 2000);
    }
}

// The stack's cache of scores by position never answers with another network's score:
// not after a search with a network elsewhere in memory, nor after one read into the
// same memory as the last (the cache would hold the old network's scores under the
// same keys).
TEST(Nnue, CachedScoresAreTheCurrentNetworks) {
    auto stack = std::make_unique<NnueStack>();
    auto first = std::make_unique<NnueNetwork>(test_network(false));
    auto second = std::make_unique<NnueNetwork>();
    nnue_randomize(*second, 31337);
    static Board b;
    int differ = 0;
    for (const std::string& fen : sample_fens(1, 40, 17)) {
        board_from_fen(b, fen.c_str());
        *first = test_network(false);
        nnue_prepare(*first);
        const int before = nnue_evaluate(*first, b), after = nnue_evaluate(*second, b);
        nnue_stack_start(*stack, *first, b);
        ASSERT_EQ(nnue_stack_evaluate(*stack, 0, b), before) << fen;
        ASSERT_EQ(nnue_stack_evaluate(*stack, 0, b), before) << fen << " (from the cache)";
        nnue_stack_start(*stack, *second, b);
        EXPECT_EQ(nnue_stack_evaluate(*stack, 0, b), after) << fen << " another network";
        // The second network read into the first one's memory.
        nnue_stack_start(*stack, *first, b);
        ASSERT_EQ(nnue_stack_evaluate(*stack, 0, b), before) << fen;
        *first = *second;
        nnue_prepare(*first);
        nnue_stack_start(*stack, *first, b);
        EXPECT_EQ(nnue_stack_evaluate(*stack, 0, b), after) << fen << " the same memory";
        differ += before != after;
    }
    EXPECT_GT(differ, 20);  // the networks score apart, or the test shows nothing
}

// The features of the pieces, from each side's point of view, as the format numbers them.
TEST(Nnue, FeaturesAsTheFormatNumbersThem) {
    struct Case {
        int perspective, piece, square90, feature;
    };
    const Case cases[] = {
        {WHITE, W_PAWN, 0, 0},                  // own pawn on a0
        {WHITE, B_KING, 4 + 9 * 9, 630 + 6 * 90 + 85},  // their king on e9
        {BLACK, B_KING, 4 + 9 * 9, 6 * 90 + 4},          // own king on e9, turned to e0
        {BLACK, W_ROOK, 8, 630 + 5 * 90 + 81 + 8},       // their rook on i0, turned to i9
        {BLACK, B_CANNON, 7 + 7 * 9, 4 * 90 + 2 * 9 + 7},  // own cannon on h7, turned to h2
        {WHITE, W_ADVISOR, 3, 2 * 90 + 3},
        {WHITE, B_BISHOP, 2 + 9 * 9, 630 + 90 + 83},
        {BLACK, W_KNIGHT, 1, 630 + 3 * 90 + 82},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nnue_feature(c.perspective, c.piece, c.square90), c.feature)
            << c.perspective << " " << c.piece << " " << c.square90;
}

// ---- Vector paths ----

// The update and the output layers at their edges: accumulators that wrap when the
// rows come in one order (and not the other), inputs at 127 against weights of -128.
TEST(Nnue, VectorPathsAgreeAtTheEdges) {
    PathGuard guard;
    const NnueNetwork& net = test_network(true);
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        NnueAccumulator acc;
        for (auto& side : acc.values)
            for (auto& v : side) v = static_cast<std::int16_t>(static_cast<int>(rng() % 65536) - 32768);
        ASSERT_TRUE(nnue_simd_use(NnueSimd::SCALAR));
        const int want_white = nnue_output(net, acc, WHITE), want_black = nnue_output(net, acc, BLACK);
        for (NnueSimd path : ALL_PATHS) {
            if (!nnue_simd_use(path)) continue;
            EXPECT_EQ(nnue_output(net, acc, WHITE), want_white) << nnue_simd_name(path);
            EXPECT_EQ(nnue_output(net, acc, BLACK), want_black) << nnue_simd_name(path);
        }
    }
}

// The output layers skip blocks of four zero inputs and hold their biases within
// int32: inputs zero in whole blocks (from none to all of them), inputs at 0 and 127
// against weights of -128 and 127, and biases out to the int32 bounds give the
// format's output on every path.
TEST(Nnue, SparseInputsAndFarBiasesGiveTheFormatsOutput) {
    PathGuard guard;
    auto net = std::make_unique<NnueNetwork>(test_network(true));
    std::mt19937 rng(2024);
    // Around the bound where a bias is held, and at int32's ends.
    const std::int32_t far[] = {INT32_MIN, INT32_MAX, -(1 << 24) - 1, (1 << 24) + 1, -(1 << 24), 1 << 24,
                                -(1 << 23), 1 << 23, -8323072 - 64, 8323072 + 8128};
    auto far_bias = [&] { return far[rng() % std::size(far)]; };
    for (int trial = 0; trial < 240; ++trial) {
        *net = test_network(true);
        if (trial % 4 == 1) {
            // Every weight at a bound: the largest sums the layers can make.
            for (auto& row : net->l1_weight)
                for (auto& w : row) w = rng() % 2 ? std::int8_t{-128} : std::int8_t{127};
            for (auto& row : net->l2_weight)
                for (auto& w : row) w = rng() % 2 ? std::int8_t{-128} : std::int8_t{127};
        }
        if (trial % 3 == 0) {
            for (auto& b : net->l1_bias) b = rng() % 2 ? far_bias() : b;
            for (auto& b : net->l2_bias) b = rng() % 2 ? far_bias() : b;
        }
        nnue_prepare(*net);
        // Blocks of four lanes live with a chance from 0 to 1; a dead block is all at
        // or below zero, a live one mixes zeros, the bounds and values between.
        const unsigned live = static_cast<unsigned>(trial % 9) * 1000u / 8u;
        NnueAccumulator acc;
        WideAccumulator wide;
        for (int p = 0; p < 2; ++p)
            for (int block = 0; block < NNUE_HALF / 4; ++block) {
                const bool on = rng() % 1000 < live;
                for (int j = 4 * block; j < 4 * block + 4; ++j) {
                    const int pick = static_cast<int>(rng() % 6);
                    const int v = !on ? -static_cast<int>(rng() % 300)
                                      : pick == 0 ? 0 : pick == 1 ? 127 : pick == 2 ? 500 : pick == 3 ? -3
                                                                                        : 1 + static_cast<int>(rng() % 126);
                    acc.values[p][j] = static_cast<std::int16_t>(v);
                    wide[p][j] = v;
                }
            }
        for (int side : {WHITE, BLACK}) {
            const int want = reference_output(*net, wide, side);
            for (NnueSimd path : ALL_PATHS) {
                if (!nnue_simd_use(path)) continue;
                ASSERT_EQ(nnue_output(*net, acc, side), want) << nnue_simd_name(path) << " trial " << trial;
            }
        }
    }
}

// ---- The file ----

// A file of its own in the temporary folder: the clock in its name keeps test programs
// of other builds, running at the same time, out of it.
struct TempFile {
    std::string path;
    explicit TempFile(const char* name)
        : path((std::filesystem::temp_directory_path() /
                ("tavrin_test_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" + name))
                   .string()) {}
    ~TempFile() { std::remove(path.c_str()); }
    void write(const std::vector<unsigned char>& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

void put_u32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// FNV-1a's published values.
TEST(NnueFile, ChecksumIsFnv1a) {
    const unsigned char a[] = {'a'};
    const unsigned char foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(nnue_checksum(a, 0), 0x811C9DC5u);
    EXPECT_EQ(nnue_checksum(a, 1), 0xE40C292Cu);
    EXPECT_EQ(nnue_checksum(foobar, 6), 0xBF9CF968u);
}

// The header as the format lays it out, and the payload read back field for field.
TEST(NnueFile, WrittenAndReadBackExactly) {
    const NnueNetwork& net = test_network(true);
    const std::vector<unsigned char> image = nnue_serialize(net);
    ASSERT_EQ(image.size(), 20u + 2 * 256 + 2 * 1260 * 256 + 4 * 32 + 32 * 512 + 4 * 32 + 32 * 32 + 4 + 32);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "TVNN");
    EXPECT_EQ(image[4], 1);
    EXPECT_EQ(image[8], 1);
    EXPECT_EQ(image[12] | image[13] << 8 | image[14] << 16 | image[15] << 24, static_cast<int>(image.size() - 20));
    // The first weight of feature 1 follows the 256 biases and feature 0's 256 weights.
    const std::size_t at = 20 + 2 * 256 + 2 * 256;
    EXPECT_EQ(static_cast<std::int16_t>(image[at] | image[at + 1] << 8), net.ft_weight[1][0]);
    EXPECT_EQ(static_cast<std::int8_t>(image.back()), net.out_weight[31]);
    auto back = std::make_unique<NnueNetwork>();
    ASSERT_EQ(nnue_parse(*back, image.data(), image.size()), NnueError::NONE);
    EXPECT_EQ(nnue_serialize(*back), image);
}

// Each broken file is refused with its reason, and the network loaded before stays.
TEST(NnueFile, BrokenFilesAreRefusedAndTheNetworkKept) {
    nnue_init();
    const std::vector<unsigned char> good = nnue_serialize(test_network(false));
    const TempFile kept("kept.nnue");
    kept.write(good);
    ASSERT_EQ(nnue_load(kept.path.c_str()), NnueError::NONE);
    const NnueNetwork* before = nnue_current();

    // A feature transformer one step past the bound, with a checksum that matches it.
    auto too_wide = std::make_unique<NnueNetwork>(test_network(false));
    too_wide->ft_bias[7] = 32767 - 32 * 100;
    too_wide->ft_weight[3][7] = -100;
    for (auto& row : too_wide->ft_weight) row[7] = static_cast<std::int16_t>(std::clamp<int>(row[7], -100, 100));
    auto at_bound = std::make_unique<NnueNetwork>(*too_wide);
    at_bound->ft_bias[7] = 32766 - 32 * 100;

    struct Case {
        const char* name;
        std::function<std::vector<unsigned char>()> image;  // empty function: no file at all
        NnueError error;
        const char* reason;
        bool folder = false;  // a folder stands at the path
    };
    auto changed = [&](auto change) {
        return [&good, change] {
            std::vector<unsigned char> image = good;
            change(image);
            return image;
        };
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, NnueError::UNREADABLE, "cannot be read"},
        // Opened on some systems, a folder fails at its first read: no file of 0 bytes.
        {"folder", nullptr, NnueError::UNREADABLE, "cannot be read", true},
        {"empty", [] { return std::vector<unsigned char>{}; }, NnueError::TRUNCATED, "truncated (0 bytes of"},
        {"header_cut", changed([](auto& i) { i.resize(19); }), NnueError::TRUNCATED, "truncated (19 bytes"},
        {"payload_cut", changed([](auto& i) { i.pop_back(); }), NnueError::TRUNCATED, "truncated"},
        {"longer", changed([](auto& i) { i.push_back(0); }), NnueError::LONGER, "longer"},
        {"magic", changed([](auto& i) { i[3] = 'M'; }), NnueError::MAGIC, "magic"},
        {"version", changed([](auto& i) { put_u32(i, 4, 2); }), NnueError::VERSION, "version"},
        {"architecture", changed([](auto& i) { put_u32(i, 8, 2); }), NnueError::ARCHITECTURE, "architecture"},
        {"size", changed([](auto& i) { put_u32(i, 12, static_cast<std::uint32_t>(i.size() - 21)); }), NnueError::SIZE,
         "size"},
        {"checksum", changed([](auto& i) { i[i.size() / 2] ^= 0x10; }), NnueError::CHECKSUM, "checksum"},
        {"range", [&] { return nnue_serialize(*too_wide); }, NnueError::RANGE, "int16"},
    };
    for (const Case& c : cases) {
        const TempFile file((std::string("broken_") + c.name).c_str());
        if (c.image) file.write(c.image());
        if (c.folder) std::filesystem::create_directory(file.path);
        std::string reason;
        EXPECT_EQ(nnue_load(file.path.c_str(), &reason), c.error) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(nnue_current(), before) << c.name;
        EXPECT_EQ(std::string(nnue_current_name()), kept.path) << c.name;
        if (c.folder) std::filesystem::remove(file.path);
    }
    // The bound itself is accepted.
    const TempFile edge("at_bound.nnue");
    edge.write(nnue_serialize(*at_bound));
    EXPECT_EQ(nnue_load(edge.path.c_str()), NnueError::NONE);
    EXPECT_NE(nnue_current(), before);
    nnue_use_builtin();
}

// Every cut and every flipped byte (header, checksum or payload) is refused, in memory.
TEST(NnueFile, CutsAndCorruptionsAreRefused) {
    std::vector<unsigned char> image = nnue_serialize(test_network(false));
    auto scratch = std::make_unique<NnueNetwork>();
    std::mt19937 rng(3);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t cut = trial < 40 ? static_cast<std::size_t>(trial) : rng() % image.size();
        EXPECT_NE(nnue_parse(*scratch, image.data(), cut), NnueError::NONE) << "cut at " << cut;
        const std::size_t at = trial < 20 ? static_cast<std::size_t>(trial) : rng() % image.size();
        const auto bit = static_cast<unsigned char>(1u << (rng() % 8));
        image[at] ^= bit;
        EXPECT_NE(nnue_parse(*scratch, image.data(), image.size()), NnueError::NONE) << "byte " << at;
        image[at] ^= bit;
    }
    EXPECT_EQ(nnue_parse(*scratch, image.data(), image.size()), NnueError::NONE);
}

// ---- The search ----

// The search with the network gives the same tree on every vector path, another than
// the hand-made evaluation's, and the same as with every accumulator computed afresh
// (a move, null move or root the search did not record would show).
TEST(NnueSearch, EveryPathSearchesTheSameTree) {
    search_test::init_engine_once();
    PathGuard guard;
    nnue_init();
    const TempFile file("search.nnue");
    file.write(nnue_serialize(test_network(false)));
    ASSERT_EQ(nnue_load(file.path.c_str()), NnueError::NONE);
    auto search = [](bool nnue) {
        search_reset();
        board_from_fen(engine_board, varied_fens[1]);
        eval_prepare(engine_board);
        tt_clear();
        search_limits.min_depth.store(0);
        search_limits.depth_limited.store(true);
        search_limits.depth_limit.store(6);
        SearchSettings settings = option_read_search();
        settings.threads = 1;
        settings.nnue = nnue;
        search_run(engine_board, settings);
        return std::make_pair(search_threads[0].nodes, thread_results[0].best_move);
    };
    const auto hand_made = search(false);
    ASSERT_TRUE(nnue_simd_use(NnueSimd::SCALAR));
    const auto scalar = search(true);
    EXPECT_NE(scalar.first, hand_made.first);
    for (NnueSimd path : ALL_PATHS) {
        if (!nnue_simd_use(path)) continue;
        EXPECT_EQ(search(true), scalar) << nnue_simd_name(path);
    }
    nnue_stack_always_refresh(true);
    const auto fresh = search(true);
    nnue_stack_always_refresh(false);
    EXPECT_EQ(fresh, scalar);
    nnue_use_builtin();
}

}  // namespace
