#include "search/tt.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/diag.h"
#include "platform/platform.h"

TransTable trans_table;

namespace {

constexpr int BUCKET = 4;
constexpr int HASH_MIN_MB = 4;
constexpr int HASH_MAX_MB = TT_HASH_MAX_MB;
constexpr int PV_MAX = 64;

// Fields of an entry's data word. The depth is kept plus 128, so that the
// empty entry (key 0, move 0, depth -128, date 0, no bound) is all zero bits
// but for its generation in the top 16 bits.
struct EntryFields {
    Move move;
    int depth;
    int date;
    int bound;
    int value;
};

constexpr int GENERATION_SHIFT = 48;
constexpr std::uint32_t GENERATION_LIMIT = 1u << 16;

constexpr std::uint64_t pack(const EntryFields& f, std::uint32_t generation) {
    return std::uint64_t{generation} << GENERATION_SHIFT | std::uint64_t{f.move} |
           std::uint64_t(static_cast<std::uint8_t>(f.depth + 128)) << 16 |
           std::uint64_t(static_cast<std::uint8_t>(f.date << 4 | f.bound)) << 24 |
           std::uint64_t(static_cast<std::uint16_t>(f.value)) << 32;
}

constexpr EntryFields unpack(std::uint64_t d) {
    return EntryFields{static_cast<Move>(d & 0xFFFF),
                       static_cast<int>((d >> 16) & 0xFF) - 128,
                       static_cast<int>((d >> 28) & 0xF),
                       static_cast<int>((d >> 24) & 0x3),
                       static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(d >> 32)))};
}

static_assert(pack(EntryFields{0, -128, 0, 0, 0}, 0) == 0);
static_assert(unpack(pack(EntryFields{3222, -127, 15, 3, -30000}, 65535)).value == -30000);
static_assert(sizeof(TransEntry) == 16);
static_assert(std::atomic_ref<std::uint64_t>::required_alignment <= alignof(TransEntry));
// 64-bit words are loaded and stored whole on every target, 32-bit x86 included
// (cmpxchg8b, or an 8-byte FPU or SSE move): the table, the search's counters and
// limits and the evaluation cache need no lock there either.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<double>::is_always_lock_free);

// One entry as read at one moment: its key, and its fields.
struct EntryView {
    std::uint64_t key;
    EntryFields f;
};

// An entry of an older clear generation reads as the empty entry of a zeroed table.
EntryView entry_read(TransEntry& e) {
    const std::uint64_t data = std::atomic_ref<std::uint64_t>(e.data).load(std::memory_order_relaxed);
    const std::uint64_t check = std::atomic_ref<std::uint64_t>(e.check).load(std::memory_order_relaxed);
    if (data >> GENERATION_SHIFT != trans_table.generation) return EntryView{0, unpack(0)};
    return EntryView{check ^ data, unpack(data)};
}

