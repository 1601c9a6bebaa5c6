/*
 * Reads and writes the protobuf wire format field by field, without a schema. Reader::next
 * consumes one field from the front of its input, and Writer appends fields to a buffer through
 * chained calls. Both rest on the same varint helpers, and interpreting field numbers is left to
 * the callers.
 */
#include "libp2p/protobuf.hpp"

namespace libp2p::protobuf {
namespace {

// Protobuf varints: up to 10 bytes, non-minimal forms allowed.
std::expected<std::uint64_t, ProtobufError> read_varint(std::span<const std::uint8_t>& rest) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    // `rest` moves forward on success alone, so a failed read leaves it where it was.
    if (i == rest.size()) return std::unexpected(ProtobufError::Truncated);
    const std::uint8_t b = rest[i];
    // Each byte gives seven bits, lowest group first. The bytes 0xAC 0x02 give 0x2C + (2 << 7) =
    // 44 + 256 = 300.
    value |= std::uint64_t{b & 0x7fu} << (7 * i);
    if ((b & 0x80) == 0) {
      rest = rest.subspan(i + 1);
      return value;
    }
  }
  return std::unexpected(ProtobufError::BadVarint);
}

// Writes 300 as 0xAC 0x02: the low seven bits with the continuation bit set, then the remaining 2.
// Zero still takes one byte.
void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void write_key(std::vector<std::uint8_t>& out, std::uint32_t field, WireType type) {
  // The low three bits hold the wire type and the rest the field number: field 2 as Bytes is (2 <<
  // 3) | 2 = 0x12.
  write_varint(out, (std::uint64_t{field} << 3) | static_cast<std::uint8_t>(type));
}

}  // namespace

std::string_view to_string(ProtobufError e) {
  switch (e) {
    case ProtobufError::Truncated:
      return "mensaje protobuf truncado";
    case ProtobufError::BadVarint:
      return "varint protobuf inválido";
    case ProtobufError::BadWireType:
      return "tipo de campo protobuf no admitido";
    case ProtobufError::BadFieldNumber:
      return "número de campo protobuf inválido";
  }
  return "mensaje protobuf inválido";
}

std::expected<std::optional<Field>, ProtobufError> Reader::next() {
  // An empty optional inside a successful result means a clean end, which callers must tell apart
  // from an error.
  if (rest_.empty()) return std::optional<Field>{};
  const auto key = read_varint(rest_);
  if (!key) return std::unexpected(key.error());
  const std::uint64_t number = *key >> 3;
  // Field numbers run from 1 to 2^29 - 1; the test on the 64-bit value comes before the narrowing
  // cast.
  if (number == 0 || number > (1u << 29) - 1) return std::unexpected(ProtobufError::BadFieldNumber);
  Field field;
  field.number = static_cast<std::uint32_t>(number);
  switch (*key & 7) {
    case 0: {
      field.type = WireType::Varint;
      const auto v = read_varint(rest_);
      if (!v) return std::unexpected(v.error());
      field.value = *v;
      break;
    }
    case 1:
    case 5: {
      const std::size_t width = (*key & 7) == 1 ? 8 : 4;
      if (rest_.size() < width) return std::unexpected(ProtobufError::Truncated);
      field.type = width == 8 ? WireType::Fixed64 : WireType::Fixed32;
      for (std::size_t i = 0; i < width; ++i) field.value |= std::uint64_t{rest_[i]} << (8 * i);
      rest_ = rest_.subspan(width);
      break;
    }
    case 2: {
      field.type = WireType::Bytes;
      const auto length = read_varint(rest_);
      if (!length) return std::unexpected(length.error());
      // Compared before the casts below, so an oversized length cannot be cut down to one that
      // fits.
      if (*length > rest_.size()) return std::unexpected(ProtobufError::Truncated);
      // A view into the reader's input, not a copy; the input must live as long as the field is
      // used.
      field.bytes = rest_.first(static_cast<std::size_t>(*length));
      rest_ = rest_.subspan(static_cast<std::size_t>(*length));
      break;
    }
    default:
      // Covers the group markers 3 and 4 and the undefined 6 and 7. Their length is not known
      // here, so they cannot be skipped and reading has to stop.
      return std::unexpected(ProtobufError::BadWireType);
  }
  return field;
}

Writer& Writer::varint(std::uint32_t field, std::uint64_t value) {
  write_key(out_, field, WireType::Varint);
  write_varint(out_, value);
  return *this;
}

Writer& Writer::bytes(std::uint32_t field, std::span<const std::uint8_t> value) {
  write_key(out_, field, WireType::Bytes);
  write_varint(out_, value.size());
  out_.insert(out_.end(), value.begin(), value.end());
  return *this;
}

Writer& Writer::string(std::uint32_t field, std::string_view value) {
  return bytes(field, {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
}

}  // namespace libp2p::protobuf
