// The progress line on a pseudo-terminal: drawn over itself while work runs
// long, erased when it ends or before a fatal line, cut to the terminal's
// width; nothing at all on a pipe.
#include "workloads/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>

#include "args/samples.h"
#include "base/output.h"
#include "workloads/concurrent.h"

namespace wrenmill {
namespace {

using namespace std::chrono_literals;

constexpr char kErase[] = "\r\x1b[K";

// A pseudo-terminal: the line is drawn on `slave` and read back from `master`.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // What has been drawn so far, appended to `seen`.
  std::string& read(std::string& seen) {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, size_t(n));
    }
    return seen;
  }
  // Reads until `want` has been drawn, for at most 5 s.
  bool waitFor(std::string& seen, const std::string& want) {
    for (int i = 0; i < 500; ++i) {
      if (read(seen).find(want) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

SampleBuf samples(int64_t room, int pushed) {
  SampleBuf b;
  EXPECT_TRUE(b.reserve(room).ok());
  for (int i = 0; i < pushed; ++i) b.push(100);
  return b;
}

TEST(ProgressLine, DrawnOverItselfThenErasedWhenTheWorkloadEnds) {
  Pty t;
  ASSERT_GE(t.slave, 0);
  std::string seen;
  SampleBuf buf = samples(10, 3);
  {
    ProgressLine p(t.slave, {20ms, 2ms});
    ASSERT_TRUE(p.drawing());
    p.begin("seed", 10, buf);
    ASSERT_TRUE(t.waitFor(seen, "\rwrenmill: seed: 3 of 10 operations, 0 s\x1b[K")) << seen;
    for (int i = 0; i < 4; ++i) buf.push(100);
    ASSERT_TRUE(t.waitFor(seen, "\rwrenmill: seed: 7 of 10 operations, 0 s\x1b[K")) << seen;
    p.end();
    // Erased by the time end() returns, and not drawn again.
    t.read(seen);
    EXPECT_TRUE(seen.ends_with(kErase)) << seen;
    const size_t after = seen.size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.read(seen).size(), after);
    // Work of a planned time: the time so far against it.
    p.beginTimed("2 readers, 1 writer", 11s);
    ASSERT_TRUE(t.waitFor(seen, "\rwrenmill: 2 readers, 1 writer: 0 s of 11 s\x1b[K")) << seen;
  }
  // A line still shown when the run ends is erased too.
  EXPECT_TRUE(t.read(seen).ends_with(kErase)) << seen;
}

TEST(ProgressLine, ShortWorkIsNotShown) {
  Pty t;
  ASSERT_GE(t.slave, 0);
  SampleBuf buf = samples(10, 1);
  std::string seen;
  {
    ProgressLine p(t.slave, {1h, 1ms});
    p.begin("read", 10, buf);
    std::this_thread::sleep_for(50ms);
    p.end();
  }
  EXPECT_EQ(t.read(seen), "");
}

TEST(ProgressLine, CutToTheTerminalsWidth) {
  Pty t;
  ASSERT_GE(t.slave, 0);
  winsize ws{};
  ws.ws_col = 30;
  ws.ws_row = 24;
  ASSERT_EQ(::ioctl(t.slave, TIOCSWINSZ, &ws), 0);
  SampleBuf buf = samples(10, 3);
  std::string seen;
  ProgressLine p(t.slave, {0ms, 2ms});
  p.begin("seed", 10, buf);
  // 29 columns of text: the cursor never reaches the last one, so the
  // line never wraps.
  ASSERT_TRUE(t.waitFor(seen, "\rwrenmill: seed: 3 of 10 opera\x1b[K")) << seen;
  p.end();
}

TEST(ProgressLine, NothingOnAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  SampleBuf buf = samples(10, 3);
  {
    ProgressLine p(fds[1], {0ms, 1ms});
    EXPECT_FALSE(p.drawing());
    p.begin("seed", 10, buf);
    std::this_thread::sleep_for(30ms);
    p.end();
    p.beginTimed("1 reader", 1s);
    std::this_thread::sleep_for(10ms);
  }
  ::close(fds[1]);
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), 0);  // end of file: not a byte was written
  ::close(fds[0]);
}

TEST(ProgressLine, ErasedBeforeAFatalLine) {
  Pty t;
  ASSERT_GE(t.slave, 0);
  EXPECT_EXIT(
      {
        SampleBuf buf = samples(10, 2);
        ProgressLine p(t.slave, {0ms, 1ms});
        p.begin("write", 10, buf);
        std::this_thread::sleep_for(100ms);  // drawn every millisecond meanwhile
        fatal("disk full");
      },
      ::testing::ExitedWithCode(1), "^wrenmill: disk full\n$");
  std::string seen;
  t.read(seen);
  EXPECT_NE(seen.find("wrenmill: write: 2 of 10 operations"), std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with(kErase)) << seen;
}

// The timer's signal goes to the thread that made the line, never to
// another: a worker's sleep (or loop) is not cut short, and the process
// keeps one thread of its own making.
TEST(ProgressLine, NoOtherThreadIsInterrupted) {
  Pty t;
  ASSERT_GE(t.slave, 0);
  SampleBuf buf = samples(10, 2);
  ProgressLine p(t.slave, {0ms, 1ms});
  ASSERT_TRUE(p.drawing());
  p.begin("write", 10, buf);
  int interrupted = 0;
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) {
      timespec ts{0, 2'000'000};
      if (::nanosleep(&ts, nullptr) != 0 && errno == EINTR) ++interrupted;
    }
  });
  // This thread takes no signal meanwhile: one aimed at the process would
  // have to go to the other.
  sigset_t alarm, old;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm, &old);
  other.join();
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::string seen;
  ASSERT_TRUE(t.waitFor(seen, "wrenmill: write: 2 of 10 operations")) << seen;
  p.end();
  EXPECT_EQ(interrupted, 0);
}

TEST(FormatCount, ThousandsSeparated) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {45678, "45,678"},
      {1000000, "1,000,000"},
      {-1234, "-1,234"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, want] : cases) {
    char out[32];
    EXPECT_EQ(formatCount(n, out, sizeof out), std::string(want).size());
    EXPECT_STREQ(out, want);
  }
  char small[4];
  formatCount(45678, small, sizeof small);
  EXPECT_STREQ(small, "45,");  // cut to the room given, terminated
}

TEST(ProgressLine, NamesEveryRoleThatHasWorkers) {
  struct Case {
    int readers, writers, clients;
    const char* want;
  } cases[] = {
      {2, 1, 0, "2 readers, 1 writer"}, {1, 0, 0, "1 reader"},
      {0, 3, 0, "3 writers"},           {0, 0, 4, "4 clients"},  // was "0 writers"
      {0, 1, 1, "1 writer, 1 client"},  {8, 2, 16, "8 readers, 2 writers, 16 clients"},
  };
  for (const Case& c : cases) {
    ConcurrentOptions o;
    o.readers = c.readers;
    o.writers = c.writers;
    o.load.clients = c.clients;
    EXPECT_EQ(workersText(o), c.want);
  }
}

}  // namespace
}  // namespace wrenmill
