/*
 * Turns error kinds and errno values into IoError values with Spanish display text. desde_errno
 * serves failed system calls: kind_of sorts the number, and the text joins the caller's prefix
 * with the kind's phrase or, for an unsorted number, the system's own message. no_hay involves no
 * errno and builds its Unsupported error directly.
 */
#include "socket_local/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace socket_local {

// The views point at string literals, so they stay valid for the whole program. Leaving out a
// default label lets the compiler warn when a new kind has no text.
std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "no existe";
    case ErrorKind::PermissionDenied:
      return "permiso denegado";
    case ErrorKind::ConnectionRefused:
      return "conexión rechazada";
    case ErrorKind::ConnectionReset:
      return "conexión reiniciada por el otro extremo";
    case ErrorKind::ConnectionAborted:
      return "conexión abortada";
    case ErrorKind::NotConnected:
      return "no conectado";
    case ErrorKind::AddrInUse:
      return "la dirección ya está en uso";
    case ErrorKind::BrokenPipe:
      return "el otro extremo cerró la conexión";
    case ErrorKind::WouldBlock:
      return "la operación tendría que esperar";
    case ErrorKind::InvalidInput:
      return "entrada inválida";
    case ErrorKind::InvalidData:
      return "datos inválidos";
    case ErrorKind::TimedOut:
      return "tiempo de espera agotado";
    case ErrorKind::WriteZero:
      return "no se pudo escribir ningún byte";
    case ErrorKind::Unsupported:
      return "operación no admitida";
    case ErrorKind::UnexpectedEof:
      return "fin inesperado de los datos";
    case ErrorKind::Other:
      return "error de entrada/salida";
  }
  // Reached just for a value outside the enumerators, such as one made by a cast.
  return "error de entrada/salida";
}

std::string to_string(const IoError& error) { return error.mensaje; }

IoError no_hay(std::string_view que) {
  std::string m = "socket-local: ";
  m += que;
  m += " necesita un socket de dominio Unix, que esta plataforma no tiene";
  return {ErrorKind::Unsupported, std::move(m)};
}

namespace {
ErrorKind kind_of(int err) {
  switch (err) {
    case ENOENT:
    // A parent in the path is not a folder, so nothing can exist at that path either.
    case ENOTDIR:
      return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return ErrorKind::PermissionDenied;
    case ECONNREFUSED:
      return ErrorKind::ConnectionRefused;
    case ECONNRESET:
      return ErrorKind::ConnectionReset;
    case ECONNABORTED:
      return ErrorKind::ConnectionAborted;
    case ENOTCONN:
      return ErrorKind::NotConnected;
    case EADDRINUSE:
      return ErrorKind::AddrInUse;
    case EPIPE:
      return ErrorKind::BrokenPipe;
    // EWOULDBLOCK is the same number on Linux, where a second label for it would not compile.
    case EAGAIN:
      return ErrorKind::WouldBlock;
    case EINVAL:
    case ENAMETOOLONG:
      return ErrorKind::InvalidInput;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
      return ErrorKind::Unsupported;
    default:
      return ErrorKind::Other;
  }
}
}  // namespace

// Takes the number as an argument because later calls may overwrite errno; callers should read it
// right after the failure. For example, ECONNREFUSED with "socket-local: conectarse" gives
// "socket-local: conectarse: conexión rechazada".
IoError desde_errno(int err, std::string_view que) {
  const ErrorKind kind = kind_of(err);
  std::string m(que);
  m += ": ";
  if (kind == ErrorKind::Other) {
    // The system's own words say more than "error de entrada/salida".
    m += std::strerror(err);
  } else {
    m += to_string(kind);
  }
  return {kind, std::move(m)};
}

}  // namespace socket_local
