/*
 * Answers inbound ping streams by echoing fixed-size payloads; it sends no pings of its own. Ping
 * makes one PingHandler per connection, which limits the streams served at once and starts an
 * answer_pings coroutine for each one it accepts. The two share a counter that the handler raises
 * and the coroutine lowers.
 */
#include "libp2p/ping.hpp"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "libp2p/event.hpp"

namespace libp2p::ping {
namespace {

// Echoes payloads until the dialler closes, a read fails or a payload is late.
asio::awaitable<void> answer_pings(Stream stream, std::chrono::milliseconds idle_timeout,
                                   std::shared_ptr<std::size_t> serving) {
  const auto executor = co_await asio::this_coro::executor;
  std::array<std::uint8_t, PAYLOAD_BYTES> payload{};
  bool going = true;
  while (going) {
    // Built anew for each round, so the time limit covers one read together with its echo, not the
    // whole stream.
    Deadline late(executor, idle_timeout, [&stream] { stream.reset(); });
    const auto read = co_await stream.read_exactly(payload);
    going = read.has_value();
    if (going) {
      const auto written = co_await stream.write(payload);
      going = written.has_value();
    }
  }
  stream.reset();
  // Failed reads and writes end the loop instead of leaving the coroutine, so they reach this line
  // and free the slot.
  --*serving;
}

class PingHandler final : public ConnectionHandler {
 public:
  PingHandler(asio::any_io_executor executor, Config config)
      : executor_(std::move(executor)), config_(config) {}

  bool supports(std::string_view protocol) const override { return protocol == PROTOCOL; }
  void on_inbound_stream(Stream stream) override {
    // With a limit of 2 and two streams being served, a third is reset without being counted.
    if (*serving_ >= config_.max_streams_per_connection) {
      stream.reset();
      return;
    }
    // Raised before the coroutine is started, so streams arriving before it first runs are already
    // counted.
    ++*serving_;
    asio::co_spawn(executor_, answer_pings(std::move(stream), config_.idle_timeout, serving_), asio::detached);
  }

 private:
  asio::any_io_executor executor_;
  Config config_;
  // Shared with the streams' tasks, which may outlive the handler.
  std::shared_ptr<std::size_t> serving_ = std::make_shared<std::size_t>(0);
};

}  // namespace

Ping::Ping(asio::any_io_executor executor, Config config) : executor_(std::move(executor)), config_(config) {}

bool Ping::takes_inbound(std::string_view protocol) const {
  return protocol == PROTOCOL;
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> Ping::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<PingHandler>(connection.connection.executor(), config_);
}

std::optional<ToSwarm> Ping::poll() {
  return std::nullopt;
}

}  // namespace libp2p::ping
