#pragma once
// The inherited cause: a cell filled once from DRUMON_CAUSE.

#include <mutex>
#include <optional>
#include <string_view>

#include "crypto/hash.hpp"

namespace drumon_emit {

// The cause a DRUMON_CAUSE value names: trimmed of Unicode white space, it
// must be exactly 64 hex digits (either case).
std::optional<crypto::Hash> causa_de_texto(std::string_view valor);

// Reads DRUMON_CAUSE on the first call to get() and keeps that answer; later
// calls take no lock. Concurrent first callers wait for the one reading.
class CeldaCausa {
 public:
  const std::optional<crypto::Hash>& get();

 private:
  std::once_flag once_;
  std::optional<crypto::Hash> causa_;
};

}  // namespace drumon_emit
