// The transposition table shared by all search threads without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "board/board.h"

enum TTBound : int { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

// Depth of an entry that carries only a move (stored by tt_store_pv).
constexpr int TT_DEPTH_MOVE_ONLY = -127;

// One entry in two 64-bit words: `data` packs move, depth, date, bound, value
// and the clear generation; `check` is the key XOR `data`. A probe accepts an entry only when
// check XOR data gives its key back, so an entry half-written by another
// thread reads as a miss, never as a move and value that do not belong together.
// An entry of an older clear generation reads as empty, so clearing the table is
// one increment, however large the table. While threads search, both words are
// read and written only as relaxed atomics (std::atomic_ref).
// Both words 8-aligned also where the ABI aligns a 64-bit integer to 4 only
// (32-bit x86 Linux), as a whole-word atomic access needs them.
struct TransEntry {
    alignas(8) std::uint64_t check;
    alignas(8) std::uint64_t data;
};

// Stores into entries of an older date since the last clear, counted by each thread on
// a cache line of its own: one counter written by every store of every thread would be
// the line all threads fight over. Threads share a stripe only beyond TT_COUNT_STRIPES.
constexpr int TT_COUNT_STRIPES = 64;
struct alignas(64) TTCountStripe {
    std::atomic<std::int64_t> count;
};

struct TransTable {
    TransEntry* entries;   // none before tt_allocate
    std::uint64_t size;    // bucket starts + 3, so the last bucket of 4 fits
    std::uint64_t mask;    // bucket starts - 1 (a power of two minus one)
    int date;              // current search generation, 0..15
    std::array<int, 16> age;  // per stored date: generations since, 0..15
    std::array<TTCountStripe, TT_COUNT_STRIPES> used;  // summed by tt_used()
    std::uint32_t generation;  // clears since the storage was last zeroed, 1..65535; older entries are empty
};

extern TransTable trans_table;

// A 64-bit build addresses any table the machine holds; a 32-bit one has at most
// 2 GiB for everything, code and the other tables included.
constexpr bool TT_WIDE_ADDRESSES = sizeof(void*) >= 8;
// The largest "Hash", in megabytes. On a 32-bit build a larger one is refused
// like a table the memory lacks; on a 64-bit one it means this size.
constexpr int TT_HASH_MAX_MB = TT_WIDE_ADDRESSES ? 65536 : 1024;

// Number of bucket starts for a "Hash" value in megabytes: one entry per 16
// bytes of the largest power of two that fits. Values below 4 mean 16 and
// values above TT_HASH_MAX_MB mean TT_HASH_MAX_MB.
std::uint64_t tt_bucket_starts(int megabytes);
// The table's size in megabytes as "Hash" counts them (0 without a table).
std::uint64_t tt_megabytes();

void tt_init();
// Sizes the table for "Hash" in megabytes and gives it cleared storage; a thread of
// its own then makes the pages resident while the engine answers and searches. When
// the machine has not the memory for it (the storage cannot be had, or it exceeds the
// memory still available plus the old table's), or a 32-bit build cannot address it,
// returns false and keeps the old table as it was; with no old table that ends the
// process, as any failed allocation.
bool tt_allocate(int megabytes);
// The same with the memory still available given in bytes (-1: unknown, no bound)
// instead of read from the system, so that the refusal can be shown on any machine.
bool tt_allocate(int megabytes, std::int64_t available_bytes);
// Waits until every page of the table is resident (tools that time searches, tests).
void tt_wait_resident();
void tt_free();
// Empties every entry at once: a new clear generation; the storage is zeroed
// only when the generation counter wraps, once in 65,535 clears.
void tt_clear();
void tt_new_search();
// Starts loading the bucket of key, so that a probe or store soon after finds it in cache.
inline void tt_prefetch(std::uint64_t key) {
    if (trans_table.entries == nullptr) return;
    const TransEntry* bucket = trans_table.entries + (key & trans_table.mask);
    __builtin_prefetch(bucket);
    __builtin_prefetch(bucket + 3);  // a bucket of four may reach into the next cache line
}
bool tt_probe(std::uint64_t key, Move& move, int& depth, int& bound, int& value);
void tt_store(std::uint64_t key, Move move, int depth, int bound, int value);
void tt_store_pv(const Move* pv, const Board& b);
// Stores into entries of older dates since the last clear.
std::int64_t tt_used();
// The same per mille of the entries.
double tt_fill_permille();
