#pragma once
// The failure of a network operation: what went wrong, and the particulars
// (an address, a protocol, the operating system's text).

#include <string>
#include <string_view>

namespace libp2p {

enum class ErrorKind {
  Io,                  // the operating system refused: detail is its text
  Closed,              // the other side closed the connection or stream
  Timeout,             // no answer within the time allowed
  Negotiation,         // multistream-select failed: no common protocol or a malformed message
  Handshake,           // the Noise handshake failed: bad message, signature or payload
  PeerMismatch,        // the handshake proved a key other than the one dialled
  UnsupportedKey,      // the other side's identity key is not Ed25519
  Muxer,               // the other side broke the Yamux protocol; the session is gone
  StreamReset,         // the stream was reset by either side
  WriteClosed,         // writing after close_write
  UnsupportedAddress,  // an address this transport cannot dial or listen on
  TooManyStreams,      // the stream limit of the connection is reached
  Dns,                 // a name did not resolve: detail names it and says why
  Relay,               // a relay or a circuit's peer said no or broke its protocol: detail says how
};

struct Error {
  ErrorKind kind = ErrorKind::Io;
  std::string detail;

  std::string to_string() const;
};

std::string_view to_string(ErrorKind kind);

}  // namespace libp2p
