// The bus daemon's replies as a hostile or broken daemon sends them: the
// input is all the daemon writes on a connection before it closes it. A
// request's answer is the first frame's record, or the failure of its framing
// or its record; an emission succeeds exactly on an acknowledgement, takes the
// daemon's error as it came and any other answer as unexpected; an answer read
// writes back and reads the same.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "compact/compact.hpp"
#include "drumon_emit/emisor.hpp"
#include "env/env.hpp"
#include "fuzzing/scratch.hpp"
#include "fuzzing/target.hpp"
#include "overloaded/overloaded.hpp"
#include "socket_local/unix_stream.hpp"

namespace {

using drumon_emit::Emisor;
using drumon_emit::ErrorEmisor;
using fuzzing::check;
namespace proto = drumon_core::proto;

constexpr std::chrono::milliseconds WAIT{2000};

// The bus socket in a private runtime folder, for the process's life.
struct Bus {
  std::optional<socket_local::UnixListener> listener = [] {
    auto bound = socket_local::UnixListener::bind(fuzzing::scratch_folder() / "drumon.sock");
    if (!bound) std::abort();
    return std::optional(std::move(*bound));
  }();
};

Bus& bus() {
  static Bus b;
  return b;
}

// What the emitter must make of the daemon's bytes: the first frame's body
// read as an answer, or why there is none (BrokenFrame: the framing failed).
struct BrokenFrame {};
using Expected = std::variant<proto::Respuesta, compact::CompactError, BrokenFrame>;

Expected expected_answer(std::span<const std::uint8_t> sent) {
  if (sent.size() < 4) return BrokenFrame{};
  const std::uint32_t n = std::uint32_t{sent[0]} | std::uint32_t{sent[1]} << 8 |
                          std::uint32_t{sent[2]} << 16 | std::uint32_t{sent[3]} << 24;
  if (n > drumon_emit::FRAME_MAXIMO || sent.size() - 4 < n) return BrokenFrame{};
  auto answer = compact::decode_compact<proto::Respuesta>(sent.subspan(4, n));
  if (!answer) return answer.error();
  return std::move(*answer);
}

// An emitter connected to the bus, whose daemon side has sent `bytes` and
// ended its writing; it stays open for the request.
struct Connection {
  Emisor emisor;
  socket_local::UnixStream daemon;
};

Connection connection_sending(std::span<const std::uint8_t> bytes) {
  auto& listener = *bus().listener;
  auto emisor = Emisor::conectar(WAIT);
  check(emisor.has_value(), "the emitter connects to its own user's bus");
  auto daemon = listener.accept(WAIT);
  check(daemon.has_value(), "the bus takes the connection");
  check(daemon->write_all(bytes).has_value() && daemon->shutdown_write().has_value(), "the daemon sends");
  return {std::move(*emisor), std::move(*daemon)};
}

void check_request(std::span<const std::uint8_t> bytes, const Expected& expected) {
  auto connection = connection_sending(bytes);
  const auto answer = connection.emisor.pedir(proto::solicitud::Ping{});
  std::visit(overloaded::Overloaded{
                 [&](const proto::Respuesta& r) {
                   check(answer.has_value() && *answer == r,
                         "a request's answer is the first frame's record");
                   const auto written = compact::encode_compact(r);
                   const auto again = compact::decode_compact<proto::Respuesta>(written);
                   check(again.has_value() && *again == r, "an answer writes back and reads the same");
                 },
                 [&](const compact::CompactError& e) {
                   const auto* unreadable =
                       answer ? nullptr : std::get_if<ErrorEmisor::Ilegible>(&answer.error().tipo);
                   check(unreadable != nullptr && unreadable->error == e,
                         "a frame that holds no answer is unreadable");
                 },
                 [&](BrokenFrame) {
                   check(!answer && std::holds_alternative<ErrorEmisor::Io>(answer.error().tipo),
                         "a broken frame is an input failure");
                 },
             },
             expected);
}

void check_emission(std::span<const std::uint8_t> bytes, const Expected& expected) {
  auto connection = connection_sending(bytes);
  const auto emitted = connection.emisor.emitir(drumon_core::Evento{});
  const auto* answer = std::get_if<proto::Respuesta>(&expected);
  if (answer == nullptr) {
    check(!emitted && !std::holds_alternative<ErrorEmisor::Daemon>(emitted.error().tipo) &&
              !std::holds_alternative<ErrorEmisor::Inesperada>(emitted.error().tipo),
          "an emission without an answer fails as its frame did");
    return;
  }
  if (std::holds_alternative<proto::respuesta::Hecho>(*answer)) {
    check(emitted.has_value(), "an acknowledged emission succeeds");
  } else if (const auto* error = std::get_if<proto::respuesta::Error>(answer)) {
    const auto* daemon = emitted ? nullptr : std::get_if<ErrorEmisor::Daemon>(&emitted.error().tipo);
    check(daemon != nullptr && daemon->mensaje == error->mensaje, "the daemon's error comes as it was sent");
  } else {
    const auto* other = emitted ? nullptr : std::get_if<ErrorEmisor::Inesperada>(&emitted.error().tipo);
    check(other != nullptr && other->a == "Emitir", "any other answer to an emission is unexpected");
  }
}

}  // namespace

FUZZ_TARGET(bus_reply) {
  const env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", fuzzing::scratch_folder().string()}});
  const auto bytes = fuzzing::as_bytes(data, size);
  const auto expected = expected_answer(bytes);
  check_request(bytes, expected);
  check_emission(bytes, expected);
  return 0;
}
