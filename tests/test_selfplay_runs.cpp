// Self-play through the tool as a process: the same seed writes the same bytes
// with one worker or several and when a stopped run is resumed, and every
// position written passes the filter, checked by setting it up again from the
// bytes as the format's description reads them (tests/selfplay_reader.h). The
// tool is started through the shell, so this file stays with the POSIX tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/moves.h"
#include "search/params.h"
#include "search/repetition.h"
#include "shell/notation.h"
#include "tests/selfplay_reader.h"
#include "tools/selfplay_format.h"

namespace {

namespace fs = std::filesystem;

// A small run: a few hundred nodes a move keeps the games quick.
const std::string settings = " --shards 2 --games 3 --seed 7 --nodes 300 --max-plies 160";

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("tavrin-selfplay-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    return dir;
}

int run_selfplay(const fs::path& dir, const std::string& extra) {
    const std::string command = std::string(TAVRIN_TOOL_PATH) + " selfplay --out " + dir.string() + settings + extra +
                                " --openings " + TAVRIN_OPENINGS_PATH + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both shards of a run, by seed.
std::vector<std::vector<std::uint8_t>> shards_of(const fs::path& dir) {
    return {bytes_of(dir / "selfplay-7.tvsp"), bytes_of(dir / "selfplay-8.tvsp")};
}

class SelfplayRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        one = new fs::path(scratch("one"));
        ASSERT_EQ(run_selfplay(*one, " --threads 1"), 0);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*one);
        delete one;
    }
    static fs::path* one;  // the run on one worker, the reference
};
fs::path* SelfplayRuns::one = nullptr;

}  // namespace

TEST_F(SelfplayRuns, SameSeedSameBytesOnAnyNumberOfWorkersAndWhenResumed) {
    const std::vector<std::vector<std::uint8_t>> reference = shards_of(*one);
    ASSERT_GT(reference[0].size(), SELFPLAY_HEADER_BYTES + 3 * SELFPLAY_GAME_BYTES);
    EXPECT_NE(reference[0], reference[1]);  // the seed matters

    const fs::path three = scratch("three");
    ASSERT_EQ(run_selfplay(three, " --threads 3"), 0);
    EXPECT_EQ(shards_of(three), reference);

    // A stopped run: the first shard cut inside its second game, the second shard
    // never begun. Run again, it ends as the uninterrupted run did.
    const fs::path resumed = scratch("resumed");
    fs::create_directories(resumed);
    const std::size_t first_game = SELFPLAY_GAME_BYTES + SELFPLAY_RECORD_BYTES *
        (reference[0][SELFPLAY_HEADER_BYTES + 4] | reference[0][SELFPLAY_HEADER_BYTES + 5] << 8);
    {
        std::ofstream cut(resumed / "selfplay-7.tvsp", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(reference[0].data()),
                  static_cast<std::streamsize>(SELFPLAY_HEADER_BYTES + first_game + 40));
    }
    ASSERT_EQ(run_selfplay(resumed, " --threads 2"), 0);
    EXPECT_EQ(shards_of(resumed), reference);

    // A shard of other settings is refused, and left as it was.
    const std::vector<std::uint8_t> before = bytes_of(resumed / "selfplay-7.tvsp");
    EXPECT_NE(run_selfplay(resumed, " --nodes 301"), 0);
    EXPECT_EQ(bytes_of(resumed / "selfplay-7.tvsp"), before);
    fs::remove_all(three);
    fs::remove_all(resumed);
}

// Set up again from the bytes: not in check, the move legal and no capture, no mate score.
TEST_F(SelfplayRuns, EveryPositionPassesTheFilter) {
    int positions = 0, games = 0;
    for (const std::vector<std::uint8_t>& shard : shards_of(*one)) {
        std::size_t at = SELFPLAY_HEADER_BYTES;
        while (at < shard.size()) {
            ASSERT_LE(at + SELFPLAY_GAME_BYTES, shard.size());
            const int count = shard[at + 4] | shard[at + 5] << 8;
            const int result = shard[at + 6];
            at += SELFPLAY_GAME_BYTES;
            ++games;
            for (int i = 0; i < count; ++i, at += SELFPLAY_RECORD_BYTES) {
                const std::uint8_t* r = shard.data() + at;
                const std::string fen = selfplay_record_placement(r) + " - - 0 1";
                SCOPED_TRACE(fen);
                Board b;
                ASSERT_EQ(board_setup_fen(b, fen.c_str()).error, FenError::NONE);
                EXPECT_FALSE(board_in_check(b));
                const Move m = static_cast<Move>(selfplay_record_move(r));
                ASSERT_TRUE(move_is_playable(m, b) && move_is_legal_exact(m, b)) << move_from(m) << "-" << move_to(m);
                EXPECT_EQ(b.squares[move_to_square(m)], 0) << "a capture";
                EXPECT_LE(std::abs(selfplay_record_score(r)), MATE_THRESHOLD);
                EXPECT_EQ(selfplay_record_result(r), result);
                ++positions;
            }
        }
        EXPECT_EQ(at, shard.size());
    }
    EXPECT_EQ(games, 6);
    // Games of up to 160 plies give far more than a handful of positions.
    EXPECT_GT(positions, 60);
}

