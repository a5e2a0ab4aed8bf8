// The positions some thread is searching right now. A helper thread defers a move
// whose position another thread is already in and comes back to it after its other
// moves, so that the threads spread over the tree instead of searching one subtree
// side by side. Written and cleared without locks; small enough to stay in cache.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Slots, a power of two: one position (its key) each; a key whose slot is taken is not marked.
constexpr int BUSY_SLOTS = 1 << 12;
// Only subtrees at least this deep (in 1/64 plies) are marked and deferred: below that
// searching one twice costs less than the marks.
constexpr int BUSY_DEPTH = 4 * 64;

extern std::array<std::atomic<std::uint64_t>, BUSY_SLOTS> busy_keys;

inline std::atomic<std::uint64_t>& busy_slot(std::uint64_t key) {
    return busy_keys[static_cast<std::size_t>(key >> 52) & (BUSY_SLOTS - 1)];
}

// Whether some thread has marked the position of this key.
inline bool busy_marked(std::uint64_t key) { return busy_slot(key).load(std::memory_order_relaxed) == key; }

// Marks the position of key for the life of the record, when its slot is free.
struct BusyMark {
    std::atomic<std::uint64_t>* slot = nullptr;  // the slot this record took; none: not its mark
    BusyMark(bool wanted, std::uint64_t key) {
        if (!wanted) return;
        std::uint64_t empty = 0;
        std::atomic<std::uint64_t>& s = busy_slot(key);
        // Read first: a taken slot is left alone without a write to its cache line.
        if (s.load(std::memory_order_relaxed) == 0 &&
            s.compare_exchange_strong(empty, key, std::memory_order_relaxed))
            slot = &s;
    }
    ~BusyMark() {
        if (slot != nullptr) slot->store(0, std::memory_order_relaxed);
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
};

// Forgets every mark; for tests that mark positions by hand. A search leaves none:
// each mark goes with the record that made it.
void busy_clear();
