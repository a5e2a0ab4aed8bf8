/*
 * Turns the platform's millisecond clock into timer readings and copies and compares text. A
 * failed allocation never returns to the caller: it passes through fatal_message to platform_exit.
 * Text slots own blocks from my_malloc.
 */
#include "platform/diag.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

double wall_clock() { return static_cast<double>(platform_clock_ms()) / 1000.0; }

void timer_clear(Timer& t) { t = Timer{false, 0.0, 0.0}; }

void timer_start(Timer& t) {
    t.running = true;
    t.start_wall = wall_clock();
}

double timer_wall_seconds(const Timer& t) {
    double s = t.accumulated;
    // A running timer adds its open span: 2.0 accumulated, started at 10.0, read at 12.5, gives
    // 4.5.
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

void text_replace(char** slot, const char* text) {
    // The old block goes first, so text must not point into it.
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
    // Equal only if both ended together: "Go" against "gob" stops at 0 and 'b', so false.
    return *a == *b;
}

void fatal_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    platform_exit(1);
}
