// The transposition table shared by all search threads without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "board/board.h"

enum TTBound : int { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

// Depth of an entry that carries only a move (stored by tt_store_pv).
constexpr int TT_DEPTH_MOVE_ONLY = -127;

// One entry in two 64-bit words: `data` packs move, depth, date, bound and
// value; `check` is the key XOR `data`. A probe accepts an entry only when
// check XOR data gives its key back, so an entry half-written by another
// thread reads as a miss, never as a move and value that do not belong together.
// While threads search, both words are read and written only as relaxed atomics
// (std::atomic_ref); between searches the table is cleared as plain memory.
struct TransEntry {
    std::uint64_t check;
    std::uint64_t data;
};

struct TransTable {
    TransEntry* entries;   // none before tt_allocate
    std::uint32_t size;    // bucket starts + 3, so the last bucket of 4 fits
    std::uint32_t mask;    // bucket starts - 1 (a power of two minus one)
    int date;              // current search generation, 0..15
    std::array<int, 16> age;  // per stored date: generations since, 0..15
    std::atomic<int> used;    // stores into entries of an older date since the last clear
};

extern TransTable trans_table;

// Number of bucket starts for a "Hash" value in megabytes: one entry per 16
// bytes of the largest power of two that fits. Values below 4 mean 16 and
// values above 1024 mean 1024, so the count always fits the 32-bit mask.
std::uint32_t tt_bucket_starts(int megabytes);

void tt_init();
// Sizes the table from "Hash" and gives it cleared storage whose pages are not
// yet touched.
void tt_allocate();
// While the engine is idle: makes the next stretch of a newly allocated table
// resident, so the first search does not pay for it. True while more remains.
// Never runs once a search has begun (tt_clear and tt_new_search end it).
bool tt_warm_step();
void tt_free();
void tt_clear();
void tt_new_search();
// Starts loading the bucket of key, so that a probe or store soon after finds it in cache.
inline void tt_prefetch(std::uint64_t key) {
    if (trans_table.entries == nullptr) return;
    const TransEntry* bucket = trans_table.entries + (static_cast<std::uint32_t>(key) & trans_table.mask);
    __builtin_prefetch(bucket);
    __builtin_prefetch(bucket + 3);  // a bucket of four may reach into the next cache line
}
bool tt_probe(std::uint64_t key, Move& move, int& depth, int& bound, int& value);
void tt_store(std::uint64_t key, Move move, int depth, int bound, int value);
void tt_store_pv(const Move* pv, const Board& b);
void tt_report_fill();
