/*
 * Turns errors of the network layer into Spanish text: each kind has a fixed phrase, and an
 * error's own detail follows it after a colon when there is one.
 */
#include "libp2p/error.hpp"

namespace libp2p {

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io:
      return "error de entrada/salida";
    case ErrorKind::Closed:
      return "el otro lado cerró la conexión";
    case ErrorKind::Timeout:
      return "se agotó el tiempo de espera";
    case ErrorKind::Negotiation:
      return "la negociación de protocolo falló";
    case ErrorKind::Handshake:
      return "el saludo Noise falló";
    case ErrorKind::PeerMismatch:
      return "el par no es el esperado";
    case ErrorKind::UnsupportedKey:
      return "tipo de clave no admitido";
    case ErrorKind::Muxer:
      return "error del protocolo Yamux";
    case ErrorKind::StreamReset:
      return "el flujo fue reiniciado";
    case ErrorKind::WriteClosed:
      return "el flujo ya está cerrado para escritura";
    case ErrorKind::UnsupportedAddress:
      return "dirección no admitida por el transporte";
    case ErrorKind::TooManyStreams:
      return "demasiados flujos abiertos en la conexión";
    case ErrorKind::Dns:
      return "la resolución de nombres falló";
    case ErrorKind::Relay:
      return "el relé no dio servicio";
  }
  // Reached only by a value outside the cases above. With no default in the switch, compilers can
  // warn about a new kind without a phrase.
  return "error de red";
}

std::string Error::to_string() const {
  std::string text(libp2p::to_string(kind));
  // A Dns error with detail "x" reads "la resolución de nombres falló: x"; without detail the
  // colon is left out.
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace libp2p
