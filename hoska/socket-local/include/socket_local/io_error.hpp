#pragma once
// Failures of local-socket operations, sorted into the kinds callers act on
// (a client retries on some kinds and gives up on others).

#include <cstdint>
#include <string>
#include <string_view>

namespace socket_local {

enum class ErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  BrokenPipe,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Unsupported,
  UnexpectedEof,
  Other,
};

// A short Spanish description of the kind, e.g. "conexión rechazada".
std::string_view to_string(ErrorKind kind);

struct IoError {
  ErrorKind kind = ErrorKind::Other;
  std::string mensaje;  // the whole display text
  friend bool operator==(const IoError&, const IoError&) = default;
};

// The display text: `mensaje`.
std::string to_string(const IoError& error);

// The error of a local-socket operation on a platform without Unix-domain
// sockets: Unsupported, "socket-local: <que> necesita un socket de dominio
// Unix, que esta plataforma no tiene".
IoError no_hay(std::string_view que);

// An errno value sorted into its kind, with the text "<que>: <kind text>".
IoError desde_errno(int err, std::string_view que);

}  // namespace socket_local