void entry_write(TransEntry& e, std::uint64_t key, const EntryFields& f) {
    const std::uint64_t data = pack(f, trans_table.generation);
    std::atomic_ref<std::uint64_t>(e.data).store(data, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(e.check).store(key ^ data, std::memory_order_relaxed);
}

void used_reset() {
    for (TTCountStripe& s : trans_table.used) s.count.store(0, std::memory_order_relaxed);
}

// This thread's stripe of the count: threads take stripes in turn as they first store.
std::atomic<std::int64_t>& used_counter() {
    static std::atomic<int> next_stripe{0};
    thread_local const int stripe = next_stripe.fetch_add(1, std::memory_order_relaxed) % TT_COUNT_STRIPES;
    return trans_table.used[static_cast<std::size_t>(stripe)].count;
}

void ages_compute() {
    for (int d = 0; d < 16; ++d) trans_table.age[d] = (trans_table.date - d + 16) % 16;
}

TransEntry* bucket_of(std::uint64_t key) {
    return trans_table.entries + (key & trans_table.mask);
}

std::size_t storage_bytes() { return trans_table.size * sizeof(TransEntry); }

// Makes a new table's pages resident on a thread of its own, so that neither the
// command that allocated it nor the first searches wait for a gigabyte of page
// faults. It writes each page through an atomic add of 0, which changes no entry:
// searches may store and probe at the same time.
struct Populator {
    std::thread thread;
    std::atomic<bool> stop{false};
    // Entries below this index are resident. Until the thread has passed a bucket the
    // search leaves it alone: a first touch of a huge page can stall a search for
    // many milliseconds while the kernel finds and clears the memory.
    std::atomic<std::uint64_t> resident_entries{0};
    ~Populator() { stop_and_join(); }
    void stop_and_join() {
        if (!thread.joinable()) return;
        stop.store(true, std::memory_order_relaxed);
        thread.join();
    }
};
Populator populator;

void populate(TransEntry* entries, std::uint64_t count) {
    constexpr std::uint64_t PAGE_ENTRIES = 4096 / sizeof(TransEntry);
    constexpr std::uint64_t PUBLISH_ENTRIES = (std::uint64_t{2} << 20) / sizeof(TransEntry);
    auto* words = reinterpret_cast<std::uint64_t*>(entries);
    for (std::uint64_t i = 0; i < count; i += PAGE_ENTRIES) {
        if (populator.stop.load(std::memory_order_relaxed)) return;
        std::atomic_ref<std::uint64_t>(words[i * 2]).fetch_add(0, std::memory_order_relaxed);
        // Published once a huge page, so that probes do not share a line being written.
        if ((i + PAGE_ENTRIES) % PUBLISH_ENTRIES == 0)
            populator.resident_entries.store(i + PAGE_ENTRIES, std::memory_order_release);
    }
    populator.resident_entries.store(UINT64_MAX, std::memory_order_release);
}

// A bucket the search may use: its entries are resident.
bool bucket_resident(std::uint64_t key) {
    const std::uint64_t start = key & trans_table.mask;
    return start + BUCKET <= populator.resident_entries.load(std::memory_order_relaxed);
}


}  // namespace

std::uint64_t tt_bucket_starts(int megabytes) {
    std::uint64_t m = megabytes < HASH_MIN_MB ? 16 : megabytes > HASH_MAX_MB ? HASH_MAX_MB : megabytes;
    std::uint64_t bytes = m << 20;
    std::uint64_t p = 1;
    while (p * 2 <= bytes) p *= 2;
    return p / sizeof(TransEntry);
}

std::uint64_t tt_megabytes() {
    return trans_table.entries == nullptr ? 0 : (trans_table.mask + 1) * sizeof(TransEntry) >> 20;
}

void tt_init() {
    trans_table.entries = nullptr;
    trans_table.size = 0;
    trans_table.mask = 0;
    trans_table.date = 0;
    ages_compute();
    used_reset();
    trans_table.generation = 1;
}

bool tt_allocate(int megabytes) { return tt_allocate(megabytes, platform_memory_available()); }

bool tt_allocate(int megabytes, std::int64_t available) {
    const bool addressable = TT_WIDE_ADDRESSES || megabytes <= TT_HASH_MAX_MB;
    const std::uint64_t starts = tt_bucket_starts(megabytes);
    const std::uint64_t size = starts + BUCKET - 1;
    const std::uint64_t bytes = size * sizeof(TransEntry);
    // The populating thread makes every page resident: a table beyond the memory left
    // would not fail here but get the process killed later. The old table's resident
    // pages come back when it is released.
    const std::uint64_t old_resident =
        std::min(populator.resident_entries.load(std::memory_order_acquire), trans_table.size) * sizeof(TransEntry);
    // Zeroed storage (generation 0) is a cleared table at once, without touching
    // its pages: neither start-up nor "setoption" waits for them. On large pages where
    // granted: a probe lands anywhere, and small pages would make nearly every one miss
    // the TLB too. Got before the old table goes, so a failure leaves that one as it was.
    TransEntry* fresh = nullptr;
    if (addressable && (available < 0 || bytes <= static_cast<std::uint64_t>(available) + old_resident))
        fresh = static_cast<TransEntry*>(platform_table_alloc(static_cast<std::size_t>(bytes)));
    if (fresh == nullptr) {
        if (trans_table.entries != nullptr) return false;
        fatal_message("my_malloc(): malloc(): %s\n", std::strerror(ENOMEM));
    }
    populator.stop_and_join();
    platform_table_free(trans_table.entries);
    trans_table.entries = fresh;
    trans_table.size = size;
    trans_table.mask = starts - 1;
    trans_table.date = 0;
    ages_compute();
    used_reset();
    trans_table.generation = 1;
    populator.stop.store(false, std::memory_order_relaxed);
    populator.resident_entries.store(0, std::memory_order_relaxed);
    populator.thread = std::thread(populate, trans_table.entries, trans_table.size);
    return true;
}

