#include "env/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// What the child reports of itself: blocked and ignored signals, open
// descriptors, standard input, folder, and whether it leads its own group. The
// shell reads its signals and lists its descriptors itself: while it starts a
// command it blocks every signal for a moment, and a command substitution's pipe
// ends are open in it until the child is running, which another program could see.
constexpr const char* SELF_REPORT =
    "while read -r k v; do case $k in SigBlk:|SigIgn:) printf '%s\\t%s\\n' \"$k\" \"$v\";; esac; done "
    "< /proc/$$/status; pwd; cd /proc/$$/fd && echo fds *; echo in $(cat); "
    "set -- $(cat /proc/$$/stat); [ \"$5\" = \"$$\" ] && echo leader; exit 3";

// The child is clean whatever this thread has: SIGPIPE ignored, a signal
// blocked, a descriptor open without close-on-exec.
TEST(SpawnChild, StartsAChildWithNothingOfOursButWhatItIsGiven) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t previous_mask;
  ::pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);
  const int stray = ::open("/dev/null", O_RDONLY);
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);

  env::ChildSpec spec;
  spec.file = "sh";
  spec.argv = {"sh", "-c", SELF_REPORT};
  spec.environment = {"PATH=/usr/bin:/bin"};
  spec.in = env::NullDevice{};
  spec.out = env::Descriptor{pipe_fds[1]};
  spec.cwd = "/";
  spec.group = env::ProcessGroup::Own;
  const auto pid = env::spawn_child(spec);
  ::close(pipe_fds[1]);
  ::close(stray);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  const std::string report = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  EXPECT_EQ(env::reap_child(*pid), 3);

  EXPECT_NE(report.find("SigBlk:\t0000000000000000\n"), std::string::npos) << report;
  // The C library keeps two signals of its own ignored; SIGPIPE is the one set here.
  const std::size_t ignored_at = report.find("SigIgn:\t");
  ASSERT_NE(ignored_at, std::string::npos) << report;
  const unsigned long long ignored = std::stoull(report.substr(ignored_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << report;
  // 3 is the folder the shell holds open while it lists it.
  EXPECT_NE(report.find("\n/\nfds 0 1 2 3\nin\nleader\n"), std::string::npos) << report;
}

TEST(SpawnChild, ReportsAMissingProgramAndWaitsWithinItsDeadline) {
  env::ChildSpec missing;
  missing.file = "no-such-program-anywhere";
  missing.argv = {missing.file};
  EXPECT_EQ(env::spawn_child(missing), std::unexpected(ENOENT));

  env::ChildSpec sleeper;
  sleeper.file = "sleep";
  sleeper.argv = {"sleep", "30"};
  sleeper.environment = {"PATH=/usr/bin:/bin"};
  const auto pid = env::spawn_child(sleeper);
  ASSERT_TRUE(pid.has_value());
  const env::FakeClock clock;
  EXPECT_FALSE(env::wait_child_exit(*pid, clock.steady(), clock));
  ::kill(*pid, SIGKILL);
  EXPECT_TRUE(env::wait_child_exit(*pid, clock.steady() + std::chrono::hours(1), clock));
  EXPECT_EQ(env::reap_child(*pid), 128 + SIGKILL);
  EXPECT_FALSE(env::reap_child(*pid).has_value());
}

}  // namespace
