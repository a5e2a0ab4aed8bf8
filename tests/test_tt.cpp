// The transposition table: sizing, the replacement order, the rules for a
// second store of the same position, variations, fill reports and torn entries.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "search/tt.h"
#include "tests/search_test_util.h"
#include "shell/channel.h"
#include "shell/options.h"
#include "shell/ucci.h"
#include "tests/test_io.h"

namespace {

struct Probe {
    bool found;
    Move move;
    int depth;
    int bound;
    int value;
};

Probe probe(std::uint64_t key) {
    Probe p{false, 0, 0, 0, 0};
    p.found = tt_probe(key, p.move, p.depth, p.bound, p.value);
    return p;
}

// Keys that share one bucket: same low half, different high halves.
constexpr std::uint64_t bucket_key(int i) { return std::uint64_t(i + 1) << 32 | 0x1234u; }

class TTTest : public ::testing::Test {
protected:
    void SetUp() override {
        option_setup();
        search_test::resident_table("4");
    }
    void TearDown() override {
        tt_free();
        option_setup();
    }
};

TEST(TTSizing, BucketStartsFromHash) {
    // One entry per 16 bytes of the largest power of two within the size, the size
    // brought into 4 .. TT_HASH_MAX_MB: 65536 on a 64-bit build, 1024 on a 32-bit one,
    // whose address space holds no larger block.
    const std::uint64_t cap = TT_WIDE_ADDRESSES ? 4294967296u : 67108864u;
    EXPECT_EQ(TT_HASH_MAX_MB, TT_WIDE_ADDRESSES ? 65536 : 1024);
    const struct {
        int megabytes;
        std::uint64_t starts;
    } cases[] = {
        {4, 262144},      {100, 4194304},   {128, 8388608}, {1024, 67108864},
        {2048, std::min<std::uint64_t>(134217728, cap)},
        // Past 32 bits: the mask and the size are 64-bit.
        {65536, cap}, {40000, std::min<std::uint64_t>(2147483648, cap)},
        // Out of the declared range: below 4 means 16, above the cap means the cap.
        {3, 1048576},     {0, 1048576},     {-5, 1048576},  {65537, cap}, {2147483647, cap},
    };
    for (const auto& c : cases) EXPECT_EQ(tt_bucket_starts(c.megabytes), c.starts) << c.megabytes;
}

TEST_F(TTTest, AllocationFollowsHashAndStartsEmpty) {
    EXPECT_EQ(trans_table.size, 262144u + 3);
    EXPECT_EQ(trans_table.mask, 262143u);
    EXPECT_EQ(tt_used(), 0);
    for (std::uint64_t key : {std::uint64_t{1}, bucket_key(0), ~std::uint64_t{0}}) EXPECT_FALSE(probe(key).found);
    tt_free();
    EXPECT_EQ(trans_table.entries, nullptr);
    EXPECT_FALSE(probe(1).found);
    tt_store(1, 3222, 5, BOUND_EXACT, 10);  // no table: ignored, not a crash
}

TEST_F(TTTest, StoreAndProbeKeepEveryField) {
    tt_store(bucket_key(0), 3222, 12, BOUND_LOWER, -29990);
    tt_store(~std::uint64_t{0}, 11333, -127, BOUND_NONE, 30000);
    const Probe a = probe(bucket_key(0));
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.move, 3222);
    EXPECT_EQ(a.depth, 12);
    EXPECT_EQ(a.bound, BOUND_LOWER);
    EXPECT_EQ(a.value, -29990);
    // The last bucket start still has four entries inside the array.
    const Probe b = probe(~std::uint64_t{0});
    ASSERT_TRUE(b.found);
    EXPECT_EQ(b.move, 11333);
    EXPECT_EQ(b.depth, -127);
    EXPECT_EQ(b.value, 30000);
    EXPECT_FALSE(probe(bucket_key(1)).found);
}