// A game that ends in Red's perpetual check: Red, facing mate, checks with the rook
// from h9 and h8 while the black king steps between d8 and d9, and the searches
// of both sides score the last positions by the rule (Red loses), not by the
// board. The evaluations before are written; the rule scores are not.
TEST(SelfplayRules, APerpetualChecksRuleScoresAreNotWritten) {
    const fs::path dir = scratch("perpetual");
    fs::create_directories(dir);
    const std::string start = "5R3/3k5/9/p3p3p/9/2n1r4/8P/9/4A2c1/4KABN1 w";
    std::ofstream(dir / "openings.txt") << start << " - - 0 1\n";
    std::string command = TAVRIN_TOOL_PATH;
    command += " selfplay --out " + dir.string() + " --shards 1 --games 1 --seed 1 --nodes 2000 --random-plies 0";
    command += " --resign 800 1000 --threads 1 --openings " + (dir / "openings.txt").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::uint8_t> shard = bytes_of(dir / "selfplay-1.tvsp");
    ASSERT_GE(shard.size(), SELFPLAY_HEADER_BYTES + SELFPLAY_GAME_BYTES);
    const std::uint8_t* game = shard.data() + SELFPLAY_HEADER_BYTES;
    const int count = game[4] | game[5] << 8;
    ASSERT_EQ(shard.size(), SELFPLAY_HEADER_BYTES + SELFPLAY_GAME_BYTES + count * SELFPLAY_RECORD_BYTES);
    // The fixture still shows the rule: a repetition lost by Red, the side that checks.
    ASSERT_EQ(game[7], SELFPLAY_END_REPETITION_LOSS);
    EXPECT_EQ(game[6], RESULT_BLACK_WON);
    // The plies before the searches see the perpetual check, from the start on.
    ASSERT_GE(count, 4);
    EXPECT_EQ(selfplay_record_placement(game + SELFPLAY_GAME_BYTES), start);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* r = game + SELFPLAY_GAME_BYTES + i * SELFPLAY_RECORD_BYTES;
        // Material here is worth a few hundred; a rule score is a chase's or more.
        EXPECT_LT(std::abs(selfplay_record_score(r)), CHASE_VALUE) << selfplay_record_placement(r);
    }
    fs::remove_all(dir);
}

// Games of a next generation: both sides evaluate with a network, the shards'
// headers name it (the checksum field of its file), and shards of one network are
// never continued with another evaluation.
TEST_F(SelfplayRuns, NetworkGamesNameTheirNetworkAndAreKeptApart) {
    const fs::path dir = scratch("network");
    fs::create_directories(dir);
    const fs::path net = dir / "net.nnue", other = dir / "other.nnue", broken = dir / "broken.nnue";
    for (const auto& [file, seed] : {std::pair{net, 1}, std::pair{other, 2}})
        ASSERT_EQ(std::system((std::string(TAVRIN_TOOL_PATH) + " nnue random " + file.string() + " " +
                               std::to_string(seed) + " >/dev/null").c_str()),
                  0);
    const std::vector<std::uint8_t> file = bytes_of(net);
    {
        std::ofstream cut(broken, std::ios::binary);
        cut.write(reinterpret_cast<const char*>(file.data()), 1000);
    }
    const fs::path games = dir / "games";
    // A file the engine refuses stops the run before any shard is written.
    EXPECT_NE(run_selfplay(games, " --threads 2 --nnue " + broken.string()), 0);
    EXPECT_FALSE(fs::exists(games / "selfplay-7.tvsp"));

    ASSERT_EQ(run_selfplay(games, " --threads 2 --nnue " + net.string()), 0);
    const std::vector<std::vector<std::uint8_t>> shards = shards_of(games), reference = shards_of(*one);
    for (int k = 0; k < 2; ++k) {
        ASSERT_GT(shards[k].size(), SELFPLAY_HEADER_BYTES);
        // Bytes 16..19 of a network file are its checksum field.
        EXPECT_TRUE(std::equal(file.begin() + 16, file.begin() + 20, shards[k].begin() + 32));
        EXPECT_TRUE(std::all_of(reference[k].begin() + 32, reference[k].begin() + 36, [](std::uint8_t b) { return b == 0; }));
        // The network played: the games are not the hand-made evaluation's.
        EXPECT_FALSE(std::equal(shards[k].begin() + SELFPLAY_HEADER_BYTES, shards[k].end(),
                                reference[k].begin() + SELFPLAY_HEADER_BYTES, reference[k].end()));
    }
    // Neither the hand-made evaluation nor another network goes on with them.
    for (const std::string& extra : {std::string(), " --nnue " + other.string()}) {
        EXPECT_NE(run_selfplay(games, " --threads 2 --shards 2" + extra), 0) << extra;
        EXPECT_EQ(shards_of(games), shards);
    }
    fs::remove_all(dir);
}
