#pragma once
// Small values the rule tests share.

#include <cstdint>
#include <string>
#include <utility>

#include "crypto/uuid.hpp"
#include "dravo_dimension/regla.hpp"

namespace dravo_dimension_test {

// Sixteen bytes of `b`: ids that read plainly in failures.
inline crypto::Uuid id(std::uint8_t b) {
  crypto::Uuid u;
  u.bytes.fill(b);
  return u;
}

inline dravo_dimension::Param lienzo(const crypto::Uuid& u) {
  return dravo_dimension::Param{dravo_dimension::Param::Lienzo{u}};
}
inline dravo_dimension::Param recorte(const crypto::Uuid& u) {
  return dravo_dimension::Param{dravo_dimension::Param::Recorte{u}};
}
inline dravo_dimension::Param texto(std::string t) {
  return dravo_dimension::Param{dravo_dimension::Param::Texto{std::move(t)}};
}

}  // namespace dravo_dimension_test
