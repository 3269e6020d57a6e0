#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace zorvik::testing {

// Writes `bytes` into the FIFO at `path` from a thread of its own once a reader has opened it,
// then closes it; the object's end waits for the thread. Gives up after about ten seconds
// without a reader, so that a program that never opens the FIFO fails its test instead of
// hanging it.
class FifoFeeder {
  public:
    FifoFeeder(std::string path, std::string bytes)
        : thread_([path = std::move(path), bytes = std::move(bytes)] {
              int fd = -1;
              for (int i = 0; i < 1000 && fd < 0; ++i) {
                  // Without a reader, a non-blocking open fails (ENXIO) instead of waiting.
                  fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              if (fd < 0) return;
              ::fcntl(fd, F_SETFL, 0);
              // A reader that goes away early makes the write fail (EPIPE) instead of ending
              // the test.
              sigset_t pipeSignal;
              sigemptyset(&pipeSignal);
              sigaddset(&pipeSignal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
              for (std::size_t at = 0; at < bytes.size();) {
                  const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                  if (n <= 0) break;
                  at += static_cast<std::size_t>(n);
              }
              ::close(fd);
          }) {}
    ~FifoFeeder() { thread_.join(); }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

  private:
    std::thread thread_;
};

}  // namespace zorvik::testing
