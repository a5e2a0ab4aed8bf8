// Clock, allocation that cannot fail quietly, fatal exit and small text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

// Seconds on a monotonic millisecond clock.
double wall_clock();

struct Timer {
    bool running;
    double start_wall;
    double accumulated;
};
void timer_clear(Timer& t);
void timer_start(Timer& t);
double timer_wall_seconds(const Timer& t);

void* my_malloc(std::size_t size);
void my_release(void* block);
// Asks the kernel to back the whole 2 MiB pages inside the block with huge pages, for a large
// table read at random. Only a hint: call it before the pages are first written; without it
// the table works the same, only slower.
void memory_advise_huge_pages(void* block, std::size_t bytes);
// What /proc/meminfo calls MemAvailable, in bytes: the memory that can still be had
// without swapping; -1 where the system does not say.
std::int64_t memory_available_bytes();
void text_replace(char** slot, const char* text);
bool text_equal_icase(const char* a, const char* b);
[[noreturn]] void fatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