TEST_F(TTTest, ReplacementTakesShallowestThenWeakestBound) {
    tt_store(bucket_key(0), 1, 5, BOUND_EXACT, 0);
    tt_store(bucket_key(1), 2, 3, BOUND_EXACT, 0);
    tt_store(bucket_key(2), 3, 3, BOUND_UPPER, 0);
    tt_store(bucket_key(3), 4, 6, BOUND_LOWER, 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(probe(bucket_key(i)).found) << i;
    // Depth 3 twice: the upper bound goes before the exact value.
    tt_store(bucket_key(4), 5, 9, BOUND_EXACT, 0);
    EXPECT_FALSE(probe(bucket_key(2)).found);
    // Next the shallowest: depth 3, exact.
    tt_store(bucket_key(5), 6, 9, BOUND_EXACT, 0);
    EXPECT_FALSE(probe(bucket_key(1)).found);
    for (int i : {0, 3, 4, 5}) EXPECT_TRUE(probe(bucket_key(i)).found) << i;
}

TEST_F(TTTest, OlderGenerationGoesFirst) {
    for (int i = 0; i < 4; ++i) tt_store(bucket_key(i), static_cast<Move>(i + 1), 20 + i, BOUND_EXACT, 0);
    tt_new_search();
    // Shallow but current: must outlive every deep entry of the last search.
    tt_store(bucket_key(4), 9, 1, BOUND_NONE, 0);
    EXPECT_FALSE(probe(bucket_key(0)).found);  // the shallowest old entry went
    tt_store(bucket_key(5), 9, 1, BOUND_NONE, 0);
    tt_store(bucket_key(6), 9, 1, BOUND_NONE, 0);
    EXPECT_TRUE(probe(bucket_key(3)).found);
    EXPECT_TRUE(probe(bucket_key(4)).found);
    EXPECT_TRUE(probe(bucket_key(5)).found);
    EXPECT_TRUE(probe(bucket_key(6)).found);
    // Stores into entries of an older date are counted, new ones only once.
    EXPECT_EQ(tt_used(), 3);
}

TEST_F(TTTest, SameKeyRules) {
    const std::uint64_t k = bucket_key(0);
    // A shallower result keeps the deeper value and move.
    tt_store(k, 3222, 5, BOUND_EXACT, 40);
    tt_store(k, 11333, 3, BOUND_UPPER, -40);
    Probe p = probe(k);
    EXPECT_EQ(p.move, 3222);
    EXPECT_EQ(p.depth, 5);
    EXPECT_EQ(p.bound, BOUND_EXACT);
    EXPECT_EQ(p.value, 40);
    // A deeper result without a move keeps the old move.
    tt_store(k, 0, 7, BOUND_LOWER, 15);
    p = probe(k);
    EXPECT_EQ(p.move, 3222);
    EXPECT_EQ(p.depth, 7);
    EXPECT_EQ(p.bound, BOUND_LOWER);
    EXPECT_EQ(p.value, 15);
    // A deeper entry without a move takes the move of a shallower store.
    const std::uint64_t k2 = bucket_key(1);
    tt_store(k2, 0, 8, BOUND_UPPER, 1);
    tt_store(k2, 89, 2, BOUND_EXACT, 2);
    p = probe(k2);
    EXPECT_EQ(p.move, 89);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.bound, BOUND_UPPER);
    EXPECT_EQ(p.value, 1);
    // No new entry was taken for either key.
    EXPECT_FALSE(probe(bucket_key(2)).found);
}

// A search that fails low and is searched again with a wider window at the same depth
// stores a bound first, then the value: the second result, as deep and at least as
// sharp, must win with its move, or the next probe reuses the stale bound.
TEST_F(TTTest, EqualDepthStoreTakesTheNewResult) {
    const struct {
        const char* what;
        int first_bound;
    } cases[] = {
        {"upper bound, then the exact value", BOUND_UPPER},
        {"lower bound, then the exact value", BOUND_LOWER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tt_clear();
        const std::uint64_t k = bucket_key(0);
        tt_store(k, 3222, 6, c.first_bound, -25);
        tt_store(k, 11333, 6, BOUND_EXACT, 17);
        const Probe p = probe(k);
        ASSERT_TRUE(p.found);
        EXPECT_EQ(p.move, 11333);
        EXPECT_EQ(p.depth, 6);
        EXPECT_EQ(p.bound, BOUND_EXACT);
        EXPECT_EQ(p.value, 17);
        EXPECT_FALSE(probe(bucket_key(1)).found);
    }
}

TEST_F(TTTest, SameKeyRefreshesTheDate) {
    tt_store(bucket_key(0), 1, 9, BOUND_EXACT, 0);
    for (int i = 1; i < 4; ++i) tt_store(bucket_key(i), 1, 2, BOUND_EXACT, 0);
    tt_new_search();
    tt_store(bucket_key(0), 2, 1, BOUND_EXACT, 0);  // shallower: only the date changes
    EXPECT_EQ(tt_used(), 1);
    // Three new positions take the three old entries; the refreshed one stays.
    for (int i = 4; i < 7; ++i) tt_store(bucket_key(i), 1, 1, BOUND_EXACT, 0);
    const Probe p = probe(bucket_key(0));
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.depth, 9);
    EXPECT_EQ(p.move, 1);
    EXPECT_EQ(tt_used(), 4);
}

