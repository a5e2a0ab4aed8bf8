// Clock, allocation that cannot fail quietly, fatal exit and small text helpers,
// the same on every system (what differs is in platform/platform.h).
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
void text_replace(char** slot, const char* text);
bool text_equal_icase(const char* a, const char* b);
[[noreturn]] void fatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
