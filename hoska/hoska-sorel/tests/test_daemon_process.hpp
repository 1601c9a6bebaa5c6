#pragma once
// Starts the test daemon program on a socket path and stops it with SIGTERM.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hoska_sorel_daemon/endpoint.hpp"

extern char** environ;

namespace sorel_test {

class TestDaemonProcess {
 public:
  // Returns once the daemon has published its sidecar (throws after 5 s).
  explicit TestDaemonProcess(const std::filesystem::path& socket_path, std::vector<std::string> options = {})
      : sidecar_(hoska_sorel_daemon::transport::port_file_for(socket_path)) {
    std::vector<std::string> args{SOREL_TEST_DAEMON};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(socket_path.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("no se pudo iniciar " + args[0]);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (!std::filesystem::exists(sidecar_)) {
      if (std::chrono::steady_clock::now() > until)
        throw std::runtime_error("el daemon de prueba no publicó su puerto");
      std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
  }
  ~TestDaemonProcess() { (void)stop(); }

  // SIGTERM, then the exit status (-1 when it did not exit normally).
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::filesystem::path& sidecar() const { return sidecar_; }

 private:
  std::filesystem::path sidecar_;
  pid_t pid_ = -1;
};

}  // namespace sorel_test
