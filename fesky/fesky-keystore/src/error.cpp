/*
 * Turns a keystore failure into the Spanish text shown for it. std::visit picks the lambda for the
 * alternative held in `kind`, so an alternative added to Error without a lambda here does not
 * compile. Expected version and length come from the format's constants, and the tests compare
 * several of these texts word for word.
 */
#include "fesky_keystore/error.hpp"

#include <fmt/format.h>

#include "fesky_keystore/encrypted_seed.hpp"
#include "overloaded/overloaded.hpp"

namespace fesky_keystore {

std::string to_string(const Error& error) {
  // std::visit needs one return type from every lambda; those returning a literal declare
  // std::string to match fmt::format.
  return std::visit(overloaded::Overloaded{
                        [](const Error::Io& e) {
                          // Without a path the text is "I/O: " and the system's message, avoiding
                          // an empty part between two colons.
                          if (e.path.empty()) return fmt::format("I/O: {}", e.code.message());
                          return fmt::format("I/O: {}: {}", e.path, e.code.message());
                        },
                        [](const Error::BadMagic&) -> std::string {
                          return "magic inválido — el archivo no parece un keystore de fesky";
                        },
                        [](const Error::UnsupportedVersion& e) {
                          // Version 2 reads "2 (esta build soporta 1)".
                          return fmt::format("versión de esquema desconocida: {} (esta build soporta {})",
                                             e.version, SCHEMA_VERSION);
                        },
                        [](const Error::BadLength& e) {
                          return fmt::format("largo de blob inválido: {} bytes (se esperaba exactamente {})",
                                             e.length, ENCRYPTED_SEED_BYTES);
                        },
                        [](const Error::KeyDerivation& e) {
                          // The inner message is appended unchanged, in whatever language it came.
                          return fmt::format("no se pudo derivar la clave desde la passphrase: {}",
                                             e.message);
                        },
                        [](const Error::Authentication&) -> std::string {
                          return "autenticación fallida — passphrase incorrecta o archivo manipulado";
                        },
                        [](const Error::NoDataDir&) -> std::string {
                          return "no se pudo resolver el directorio de datos del usuario";
                        },
                        [](const Error::NotFound& e) {
                          return fmt::format("identidad no encontrada en el keystore: {}", e.id.to_string());
                        },
                    },
                    error.kind);
}

}  // namespace fesky_keystore
