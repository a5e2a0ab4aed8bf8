// The line channel fed through pipes: line ends, pieces, over-long lines,
// polling with nothing waiting, and the CR LF replies.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/channel.h"

namespace {

// A call that must return at once but blocks fails the test within seconds, instead of
// holding it until the test runner's own limit.
struct BlockGuard {
    BlockGuard() {
        ::signal(SIGALRM, on_alarm);
        ::alarm(5);
    }
    ~BlockGuard() { ::alarm(0); }
    static void on_alarm(int) {
        static const char text[] = "a channel call blocked for 5 s\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(1);
    }
};

class ChannelTest : public ::testing::Test {
protected:
    const BlockGuard guard;  // the channel polls; only channel_wait_input may wait, and only for input there
    int in[2] = {-1, -1};   // the test writes in[1]; the channel reads in[0]
    int out[2] = {-1, -1};  // the channel writes out[1]; the test reads out[0]
    char line[LINE_SIZE];

    void SetUp() override {
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        // A big enough output pipe for every reply the tests write.
        ::fcntl(out[1], F_SETPIPE_SZ, 1 << 16);
        channel_open_fds(in[0], out[1]);
    }
    void TearDown() override {
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0) ::close(fd);
    }
    void feed(const std::string& bytes) {
        ASSERT_EQ(::write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string read_line() { return channel_read_line(line) ? std::string(line) : std::string("<none>"); }
    std::string written() {
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        std::string s;
        char buf[8192];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
};

TEST_F(ChannelTest, LineEndsAndSeveralLinesInOneRead) {
    feed("isready\r\nucci\nposition fen 9\r\r\n\n");
    EXPECT_EQ(read_line(), "isready");
    EXPECT_EQ(read_line(), "ucci");
    EXPECT_EQ(read_line(), "position fen 9");
    EXPECT_EQ(read_line(), "");
    EXPECT_EQ(read_line(), "<none>");
}

TEST_F(ChannelTest, CarriageReturnEndsTheLine) {
    feed("stop\rgarbage\n");
    EXPECT_EQ(read_line(), "stop");
}

TEST_F(ChannelTest, LineInTwoPiecesArrivesWhole) {
    feed("setoption name Hash");
    EXPECT_EQ(read_line(), "<none>");
    EXPECT_EQ(read_line(), "<none>");
    feed(" value 64\r\nisre");
    EXPECT_EQ(read_line(), "setoption name Hash value 64");
    EXPECT_EQ(read_line(), "<none>");
    feed("ady\n");
    EXPECT_EQ(read_line(), "isready");
}

TEST_F(ChannelTest, OverLongLineIsCutIntoPieces) {
    feed(std::string(5000, 'a') + "\nquit\n");
    EXPECT_EQ(read_line(), std::string(LINE_SIZE - 1, 'a'));
    EXPECT_EQ(read_line(), std::string(5000 - (LINE_SIZE - 1), 'a'));
    EXPECT_EQ(read_line(), "quit");
}

TEST_F(ChannelTest, NothingWaitingReturnsFalseAtOnce) {
    // The channel must poll: a read that waited for a line would block here.
    EXPECT_EQ(read_line(), "<none>");
    feed("partial");
    EXPECT_EQ(read_line(), "<none>");
    EXPECT_FALSE(channel_input_ended());
    // At the end of input the last line needs no line feed; after it, nothing more.
    ::close(in[1]);
    in[1] = -1;
    EXPECT_EQ(read_line(), "partial");
    EXPECT_TRUE(channel_input_ended());
    EXPECT_EQ(read_line(), "<none>");
}

TEST_F(ChannelTest, EndOfInputComesAfterEveryLine) {
    feed("isready\nucci\n");
    ::close(in[1]);
    in[1] = -1;
    EXPECT_EQ(read_line(), "isready");
    EXPECT_FALSE(channel_input_ended());
    EXPECT_EQ(read_line(), "ucci");
    EXPECT_EQ(read_line(), "<none>");
    EXPECT_TRUE(channel_input_ended());
}

// Each of these would block if the wait were wrong.
TEST_F(ChannelTest, WaitReturnsWhenALineIsThere) {
    feed("isready\nucci\n");
    channel_wait_input();
    EXPECT_EQ(read_line(), "isready");
    channel_wait_input();  // the second line is already buffered
    EXPECT_EQ(read_line(), "ucci");
    feed("quit\n");
    channel_wait_input();
    EXPECT_EQ(read_line(), "quit");
    // After the end of input there is nothing to wait for.
    ::close(in[1]);
    in[1] = -1;
    EXPECT_EQ(read_line(), "<none>");
    channel_wait_input();
    channel_wait_input();
    EXPECT_EQ(read_line(), "<none>");
}

// An input that cannot be read (standard input closed at start, or open for
// writing only) is "ready" at every poll: it counts as ended, so that the
// engine ends instead of spinning the processor on it.
TEST_F(ChannelTest, BrokenInputCountsAsEnded) {
    const int closed = ::fcntl(in[0], F_DUPFD, 900);
    ASSERT_GE(closed, 900);
    ::close(closed);
    const int write_only = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(write_only, 0);
    for (int input : {closed, write_only}) {
        channel_open_fds(input, out[1]);
        EXPECT_FALSE(channel_input_ended()) << input;
        EXPECT_EQ(read_line(), "<none>") << input;
        EXPECT_TRUE(channel_input_ended()) << input;
        channel_wait_input();  // returns at once
    }
    ::close(write_only);
}

TEST_F(ChannelTest, RepliesEndWithCrLf) {
    channel_write_line("readyok");
    send_formatted("info hashfull %.0f", 12.4);
    channel_write_line("");
    EXPECT_EQ(written(), "readyok\r\ninfo hashfull 12\r\n\r\n");
}

TEST_F(ChannelTest, OverLongReplyIsCutToFit) {
    const std::string text(5000, 'x');
    channel_write_line(text.c_str());
    send_formatted("%s", text.c_str());
    const std::string expected = std::string(LINE_SIZE - 2, 'x') + "\r\n";
    EXPECT_EQ(written(), expected + expected);
}

}  // namespace
