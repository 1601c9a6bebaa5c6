#pragma once
// Why a signature check failed.

#include <string_view>

namespace fesky_core {

enum class FeskyError {
  // Not a canonical encoding of a point of the curve's prime-order group
  // (small-order points included).
  InvalidPublicKey,
  InvalidSignature,
  // The declared signer id is not the hash of the key that came with it.
  AttesterMismatch,
};

std::string_view to_string(FeskyError error);

}  // namespace fesky_core
