#pragma once
// multistream-select 1.0.0: agreeing on a protocol over a fresh connection or
// stream. Messages are a varint length, the text and "\n". These are the two
// sides as state machines over bytes; the connection code drives them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libp2p/error.hpp"

namespace libp2p::multistream {

inline constexpr std::string_view PROTOCOL_ID = "/multistream/1.0.0";
inline constexpr std::string_view NOT_AVAILABLE = "na";
// Longest message accepted, newline included; protocol ids are far shorter.
inline constexpr std::size_t MAX_MESSAGE = 1024;
// Proposals a listener answers before giving up on the other side.
inline constexpr std::size_t MAX_PROPOSALS = 32;

// One message: varint length (text plus newline), the text, "\n".
std::vector<std::uint8_t> message(std::string_view text);

struct Parsed {
  std::string text;      // without the newline
  std::size_t size = 0;  // bytes taken from the input
};
// The first message of `bytes`; nullopt while it is incomplete. Fails
// (ErrorKind::Negotiation) on a length above MAX_MESSAGE or a missing newline,
// before anything is buffered.
std::expected<std::optional<Parsed>, Error> parse_message(std::span<const std::uint8_t> bytes);

// What one step of a negotiation produced.
struct Step {
  std::vector<std::uint8_t> send;       // bytes to write now (possibly none)
  std::optional<std::string> protocol;  // set once a protocol is agreed
  std::vector<std::uint8_t> leftover;   // bytes after the last negotiation message: the protocol's first data
};

// The side that opened the connection or stream: proposes its protocols in order.
class Dialer {
 public:
  explicit Dialer(std::vector<std::string> protocols);
  // The header and the first proposal, to be sent in one write.
  std::vector<std::uint8_t> start();
  // Received bytes; fails when every proposal was refused or the answers are malformed.
  std::expected<Step, Error> receive(std::span<const std::uint8_t> bytes);

 private:
  std::vector<std::string> protocols_;
  std::size_t proposing_ = 0;
  bool header_seen_ = false;
  std::vector<std::uint8_t> pending_;
};

// The side that accepted: answers "na" to what `supports` refuses, echoes the first it accepts.
class Listener {
 public:
  explicit Listener(std::function<bool(std::string_view)> supports);
  // Our header; sent at once, without waiting for the other side's.
  std::vector<std::uint8_t> start();
  std::expected<Step, Error> receive(std::span<const std::uint8_t> bytes);

 private:
  std::function<bool(std::string_view)> supports_;
  bool header_seen_ = false;
  std::size_t proposals_ = 0;
  std::vector<std::uint8_t> pending_;
};

}  // namespace libp2p::multistream
