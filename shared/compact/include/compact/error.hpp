#pragma once

#include <cstdint>
#include <string_view>

namespace compact {

// Why a read (or, for unknown lengths, a write) of the compact encoding failed.
enum class CompactError : std::uint8_t {
  EndOfInput,
  VarintTooLong,
  InvalidBool,
  InvalidChar,
  InvalidUtf8,
  InvalidOptionTag,
  RecordMismatch,
  UnknownLength,
  Unsupported,
};

// The fixed display text of an error.
std::string_view to_string(CompactError error);

}  // namespace compact
