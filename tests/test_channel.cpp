// The line channel fed through pipes: line ends, pieces, over-long lines,
// polling with nothing waiting, and the CR LF replies.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/channel.h"
#include "tests/test_io.h"

namespace {

class ChannelTest : public ::testing::Test {
protected:
    // The channel polls; only channel_wait_input may wait, and only for input there.
    const test_io::BlockGuard guard{5, "a channel call blocked for 5 s\n"};
    int in[2] = {-1, -1};   // the test writes in[1]; the channel reads in[0]
    int out[2] = {-1, -1};  // the channel writes out[1]; the test reads out[0]
    char line[LONG_LINE_SIZE];

    void SetUp() override {
        // A big enough output pipe for every reply the tests write, and room in
        // the input for the longest lines the tests feed before anything is read.
        ASSERT_TRUE(test_io::open(in, 1 << 19));
        ASSERT_TRUE(test_io::open(out, 1 << 16));
        channel_open_fds(in[0], out[1]);
    }
    void TearDown() override {
        for (int fd : {in[0], in[1], out[0], out[1]}) test_io::close(fd);
    }
    void feed(const std::string& bytes) {
        ASSERT_TRUE(test_io::write_all(in[1], bytes));
    }
    std::string read_line() {
        switch (channel_read_line(line)) {
            case LineRead::LINE: return line;
            case LineRead::DROPPED: return "<dropped>";
            case LineRead::NONE: break;
        }
        return "<none>";
    }
    std::string written() { return test_io::read_waiting(out[0]); }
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

// In long-line mode (UCI) a line up to 65535 bytes before its line end comes
// whole; a longer one is dropped whole, once, however it arrives, and never
// turns into commands.
TEST_F(ChannelTest, LongLinesComeWholeOrNotAtAll) {
    const std::string longest(65535, 'a');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // fed one after the other, a read after each
        std::vector<std::string> lines;   // what the reads deliver, in order
    };
    const std::vector<Case> cases = {
        {"longest with LF", {longest + "\nisready\n"}, {longest, "isready"}},
        {"longest with CR LF", {longest + "\r\nisready\n"}, {longest, "isready"}},
        {"one byte more", {longest + "b\nisready\n"}, {"<dropped>", "isready"}},
        {"one byte more before CR", {longest + "b\r\nisready\n"}, {"<dropped>", "isready"}},
        {"three buffers long", {std::string(200000, 'c') + "\nisready\n"}, {"<dropped>", "isready"}},
        {"its end comes later", {std::string(70000, 'd'), std::string(30000, 'd') + " go\nstop\n"},
         {"<dropped>", "stop"}},
        {"a long position line", {"position startpos moves" + std::string(6000, ' ') + "h2e2\n"},
         {"position startpos moves" + std::string(6000, ' ') + "h2e2"}},
    };
    for (const Case& c : cases) {
        channel_open_fds(in[0], out[1]);
        channel_set_long_lines();
        std::vector<std::string> got;
        for (const std::string& piece : c.pieces) {
            feed(piece);
            // A read takes one buffer's worth, so a long piece needs several.
            for (int reads = 0; reads < 64; ++reads)
                if (const std::string l = read_line(); l != "<none>") got.push_back(l);
        }
        ASSERT_EQ(got.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == c.lines[i]) << c.name << ": line " << i << " has " << got[i].size() << " bytes";
    }
}

TEST_F(ChannelTest, NothingWaitingReturnsFalseAtOnce) {
    // The channel must poll: a read that waited for a line would block here.
    EXPECT_EQ(read_line(), "<none>");
    feed("partial");
    EXPECT_EQ(read_line(), "<none>");
    EXPECT_FALSE(channel_input_ended());
    // At the end of input the last line needs no line feed; after it, nothing more.
    test_io::close(in[1]);
    in[1] = -1;
    EXPECT_EQ(read_line(), "partial");
    EXPECT_TRUE(channel_input_ended());
    EXPECT_EQ(read_line(), "<none>");
}

TEST_F(ChannelTest, EndOfInputComesAfterEveryLine) {
    feed("isready\nucci\n");
    test_io::close(in[1]);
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
    test_io::close(in[1]);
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
    const int closed = test_io::closed_fd(in[0]);
    ASSERT_GE(closed, 900);
    const int write_only = test_io::write_only_fd();
    ASSERT_GE(write_only, 0);
    for (int input : {closed, write_only}) {
        channel_open_fds(input, out[1]);
        EXPECT_FALSE(channel_input_ended()) << input;
        EXPECT_EQ(read_line(), "<none>") << input;
        EXPECT_TRUE(channel_input_ended()) << input;
        channel_wait_input();  // returns at once
    }
    test_io::close(write_only);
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
