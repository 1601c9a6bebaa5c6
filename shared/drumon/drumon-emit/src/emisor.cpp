/*
 * Carries one request at a time to the bus and turns the answer into success or a typed error.
 * Connecting finds the socket through socket_path and goes on only when the peer's user matches
 * ours; the path and the wait are kept for reconnecting. emitir and registrar wrap their data as a
 * Solicitud, which passes through pedir, where the connection is kept or replaced, and
 * intercambiar, which writes and reads one frame each under a shared deadline; acuse then sorts
 * the reply. A failed exchange drops the stream, and the next request opens a new one.
 */
#include "drumon_emit/emisor.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "drumon_emit/emit.hpp"
#include "env/env.hpp"
#include "frame.hpp"
#include "overloaded/overloaded.hpp"

namespace drumon_emit {

namespace proto = drumon_core::proto;

namespace {

std::unexpected<ErrorEmisor> io(socket_local::IoError e) { return std::unexpected(ErrorEmisor{ErrorEmisor::Io{std::move(e)}}); }

// Connects and makes sure the listener runs as our user: events carry note
// titles, and a link swapped in after the folder check could point at
// another user's socket.
std::expected<socket_local::UnixStream, socket_local::IoError> abrir(const std::filesystem::path& path,
                                                                     std::chrono::milliseconds espera) {
  auto stream = socket_local::UnixStream::connect(path, espera);
  if (!stream) return std::unexpected(std::move(stream.error()));
  ucred par{};
  socklen_t largo = sizeof par;
  // The credentials come from the kernel, recorded for the listening side, so they do not depend
  // on anything the peer sends.
  if (::getsockopt(stream->native_handle(), SOL_SOCKET, SO_PEERCRED, &par, &largo) != 0) {
    return std::unexpected(socket_local::desde_errno(errno, "drumon-emit: usuario del bus"));
  }
  if (par.uid != ::geteuid()) {
    return std::unexpected(socket_local::IoError{socket_local::ErrorKind::PermissionDenied,
                                                 "drumon-emit: el bus es de otro usuario"});
  }
  return std::move(*stream);
}

// Hecho is success, Error carries the daemon's message, anything else is unexpected.
std::expected<void, ErrorEmisor> acuse(std::expected<proto::Respuesta, ErrorEmisor> r, std::string_view solicitud) {
  if (!r) return std::unexpected(std::move(r.error()));
  if (std::holds_alternative<proto::respuesta::Hecho>(*r)) return {};
  if (auto* e = std::get_if<proto::respuesta::Error>(&*r)) {
    return std::unexpected(ErrorEmisor{ErrorEmisor::Daemon{std::move(e->mensaje)}});
  }
  // The request's name serves only the message, as in "respuesta inesperada a Emitir".
  return std::unexpected(ErrorEmisor{ErrorEmisor::Inesperada{std::string(solicitud)}});
}

}  // namespace

std::string to_string(const ErrorEmisor& error) {
  return std::visit(overloaded::Overloaded{
                        [](const ErrorEmisor::Io& e) { return e.error.mensaje; },
                        [](const ErrorEmisor::Ilegible& e) {
                          return "drumon-emit: respuesta ilegible: " + std::string(compact::to_string(e.error));
                        },
                        [](const ErrorEmisor::Daemon& e) { return e.mensaje; },
                        [](const ErrorEmisor::Inesperada& e) { return "respuesta inesperada a " + e.a; },
                    },
                    error.tipo);
}

std::expected<Emisor, socket_local::IoError> Emisor::conectar(std::chrono::milliseconds espera) {
  const auto path = socket_path();
  if (!path) {
    return std::unexpected(socket_local::IoError{
        socket_local::ErrorKind::NotFound,
        "drumon-emit: sin socket del bus (XDG_RUNTIME_DIR ausente, relativo o no privado)"});
  }
  auto stream = abrir(*path, espera);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return Emisor(std::move(*stream), *path, espera);
}

std::expected<proto::Respuesta, ErrorEmisor> Emisor::pedir(const proto::Solicitud& solicitud) {
  // Empty after an earlier failed exchange. Reconnecting here lets the same Emisor go on, but the
  // request that failed is not sent again; if connecting fails too, the stream stays empty and the
  // next call tries anew.
  if (!stream_) {
    auto stream = abrir(path_, espera_);
    if (!stream) return io(std::move(stream.error()));
    stream_.emplace(std::move(*stream));
  }
  // A decoded Error record is a completed exchange at this level, so a refusal by the daemon keeps
  // the connection open; acuse makes an error of it afterwards.
  auto respuesta = intercambiar(solicitud);
  // Sending, framing or decoding failed: what is left on this stream could
  // be read as the answer to the next request.
  if (!respuesta) stream_.reset();
  return respuesta;
}

std::expected<proto::Respuesta, ErrorEmisor> Emisor::intercambiar(const proto::Solicitud& solicitud) {
  // One bound for the whole exchange, so a slow trickle cannot stretch it.
  const auto limite = env::system_clock().steady() + espera_;
  // Rounds up, so 0.4 ms left counts as 1 ms and not as 0. It is evaluated anew before the write
  // and before the read: with a wait of 300 ms and a write that took 120 ms, the read gets 180 ms.
  auto restante = [&] {
    return std::chrono::ceil<std::chrono::milliseconds>(limite - env::system_clock().steady());
  };
  stream_->set_timeout(restante());
  if (auto w = detail::escribir_frame(*stream_, compact::encode_compact(solicitud)); !w) {
    return io(std::move(w.error()));
  }
  stream_->set_timeout(restante());
  auto cuerpo = detail::leer_frame(*stream_);
  if (!cuerpo) return io(std::move(cuerpo.error()));
  auto respuesta = compact::decode_compact<proto::Respuesta>(*cuerpo);
  if (!respuesta) return std::unexpected(ErrorEmisor{ErrorEmisor::Ilegible{respuesta.error()}});
  return std::move(*respuesta);
}

std::expected<void, ErrorEmisor> Emisor::emitir(const drumon_core::Evento& evento) {
  return acuse(pedir(proto::solicitud::Emitir{con_causa_heredada(evento)}), "Emitir");
}

std::expected<void, ErrorEmisor> Emisor::registrar(std::span<const std::uint8_t> datos) {
  return acuse(pedir(proto::solicitud::Registrar{{datos.begin(), datos.end()}}), "Registrar");
}

}  // namespace drumon_emit
