#pragma once
// A pin in a loan that no longer matches what the library lends.

#include <optional>
#include <string>

#include "crypto/hash.hpp"

namespace dravo_biblioteca {

struct Caducidad {
  std::string biblioteca;  // the loan's name
  std::string nombre;      // the pinned name as the loan stores it
  crypto::Hash fijada;
  // The current key when the pinned thing still exists; none when it is gone.
  std::optional<crypto::Hash> actual;

  friend bool operator==(const Caducidad&, const Caducidad&) = default;
};

}  // namespace dravo_biblioteca