// A new table's pages are made resident on a thread of their own while searches
// already store and probe. Until then a bucket not yet resident is left alone (a
// store there is dropped, a probe misses); nothing stored is lost, and once the
// table is resident every store sticks. Freeing or replacing the table stops that
// thread first.
TEST(ThreadsTTResidence, EntriesStoredWhileThePagesBecomeResidentStay) {
    option_setup();
    option_assign("Hash", "64");
    tt_init();
    tt_allocate(option_value_int("Hash"));
    tt_new_search();
    constexpr int KEYS = 20000;
    // Keys far apart in the table: each lands in a bucket of its own.
    auto key = [](int i) { return std::uint64_t(i + 1) << 40 | std::uint64_t(i) * 1021u * 4u; };
    std::vector<char> kept(KEYS, 0);
    auto store_half = [&](int first) {
        for (int i = first; i < KEYS; i += 2) {
            tt_store(key(i), static_cast<Move>(i), 3, BOUND_EXACT, i % 1000);
            kept[i] = probe(key(i)).found;
        }
    };
    std::thread other(store_half, 1);
    store_half(0);
    other.join();
    tt_wait_resident();
    for (int i = 0; i < KEYS; ++i) {
        const Probe p = probe(key(i));
        ASSERT_EQ(p.found, kept[i] != 0) << i;
        if (p.found) {
            EXPECT_EQ(p.move, static_cast<Move>(i));
            EXPECT_EQ(p.value, i % 1000);
        }
        tt_store(key(i), static_cast<Move>(i), 3, BOUND_EXACT, i % 1000);
        ASSERT_TRUE(probe(key(i)).found) << i;
    }
    // Replaced and freed while the next table is still being made resident.
    tt_free();
    tt_allocate(option_value_int("Hash"));
    tt_free();
    option_setup();
}

TEST_F(TTTest, ClearEmptiesEverything) {
    tt_new_search();
    tt_store(bucket_key(0), 1, 9, BOUND_EXACT, 0);
    EXPECT_EQ(tt_used(), 1);
    tt_clear();
    EXPECT_EQ(trans_table.date, 0);
    EXPECT_EQ(tt_used(), 0);
    EXPECT_FALSE(probe(bucket_key(0)).found);
}

// A clear costs one increment of the generation, never a pass over the table, yet no
// entry of an earlier generation is ever found: also not once the counter wraps.
TEST_F(TTTest, NoEntrySurvivesAnyNumberOfClears) {
    tt_new_search();
    tt_store(bucket_key(0), 7, 9, BOUND_EXACT, 11);
    tt_clear();
    EXPECT_FALSE(probe(bucket_key(0)).found);
    // Refill the same entry, then clear past the wrap of the 16-bit generation.
    tt_store(bucket_key(0), 7, 9, BOUND_EXACT, 11);
    tt_store(bucket_key(1), 8, 3, BOUND_LOWER, 12);
    for (int i = 0; i < (1 << 16) + 3; ++i) {
        tt_clear();
        ASSERT_FALSE(probe(bucket_key(0)).found) << "after " << i + 1 << " clears";
        ASSERT_FALSE(probe(bucket_key(1)).found) << "after " << i + 1 << " clears";
    }
    // An entry of an old generation is taken as empty: a new store finds room in it.
    tt_store(bucket_key(2), 9, 5, BOUND_UPPER, 13);
    const Probe p = probe(bucket_key(2));
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.move, 9);
    EXPECT_EQ(p.value, 13);
}

