/*
 * Small services for the rest of the program: a stopwatch, memory that is either delivered or ends
 * the process, a huge-page hint, text helpers and the fatal exit. A failed my_malloc goes through
 * out_of_memory to fatal_message, which does not return, so callers need no null check.
 */
#include "shell/diag.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

double wall_clock() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<double>(ms) / 1000.0;
}

void timer_clear(Timer& t) { t = Timer{false, 0.0, 0.0}; }

void timer_start(Timer& t) {
    // Starting a running timer again loses the stretch since its last start; accumulated stays as
    // it is.
    t.running = true;
    t.start_wall = wall_clock();
}

double timer_wall_seconds(const Timer& t) {
    double s = t.accumulated;
    if (t.running) s += wall_clock() - t.start_wall;
    return s < 0 ? 0 : s;
}

[[noreturn]] static void out_of_memory() {
    fatal_message("my_malloc(): malloc(): %s\n", std::strerror(errno));
}

void* my_malloc(std::size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) out_of_memory();
    return p;
}

void my_release(void* block) { std::free(block); }

void memory_advise_huge_pages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    // Start rounds up and end rounds down to 2 MiB: a 6 MiB block at address 3 MiB gives 4 to 8
    // MiB. A small block may hold no whole page, and then end is not above start.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void text_replace(char** slot, const char* text) {
    // The old text is freed before the new one is copied, so `text` must not point into it.
    if (*slot != nullptr) my_release(*slot);
    const std::size_t n = std::strlen(text) + 1;
    *slot = static_cast<char*>(my_malloc(n));
    std::memcpy(*slot, text, n);
}

bool text_equal_icase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // Equal only if both texts ended together: "Hash" against "Hash2" compares 0 with '2'.
    return *a == *b;
}

void fatal_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    // _Exit runs no exit handlers or static destructors and need not flush streams, so both are
    // flushed by hand.
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(1);
}

std::int64_t memory_available_bytes() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return -1;
    char line[256];
    // Stays -1 when no line matches, which is then returned as unknown.
    long long kilobytes = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
    std::fclose(f);
    return kilobytes < 0 ? -1 : static_cast<std::int64_t>(kilobytes) * 1024;
}
