#pragma once
// A connection to the bus daemon, for requests and their answers.
//
// Framing on the socket, both ways: every request and every answer is one
// frame, a 4-byte little-endian body length L followed by L bytes holding one
// record in the compact encoding (a Solicitud to the daemon, a Respuesta
// back). L is at most 8 MiB; a longer frame is refused before its body is
// written or read ("frame demasiado grande"). Each request gets exactly one
// answer frame, in order; a connection may carry many requests.
//
// A connection whose exchange failed halfway (timed out, cut off, an answer
// that does not read) may still deliver a late answer: it is closed, and the
// next request goes over a new one. Only a listener of our own user is spoken
// to: the bus socket may be a link planted after the folder was checked.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "compact/error.hpp"
#include "drumon_core/evento.hpp"
#include "drumon_core/proto.hpp"
#include "socket_local/io_error.hpp"
#include "socket_local/unix_stream.hpp"

namespace drumon_emit {

// The longest frame body either side accepts.
inline constexpr std::uint32_t FRAME_MAXIMO = 8u << 20;

// The bound of connecting, and of each whole exchange (sending a request and
// reading its answer). Emission runs on the notebook's UI thread.
inline constexpr std::chrono::milliseconds ESPERA_BUS{200};

struct ErrorEmisor {
  // Connecting, sending, receiving or framing failed.
  struct Io {
    socket_local::IoError error;
  };
  // The answer frame did not hold a Respuesta.
  struct Ilegible {
    compact::CompactError error;
  };
  // The daemon answered with an error; its message is shown unchanged.
  struct Daemon {
    std::string mensaje;
  };
  // An answer of another kind than the request expects; `a` names the request.
  struct Inesperada {
    std::string a;
  };
  std::variant<Io, Ilegible, Daemon, Inesperada> tipo;
};

// e.g. "respuesta inesperada a Emitir", or the daemon's own message.
std::string to_string(const ErrorEmisor& error);

class Emisor {
 public:
  // Connects to socket_path() within `espera`; without a private runtime
  // folder, a NotFound error; a listener of another user, PermissionDenied.
  static std::expected<Emisor, socket_local::IoError> conectar(std::chrono::milliseconds espera = ESPERA_BUS);

  // Sends one request and reads its answer, all within the connection's
  // `espera`; connects anew first when the last exchange failed.
  std::expected<drumon_core::proto::Respuesta, ErrorEmisor> pedir(const drumon_core::proto::Solicitud& solicitud);

  // Emits `evento` with the inherited cause; the daemon must acknowledge it.
  std::expected<void, ErrorEmisor> emitir(const drumon_core::Evento& evento);

  // Registers with `datos`; the daemon must acknowledge it.
  std::expected<void, ErrorEmisor> registrar(std::span<const std::uint8_t> datos);

 private:
  Emisor(socket_local::UnixStream stream, std::filesystem::path path, std::chrono::milliseconds espera)
      : stream_(std::move(stream)), path_(std::move(path)), espera_(espera) {}

  std::expected<drumon_core::proto::Respuesta, ErrorEmisor> intercambiar(
      const drumon_core::proto::Solicitud& s);

  std::optional<socket_local::UnixStream> stream_;  // none after a failed exchange
  std::filesystem::path path_;
  std::chrono::milliseconds espera_;
};

}  // namespace drumon_emit
