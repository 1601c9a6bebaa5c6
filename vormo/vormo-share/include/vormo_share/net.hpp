#pragma once
// Plain-TCP envelope transfer: a server that answers every connection with the
// current envelope as one frame, and a client that fetches one.
//
// A frame is a 4-byte big-endian length and that many body bytes, at most
// FRAME_CAP. One connection carries one frame, server to client; the client
// sends nothing. Sockets are blocking from the caller's side, and every wait is
// bounded by the connection's Limits, so a peer that stops answering costs its
// limit and no more. Writes never raise SIGPIPE.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "vormo_share/bundle.hpp"
#include "vormo_share/io_error.hpp"
#include "vormo_share/owned_fd.hpp"

namespace vormo_share::net {

// The largest body a frame may carry (64 MiB); exactly this much is allowed.
inline constexpr std::uint32_t FRAME_CAP = 67'108'864;

// Time limits of one connection.
struct Limits {
  std::chrono::milliseconds connect{5'000};     // to get connected, all resolved addresses together
  std::chrono::milliseconds stall{10'000};      // longest wait for the peer to give or take any byte
  std::chrono::milliseconds transfer{120'000};  // the whole exchange, from connected to closed
};

struct NetError {
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Marco {
    std::string text;
    friend bool operator==(const Marco&, const Marco&) = default;
  };
  struct Share {
    ShareError error;
    friend bool operator==(const Share&, const Share&) = default;
  };

  std::variant<Io, Marco, Share> kind;
  friend bool operator==(const NetError&, const NetError&) = default;
};

// "io de red: {}", "marco inválido: {}" or the ShareError's own text.
std::string to_string(const NetError& error);

// Where a frame's bytes come from: a TCP stream here, a peer-to-peer stream elsewhere.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at least one byte into `out` (non-empty), or returns 0 at the end of the stream.
  virtual std::expected<std::size_t, IoError> read_some(std::span<std::uint8_t> out) = 0;
};

// The announced length is over FRAME_CAP; nothing after the prefix was read.
struct FrameTooLong {
  std::uint32_t length = 0;
  friend bool operator==(const FrameTooLong&, const FrameTooLong&) = default;
};
using FrameError = std::variant<IoError, FrameTooLong>;

// The 4-byte big-endian prefix of a frame carrying `size` body bytes; none over FRAME_CAP.
std::optional<std::array<std::uint8_t, 4>> frame_prefix(std::size_t size);

// One frame's body as it arrives, for blocking and asynchronous readers alike:
// the cap check on the prefix, and a buffer that grows with the bytes that
// came, so a prefix announcing a large body costs nothing until the body comes.
class FrameBody {
 public:
  // From the 4-byte big-endian prefix; a length over FRAME_CAP is FrameTooLong.
  static std::expected<FrameBody, FrameTooLong> from_prefix(std::span<const std::uint8_t, 4> prefix);

  bool complete() const { return filled_ == length_; }
  // Where the next read goes: at most one chunk, never past the announced length.
  std::span<std::uint8_t> room();
  // The first `n` bytes of the last room() arrived.
  void filled(std::size_t n) { filled_ += n; }
  // The bytes that arrived.
  Bytes take() &&;

 private:
  explicit FrameBody(std::uint32_t length) : length_(length) {}
  std::uint32_t length_ = 0;
  std::size_t filled_ = 0;
  Bytes body_;
};

// Reads one frame's body. The buffer grows as bytes arrive, so a prefix
// announcing a large body costs nothing until the body comes. An end of the
// stream before the frame is complete is an IoError.
std::expected<Bytes, FrameError> read_frame_from(ByteSource& source);

class TcpStream final : public ByteSource {
 public:
  // Connects to "host:port" ("[v6]:port" for an IPv6 literal), trying each
  // resolved address in turn; the last failure is returned.
  static std::expected<TcpStream, IoError> connect(std::string_view address, const Limits& limits = {});

  std::expected<std::size_t, IoError> read_some(std::span<std::uint8_t> out) override;
  // Writes all of `bytes`.
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes);

  int native_handle() const { return fd_.get(); }

 private:
  friend class TcpListener;
  TcpStream(OwnedFd fd, const Limits& limits);
  std::chrono::steady_clock::time_point wait_deadline() const;

  OwnedFd fd_;
  Limits limits_;
  std::chrono::steady_clock::time_point transfer_deadline_;
};

class TcpListener {
 public:
  // Binds and listens on "host:port"; port 0 takes a free one.
  static std::expected<TcpListener, IoError> bind(std::string_view address);

  std::uint16_t port() const;
  int native_handle() const { return fd_.get(); }
  // Waits for one connection; the stream's limits start now. Once `stop` is
  // requested the wait ends with ECANCELED.
  std::expected<TcpStream, IoError> accept(const Limits& limits = {}, std::stop_token stop = {});

 private:
  explicit TcpListener(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

// One frame from the stream; a length over the cap is Marco, "largo declarado {} excede el tope".
std::expected<Bytes, NetError> read_frame(TcpStream& stream);
// The length and the body; a body over the cap writes nothing and fails with
// "sobre demasiado grande para el marco".
std::expected<void, IoError> write_frame(TcpStream& stream, std::span<const std::uint8_t> body);

// The envelope file's bytes, read whole; nothing when it cannot be read or is
// over FRAME_CAP, which is not worth reading since it could not be sent.
std::optional<Bytes> read_envelope_file(const std::filesystem::path& path);

// The envelope file as its servers hand it out: read once per change of the
// file (a new export replaces it, so its inode, size or modification time
// moves), and the same read-only bytes shared by every connection or stream
// that serves them. Safe to call from several threads at once.
class EnvelopeFile {
 public:
  explicit EnvelopeFile(std::filesystem::path path);
  // The current bytes; null when the file cannot be read or is over FRAME_CAP.
  std::shared_ptr<const Bytes> current() const;
  // How many times the file was read whole.
  std::size_t reads() const;

 private:
  struct State;
  std::filesystem::path path_;
  std::shared_ptr<State> state_;
};

// Accepts one connection, writes `body` as one frame and closes it.
std::expected<void, IoError> serve_once(TcpListener& listener, std::span<const std::uint8_t> body,
                                        const Limits& limits = {});
// Connections serve_loop serves at once, in all and per remote IP address.
// Past either share, a newcomer takes the place of the slowest reader (the
// fewest bytes taken per second) of its own address when that holds its
// share, else of the address holding the most; a connection served for less
// than SERVE_GRACE never gives way, and when every candidate is that young the
// newcomer is closed unserved.
inline constexpr std::size_t SERVED_AT_ONCE = 64;
inline constexpr std::size_t SERVED_PER_HOST = 16;
inline constexpr std::chrono::milliseconds SERVE_GRACE{1'000};

// Serves the file at `path` to every connection, from one thread that writes
// to each as fast as its reader takes the bytes, within `limits` and the
// shares above; the file is read once per change of it (EnvelopeFile), so a
// new export is served from the next connection on. A file that cannot be
// read closes the connection with nothing sent. Failures are silent. Returns
// only once `stop` is requested.
void serve_loop(TcpListener listener, const std::filesystem::path& path, const Limits& limits = {},
                std::stop_token stop = {});

// Connects, reads one frame and decodes it; the signature is not checked (`open` does that).
std::expected<SignedBundle, NetError> fetch(std::string_view address, const Limits& limits = {});

}  // namespace vormo_share::net
