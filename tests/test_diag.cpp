// Clock, text helpers and the two ways out on error: a fatal message, and
// memory that cannot be had.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/diag.h"

namespace {

TEST(Diag, TimerReadsZeroUntilStartedAndNeverGoesBack) {
    Timer t;
    timer_clear(t);
    EXPECT_EQ(timer_wall_seconds(t), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(timer_wall_seconds(t), 0.0);  // a cleared timer does not run
    timer_start(t);
    double last = timer_wall_seconds(t);
    EXPECT_GE(last, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 1000; ++i) {
        const double now = timer_wall_seconds(t);
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_GE(last, 0.019);  // the 20 ms slept, less rounding
}

TEST(Diag, TextEqualIgnoresTheCaseOfAsciiLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Hash", "HASH", true},        {"Eval Cache Size", "eval cache size", true},
        {"", "", true},                {"Hash", "Hash ", false},
        {"Hash ", "Hash", false},      {"Hash", "", false},
        {"Hash", "Hasi", false},       {"1", "1", true},
        {"\xC4", "\xE4", false},       // bytes outside ASCII compare as they are
        {"[", "{", false},             // neighbours of the letters are no letters
    };
    for (const auto& c : cases) EXPECT_EQ(text_equal_icase(c.a, c.b), c.equal) << '"' << c.a << "\" \"" << c.b << '"';
}

TEST(Diag, TextReplaceOwnsAFreshCopy) {
    char source[] = "128";
    char* slot = nullptr;
    text_replace(&slot, source);  // an empty slot: nothing to release
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot, source);
    source[0] = '9';
    EXPECT_STREQ(slot, "128");
    text_replace(&slot, "Fail High");  // the old copy is released (the sanitizer build sees a leak otherwise)
    EXPECT_STREQ(slot, "Fail High");
    text_replace(&slot, "");
    EXPECT_STREQ(slot, "");
    my_release(slot);
}

TEST(Diag, FatalMessageEndsTheProcessWithCodeOne) {
    EXPECT_EXIT(fatal_message("board_from_fen(): bad FEN (pos=%d)\n", 7), ::testing::ExitedWithCode(1),
                "board_from_fen\\(\\): bad FEN \\(pos=7\\)");
}

TEST(Diag, MemoryThatCannotBeHadIsFatal) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator reports an impossible size itself";
#else
    volatile std::size_t impossible = SIZE_MAX;
    const std::string message = std::string("my_malloc\\(\\): malloc\\(\\): ") + std::strerror(ENOMEM);
    EXPECT_EXIT(my_malloc(impossible), ::testing::ExitedWithCode(1), message);
#endif
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator answers a size it cannot give with null, as the system's
// does, instead of ending the process with its own report: the engine's own way out on
// such a failure is then tested in that build too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
