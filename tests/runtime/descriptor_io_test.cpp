#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/descriptor_io.h"
#include "tests/runtime/non_regular_files.h"

namespace zorvik::runtime {
namespace {

using testing::Pipe;

void MakeNonBlocking(int fd) {
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

// A pipe somebody made non-blocking fills up long before 1 MiB: the loop waits for the reader
// instead of failing with EAGAIN, and every byte arrives once, in order.
TEST(DescriptorIo, WriteAllWaitsOnAFullNonBlockingPipe) {
    Pipe pipe;
    MakeNonBlocking(pipe.WriteEnd());
    std::string sent(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(pipe.ReadEnd(), chunk, sizeof chunk)) > 0) received.append(chunk, n);
    });
    EXPECT_EQ(WriteAll(pipe.WriteEnd(), sent.data(), sent.size()), 0);
    pipe.CloseWriteEnd();
    reader.join();
    EXPECT_TRUE(received == sent);
}

TEST(DescriptorIo, WriteAllGivesTheErrnoOfTheFailure) {
    Pipe pipe;
    pipe.CloseReadEnd();
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    EXPECT_EQ(WriteAll(pipe.WriteEnd(), "x", 1), EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(WriteAll(-1, "x", 1), EBADF);
}

// A refill keeps the unread bytes, moved to the front, and reads behind them; an empty
// non-blocking pipe is waited for; the end of the file is a refill that brings nothing.
TEST(DescriptorIo, RefillKeepsUnreadBytesAndWaitsForMore) {
    Pipe pipe;
    MakeNonBlocking(pipe.ReadEnd());
    std::vector<char> buffer(8);
    std::memcpy(buffer.data(), "abcdefgh", 8);
    std::size_t begin = 5;
    std::size_t end = 8;
    std::size_t got = 99;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(pipe.WriteEnd(), "12345678", 8), 8);
        pipe.CloseWriteEnd();
    });
    EXPECT_EQ(Refill(pipe.ReadEnd(), buffer, begin, end, got), 0);
    writer.join();
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(begin, 0u);
    EXPECT_EQ(std::string(buffer.data(), end), "fgh12345");

    begin = 8;
    EXPECT_EQ(Refill(pipe.ReadEnd(), buffer, begin, end, got), 0);
    EXPECT_EQ(std::string(buffer.data(), end), "678");
    begin = 3;
    EXPECT_EQ(Refill(pipe.ReadEnd(), buffer, begin, end, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(end, 0u);
}

}  // namespace
}  // namespace zorvik::runtime