void tt_wait_resident() {
    if (populator.thread.joinable()) populator.thread.join();
}

void tt_free() {
    populator.stop_and_join();
    platform_table_free(trans_table.entries);
    trans_table.entries = nullptr;
    trans_table.size = 0;
    trans_table.mask = 0;
}

void tt_clear() {
    trans_table.date = 0;
    ages_compute();
    used_reset();
    // Every "go" clears: a memset of a large table would keep the front end waiting
    // for a second, and pages not yet resident would all be faulted in at once.
    if (++trans_table.generation < GENERATION_LIMIT) return;
    // Wrapped: an entry left from 65,536 clears ago would read as current again.
    populator.stop_and_join();
    if (trans_table.entries != nullptr) std::memset(trans_table.entries, 0, storage_bytes());
    populator.resident_entries.store(UINT64_MAX, std::memory_order_relaxed);
    trans_table.generation = 1;
}

void tt_new_search() {
    trans_table.date = (trans_table.date + 1) % 16;
    ages_compute();
    used_reset();
}

bool tt_probe(std::uint64_t key, Move& move, int& depth, int& bound, int& value) {
    if (trans_table.entries == nullptr || !bucket_resident(key)) return false;
    TransEntry* bucket = bucket_of(key);
    for (int i = 0; i < BUCKET; ++i) {
        const EntryView e = entry_read(bucket[i]);
        if (e.key != key) continue;
        move = e.f.move;
        depth = e.f.depth;
        bound = e.f.bound;
        value = e.f.value;
        return true;
    }
    return false;
}

void tt_store(std::uint64_t key, Move move, int depth, int bound, int value) {
    if (trans_table.entries == nullptr || !bucket_resident(key)) return;
    TransEntry* bucket = bucket_of(key);
    const int date = trans_table.date;
    for (int i = 0; i < BUCKET; ++i) {
        EntryView e = entry_read(bucket[i]);
        if (e.key != key) continue;
        if (e.f.date != date) used_counter().fetch_add(1, std::memory_order_relaxed);
        if (depth >= e.f.depth) {
            if (move != 0) e.f.move = move;
            e.f = EntryFields{e.f.move, depth, date, bound, value};
        } else {
            // A deeper result stays; it only becomes current and gains a move if it had none.
            e.f.date = date;
            if (e.f.move == 0) e.f.move = move;
        }
        entry_write(bucket[i], key, e.f);
        return;
    }
    // Replace the oldest generation first, then the shallowest entry, then the weakest bound.
    int chosen = 0;
    int best_score = 0;
    for (int i = 0; i < BUCKET; ++i) {
        const EntryFields f = entry_read(bucket[i]).f;
        const int score = (trans_table.age[f.date] * 256 - f.depth) * 4 - f.bound;
        if (i == 0 || score > best_score) {
            chosen = i;
            best_score = score;
        }
    }
    if (entry_read(bucket[chosen]).f.date != date) used_counter().fetch_add(1, std::memory_order_relaxed);
    entry_write(bucket[chosen], key, EntryFields{move, depth, date, bound, value});
}

void tt_store_pv(const Move* pv, const Board& b) {
    // Walk the line forward on a copy, then store from the deepest position
    // back to the root, so that an entry of the line never hides a later one.
    Board line;
    board_clone(line, b);
    std::uint64_t keys[PV_MAX];
    int n = 0;
    for (; n < PV_MAX && pv[n] != 0; ++n) {
        keys[n] = line.key;
        UndoInfo undo;
        play_move(line, pv[n], undo);
    }
    while (n-- > 0) tt_store(keys[n], pv[n], TT_DEPTH_MOVE_ONLY, BOUND_NONE, -30000);
}

std::int64_t tt_used() {
    std::int64_t n = 0;
    for (const TTCountStripe& s : trans_table.used) n += s.count.load(std::memory_order_relaxed);
    return n;
}

// Two threads that make one entry current at the same moment both count it, so the
// count may pass the table's size; a table is never more than full.
double tt_fill_permille() {
    if (trans_table.size == 0) return 0.0;
    return std::min(static_cast<double>(tt_used()) * 1000.0 / static_cast<double>(trans_table.size), 1000.0);
}

