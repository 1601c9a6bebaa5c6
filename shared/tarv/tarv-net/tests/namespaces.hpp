#pragma once
// Test support: network namespaces made for one test, so that nothing a node
// sends leaves the machine. Needs root; skipped where namespaces cannot be made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace tarv_net_test {

// Runs a command of the test's own setup; a failure ends the test.
inline void sh(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The process's own namespace, kept open from before any thread left it.
inline int home_namespace() {
  static const int fd = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  return fd;
}

// The calling thread moves into the named namespace, or back home with "".
inline void enter(const std::string& name) {
  const int fd = name.empty() ? ::dup(home_namespace())
                              : ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
    ADD_FAILURE() << "cannot enter the network namespace " << name;
    std::abort();
  }
  ::close(fd);
}

// Network namespaces made for one test and deleted after it, each named from
// `prefix`, the process id and one letter of `sides`; link() joins them.
class Namespaces : public ::testing::Test {
 protected:
  Namespaces(std::string prefix, std::string sides) : prefix_(std::move(prefix)), sides_(std::move(sides)) {}

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (std::system("ip -V > /dev/null 2>&1") != 0) GTEST_FAIL() << "ip is missing: install iproute2";
    (void)home_namespace();
    tag_ = std::to_string(::getpid());
    tear_down();
    // A container's root may lack the right to make namespaces: nothing to test there.
    if (std::system(("ip netns add " + ns(sides_[0]) + " 2> /dev/null").c_str()) != 0) {
      tear_down();
      GTEST_SKIP() << "no right to make network namespaces here (CAP_SYS_ADMIN, CAP_NET_ADMIN)";
    }
    for (char side : sides_.substr(1)) sh("ip netns add " + ns(side));
    link();
  }
  void TearDown() override {
    if (!tag_.empty()) tear_down();
  }

  // Joins the namespaces, which all exist by then.
  virtual void link() = 0;
  // Deletes what link() leaves outside the namespaces if it stops halfway.
  virtual void unlink() {}

  std::string ns(char side) const { return prefix_ + tag_ + side; }
  const std::string& tag() const { return tag_; }

 private:
  void tear_down() {
    for (char side : sides_) std::system(("ip netns del " + ns(side) + " 2> /dev/null").c_str());
    unlink();
  }
  std::string prefix_;
  std::string sides_;
  std::string tag_;
};

// Two namespaces joined by a veth pair on 198.51.100.0/24, each with the
// multicast route on its end and no route out, and a third with nothing.
class LinkedNamespaces : public Namespaces {
 protected:
  LinkedNamespaces() : Namespaces("m59", "abc") {}

  void link() override {
    sh("ip link add " + veth('a') + " type veth peer name " + veth('b'));
    for (char side : {'a', 'b'}) {
      sh("ip link set " + veth(side) + " netns " + ns(side));
      // Run from this thread inside the namespace: `ip -n` and `ip netns exec` also
      // remount /, which a chroot's root cannot take.
      enter(ns(side));
      sh("ip addr add 198.51.100." + std::string(side == 'a' ? "1" : "2") + "/24 dev " + veth(side));
      sh("ip link set " + veth(side) + " up && ip link set lo up");
      sh("ip route add 224.0.0.0/4 dev " + veth(side));
      enter("");
    }
  }
  void unlink() override { std::system(("ip link del " + veth('a') + " 2> /dev/null").c_str()); }

  std::string veth(char side) const { return "v59" + tag() + side; }
};

}  // namespace tarv_net_test
