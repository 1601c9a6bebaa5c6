#pragma once
// A minimal protocol-buffers reader and writer for the few small messages the
// peer-to-peer protocols exchange. The reader walks fields in wire order and
// skips the ones a caller does not know; nested messages are read by handing
// their bytes to another Reader.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace libp2p::protobuf {

enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

enum class ProtobufError {
  Truncated,       // a field runs past the end of the message
  BadVarint,       // a varint longer than 10 bytes
  BadWireType,     // groups or an unknown wire type
  BadFieldNumber,  // field number 0 or above 2^29 - 1
};
std::string_view to_string(ProtobufError e);

struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::Varint;
  std::uint64_t value = 0;              // Varint, Fixed64 and Fixed32 fields
  std::span<const std::uint8_t> bytes;  // Bytes fields; a view into the message
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> message) : rest_(message) {}
  // The next field, nullopt at the end of the message.
  std::expected<std::optional<Field>, ProtobufError> next();

 private:
  std::span<const std::uint8_t> rest_;
};

class Writer {
 public:
  Writer& varint(std::uint32_t field, std::uint64_t value);
  Writer& bytes(std::uint32_t field, std::span<const std::uint8_t> value);
  Writer& string(std::uint32_t field, std::string_view value);
  const std::vector<std::uint8_t>& data() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace libp2p::protobuf
