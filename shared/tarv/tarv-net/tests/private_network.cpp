#include "private_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace tarv_net_test {

namespace {

bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

}  // namespace

bool run_in_private_network(const std::function<void()>& body) {
  bool entered = false;
  // A namespace belongs to the thread that unshares, so the test's own thread stays where it was.
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0 || !bring_loopback_up()) return;
    entered = true;
    body();
  }).join();
  return entered;
}

}  // namespace tarv_net_test