TEST_F(TTTest, StorePvPutsEachMoveAtItsPosition) {
    Board b;
    board_from_fen(b, START_FEN);
    const std::uint64_t root = b.key;
    const Move line[] = {3222, 11333, 0};  // h2e2 h9g7
    tt_store_pv(line, b);
    EXPECT_EQ(b.key, root);
    EXPECT_EQ(b.history_size, 0);
    Probe p = probe(root);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.move, 3222);
    EXPECT_EQ(p.depth, TT_DEPTH_MOVE_ONLY);
    EXPECT_EQ(p.bound, BOUND_NONE);
    Board after;
    board_from_fen(after, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 0 1");
    p = probe(after.key);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.move, 11333);
    // The position after the whole line gets nothing.
    board_from_fen(after, "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 0 1");
    EXPECT_FALSE(probe(after.key).found);
    // A real result for the root replaces the move-only entry.
    tt_store(root, 6698, 1, BOUND_EXACT, 12);
    p = probe(root);
    EXPECT_EQ(p.move, 6698);
    EXPECT_EQ(p.depth, 1);
    EXPECT_EQ(p.bound, BOUND_EXACT);
    EXPECT_EQ(p.value, 12);
    // A deeper entry keeps its own move against a variation.
    tt_store_pv(line, b);
    EXPECT_EQ(probe(root).move, 6698);
}

TEST_F(TTTest, FillReport) {
    int out[2];
    ASSERT_TRUE(test_io::open(out, 1 << 16));
    channel_open_fds(STDIN_FILENO, out[1]);
    ucci_report_fill();
    for (int i = 0; i < 1000; ++i) tt_store(std::uint64_t(i) * 4, 1, 1, BOUND_EXACT, 0);
    tt_new_search();
    // 1000 stores into entries of the last date: 1000 / 262147 of the table.
    for (int i = 0; i < 1000; ++i) tt_store(std::uint64_t(i) * 4 + (std::uint64_t{1} << 40), 1, 1, BOUND_EXACT, 0);
    ucci_report_fill();
    tt_free();
    ucci_report_fill();
    const std::string written = test_io::read_waiting(out[0]);
    test_io::close(out[0]);
    test_io::close(out[1]);
    ASSERT_GT(written.size(), 0u);
    EXPECT_EQ(written, "info hashfull 0\r\ninfo hashfull 4\r\ninfo hashfull 0\r\n");
}

// Threads that make one entry current at the same moment both count it: however far
// the count runs past the table's size, the table is reported full, never more.
TEST_F(TTTest, FillNeverPassesFull) {
    tt_new_search();
    trans_table.used[0].count.store(static_cast<std::int64_t>(trans_table.size) + 600, std::memory_order_relaxed);
    EXPECT_EQ(tt_fill_permille(), 1000.0);
    trans_table.used[0].count.store(static_cast<std::int64_t>(trans_table.size) / 2, std::memory_order_relaxed);
    EXPECT_NEAR(tt_fill_permille(), 500.0, 0.01);
}

TEST_F(TTTest, TornEntryIsAMiss) {
    const std::uint64_t k = bucket_key(0);
    tt_store(k, 3222, 5, BOUND_EXACT, 40);
    TransEntry& e = trans_table.entries[k & trans_table.mask];
    // Another thread's data word next to this key's check word.
    e.data ^= std::uint64_t{11333 ^ 3222};
    EXPECT_FALSE(probe(k).found);
}

// Threads storing and probing keys of a few overlapping buckets: every hit
// must be a move and a value that were stored together. (Threads* tests also
// run under ThreadSanitizer.)
using ThreadsTT = TTTest;
TEST_F(ThreadsTT, ConcurrentStoresNeverMixEntries) {
    constexpr int KEYS = 24;
    std::uint64_t keys[KEYS];
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < KEYS; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        keys[i] = (x & ~trans_table.mask) | (0x100u + static_cast<unsigned>(i % 3));
    }
    auto value_of = [](Move m) { return static_cast<int>(m) * 3 - 1000; };
    std::atomic<bool> mixed{false};
    auto work = [&](int seed) {
        std::uint32_t r = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
        for (int n = 0; n < 200000; ++n) {
            r = r * 1664525u + 1013904223u;
            const std::uint64_t key = keys[(r >> 8) % KEYS];
            if (r & 1) {
                const Move m = static_cast<Move>(1 + (r >> 12) % 4000);
                tt_store(key, m, static_cast<int>((r >> 16) % 20), BOUND_EXACT, value_of(m));
            } else {
                const Probe p = probe(key);
                if (p.found && (p.move == 0 || p.value != value_of(p.move))) mixed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(mixed.load());
}

}  // namespace
