// One honest fetch by a peer that did not exist before, in a process of its
// own, so that the serving process's memory is the node's alone:
//
//   vormo-morvane_newcomer stream <address with /p2p/>   a new node with a new
//       identity dials, upgrades (Noise, Yamux) and fetches the envelope
//   vormo-morvane_newcomer tcp <host:port>               a plain-TCP fetch
//
// Prints one line {"ok":…,"ms":…,"error":…}; making the node is not timed.

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vormo_morvane/node.hpp"
#include "vormo_share/net.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  bool ok = false;
  double ms = 0;
  std::string error;
};

template <class Fetch>
Outcome timed(Fetch fetch) {
  const auto began = Clock::now();
  std::string error = fetch();
  return {error.empty(), std::chrono::duration<double, std::milli>(Clock::now() - began).count(), error};
}

// A new node on two threads, as the application runs its node.
Outcome over_stream(const std::string& address) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
  Outcome outcome;
  if (auto node = vormo_morvane::VormoNode::standalone(io.get_executor()); !node) {
    outcome.error = to_string(node.error());
  } else {
    outcome = timed([&]() -> std::string {
      auto fetched = asio::co_spawn(io, node->fetch_addr_str(address), asio::use_future).get();
      return fetched ? "" : to_string(fetched.error());
    });
  }
  work.reset();
  io.stop();
  return outcome;
}

Outcome over_tcp(const std::string& address) {
  return timed([&]() -> std::string {
    auto fetched = vormo_share::net::fetch(address);
    return fetched ? "" : to_string(fetched.error());
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vormo-morvane_newcomer stream|tcp <address>\n", stderr);
    return 2;
  }
  const std::string_view how = argv[1];
  const Outcome outcome = how == "tcp" ? over_tcp(argv[2]) : over_stream(argv[2]);
  const nlohmann::json line = {{"ok", outcome.ok}, {"ms", outcome.ms}, {"error", outcome.error}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  return 0;
}
