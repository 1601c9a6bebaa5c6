#pragma once
// Failures of the keystore and of sealing a seed.

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "fesky_core/identity.hpp"

namespace fesky_keystore {

struct Error {
  // A file-system failure: the path involved and the system's error.
  struct Io {
    std::error_code code;
    std::string path;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The file does not begin with "feskykey".
  struct BadMagic {
    friend bool operator==(const BadMagic&, const BadMagic&) = default;
  };
  struct UnsupportedVersion {
    std::uint32_t version = 0;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
  };
  struct BadLength {
    std::uint64_t length = 0;
    friend bool operator==(const BadLength&, const BadLength&) = default;
  };
  // Argon2id refused: its own text.
  struct KeyDerivation {
    std::string message;
    friend bool operator==(const KeyDerivation&, const KeyDerivation&) = default;
  };
  // A wrong passphrase or altered bytes; the two cannot be told apart.
  struct Authentication {
    friend bool operator==(const Authentication&, const Authentication&) = default;
  };
  // Neither XDG_DATA_HOME nor HOME names a folder.
  struct NoDataDir {
    friend bool operator==(const NoDataDir&, const NoDataDir&) = default;
  };
  struct NotFound {
    fesky_core::identity::IdentityId id;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };

  std::variant<Io, BadMagic, UnsupportedVersion, BadLength, KeyDerivation, Authentication, NoDataDir,
               NotFound>
      kind;
  friend bool operator==(const Error&, const Error&) = default;
};

// The display text, e.g. "largo de blob inválido: 87 bytes (se esperaba exactamente 88)".
std::string to_string(const Error& error);

}  // namespace fesky_keystore
