/*
 * Encodes a DHT key as one tag byte and its digest: Numbered 3 gives 0x83, another kind at index 0
 * gives 1.
 */
#include "tarv_net/dht.hpp"

namespace tarv_net {

std::vector<std::uint8_t> DhtKey::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(1 + digest.bytes.size());
  if (const auto* numbered = std::get_if<record_kind::Numbered>(&kind)) {
    out.push_back(static_cast<std::uint8_t>(0x80 | numbered->number));
  } else {
    out.push_back(static_cast<std::uint8_t>(kind.index() + 1));
  }
  out.insert(out.end(), digest.bytes.begin(), digest.bytes.end());
  return out;
}

}  // namespace tarv_net
