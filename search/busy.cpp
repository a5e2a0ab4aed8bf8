// The table of the positions being searched, shared by every search thread.
#include "search/busy.h"

std::array<std::atomic<std::uint64_t>, BUSY_SLOTS> busy_keys{};

void busy_clear() {
    for (std::atomic<std::uint64_t>& k : busy_keys) k.store(0, std::memory_order_relaxed);
}
