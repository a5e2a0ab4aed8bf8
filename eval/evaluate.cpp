#include "eval/evaluate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "eval/material.h"
#include "eval/pst.h"
#include "eval/terms.h"
#include "platform/diag.h"
#include "platform/platform.h"

namespace {

// ---- Evaluation cache ----
//
// One entry is one 64-bit word, so that threads sharing the table without a lock can
// never read an entry half-written by another: bits 32..63 hold the check (the high half
// of the key), bits 16..31 the score, bits 8..15 and 0..7 White's and Black's threat
// values (this evaluation always stores 0 there).
struct EvalCacheEntry {
    std::uint32_t check;
    int score;
    int threat[2];
};

constexpr int CACHE_UNIT = 65536;  // entries per unit of "Eval Cache Size"
constexpr int CACHE_SIZE_MIN = 1;
constexpr int CACHE_SIZE_MAX = 128;

std::atomic<std::uint64_t>* cache_entries = nullptr;
int cache_count = 0;  // a power of two, or 0 while the cache is off

std::uint64_t cache_pack(const EvalCacheEntry& e) {
    return std::uint64_t{e.check} << 32 | std::uint64_t{static_cast<std::uint16_t>(e.score)} << 16 |
           std::uint64_t{static_cast<std::uint8_t>(e.threat[0])} << 8 | static_cast<std::uint8_t>(e.threat[1]);
}

EvalCacheEntry cache_unpack(std::uint64_t word) {
    return EvalCacheEntry{static_cast<std::uint32_t>(word >> 32), static_cast<std::int16_t>(word >> 16),
                          {static_cast<std::int8_t>(word >> 8), static_cast<std::int8_t>(word)}};
}

std::atomic<std::uint64_t>& cache_slot(std::uint64_t key) {
    return cache_entries[static_cast<std::uint32_t>(key) & static_cast<std::uint32_t>(cache_count - 1)];
}

bool cache_probe(const Board& b, EvalInfo& info) {
    if (cache_count == 0) return false;
    const EvalCacheEntry e = cache_unpack(cache_slot(b.key).load(std::memory_order_relaxed));
    if (e.check != static_cast<std::uint32_t>(b.key >> 32)) return false;
    info.score = e.score;
    info.threat[0] = e.threat[0];
    info.threat[1] = e.threat[1];
    return true;
}

void cache_store(const Board& b, const EvalInfo& info) {
    if (cache_count == 0) return;
    const EvalCacheEntry e{static_cast<std::uint32_t>(b.key >> 32), info.score, {info.threat[0], info.threat[1]}};
    cache_slot(b.key).store(cache_pack(e), std::memory_order_relaxed);
}

// ---- Lazy evaluation ----
bool lazy_eval = true;
int lazy_margin = 200;

// Both sides keep four or more non-pawn pieces, the king included.
bool lazy_allowed(const Board& b) { return b.piece_list_size[WHITE] > 3 && b.piece_list_size[BLACK] > 3; }

// The full sum from White's point of view.
int white_sum(const MaterialEntry& e, const Board& b) {
    return e.value + b.pst_score + eval_king_threats(b) + eval_rook_mobility(b) + eval_knights(b) +
           eval_king_file(b) + king_rank_screens(b) + eval_rook_pairs(b) + eval_palace_pawns(b) +
           palace_knights(b) + king_exits(b);
}

int for_side_to_move(const Board& b, int white_score) { return b.side == BLACK ? -white_score : white_score; }

int finish(const MaterialEntry& e, const Board& b, EvalInfo& info) {
    info.threat[0] = 0;
    info.threat[1] = 0;
    info.score = for_side_to_move(b, white_sum(e, b));
    cache_store(b, info);
    return info.score;
}

}  // namespace

int eval_full(const MaterialEntry& entry, const Board& b) { return for_side_to_move(b, white_sum(entry, b)); }

int eval_drawish(const MaterialEntry& entry, const Board& b) {
    return for_side_to_move(b, (entry.value + b.pst_score) >> 2);
}

void eval_cache_prefetch(std::uint64_t key) {
    if (cache_count != 0) __builtin_prefetch(&cache_slot(key));
}

void eval_prepare(Board& b) {
    pst_adjust(b);
    b.pst_score = board_pst_sum(b);
}

int evaluate(const Board& b, EvalInfo& info) {
    if (cache_probe(b, info)) return info.score;
    const MaterialEntry& e = material_table[material_index(b)];
    if (e.recogniser != 0) {
        info.threat[0] = 0;
        info.threat[1] = 0;
        info.score = recogniser_rows[e.recogniser].function(e, b);
        return info.score;
    }
    return finish(e, b, info);
}

int evaluate_lazy(const Board& b, int alpha, int beta) {
    EvalInfo info;
    if (cache_probe(b, info)) return info.score;
    const MaterialEntry& e = material_table[material_index(b)];
    if (e.recogniser != 0) return recogniser_rows[e.recogniser].function(e, b);
    if (lazy_eval && lazy_allowed(b)) {
        const int lazy = for_side_to_move(b, e.value + b.pst_score);
        if (lazy - lazy_margin >= beta || lazy + lazy_margin <= alpha) return lazy;
    }
    return finish(e, b, info);
}

void eval_cache_configure(bool enabled, int size) {
    if (!enabled) {
        eval_cache_release();
        return;
    }
    const int target = std::clamp(size, CACHE_SIZE_MIN, CACHE_SIZE_MAX) * CACHE_UNIT;
    int doubled = 2 * CACHE_UNIT;
    while (doubled <= target) doubled *= 2;
    const int count = doubled / 2;
    if (count == cache_count) return;
    eval_cache_release();
    // Without the memory the engine runs without a cache.
    void* block = std::malloc(sizeof(std::atomic<std::uint64_t>) * count);
    if (block == nullptr) return;
    // Every evaluation reads one entry at random.
    platform_advise_large_pages(block, sizeof(std::atomic<std::uint64_t>) * count);
    // Value-initialised atomics start at 0: an empty table.
    cache_entries = static_cast<std::atomic<std::uint64_t>*>(block);
    std::uninitialized_value_construct_n(cache_entries, count);
    cache_count = count;
}

void eval_cache_release() {
    // The atomics need no destruction.
    std::free(cache_entries);
    cache_entries = nullptr;
    cache_count = 0;
}

int eval_cache_entry_count() { return cache_count; }

void eval_lazy_configure(bool enabled, int margin) {
    lazy_eval = enabled;
    lazy_margin = margin;
}
