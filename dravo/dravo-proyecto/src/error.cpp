/*
 * Turns a project error into text in two ways: a message in Spanish for the user, and a debug form
 * that names the error's case and its fields. Both visit the same variant, and both get the text
 * of an I/O error from its system code. In the debug form, free text is quoted and escaped, so a
 * stray quote or line break cannot blur where a field ends.
 */
#include "dravo_proyecto/error.hpp"

#include <system_error>

#include "crypto/hex.hpp"
#include "overloaded/overloaded.hpp"

namespace dravo_proyecto {
namespace {

std::string os_text(int codigo) {
  return std::system_category().message(codigo);
}

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; unsigned, they are copied through and UTF-8 text stays intact.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 0x10) out += HEX[b >> 4];
          out += HEX[b & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Four bytes give eight hex digits, of which the first seven are kept.
std::string hash_corto(const crypto::Hash& hash) {
  return crypto::to_hex(std::span(hash.bytes).first(4)).substr(0, 7);
}

std::string to_string(const ProyectoError& error) {
  using E = ProyectoError;
  // There is no catch-all handler, so a new kind of error does not compile until it gets a text
  // here and in debug_string.
  return std::visit(
      overloaded::Overloaded{
          [](const E::Io& e) { return "io: " + os_text(e.codigo); },
          [](const E::Codificacion& e) { return "codificación: " + e.contexto; },
          [](const E::MagiaInvalida&) { return std::string("no es un archivo .dravo (magia inválida)"); },
          [](const E::VersionIncompatible& e) {
            return "versión de proyecto " + std::to_string(e.version) + " incompatible";
          },
          [](const E::ObjetoFaltante& e) { return "objeto faltante " + hash_corto(e.hash); },
          [](const E::RamaInexistente& e) { return "rama inexistente: " + e.nombre; },
      },
      error.tipo);
}

std::string debug_string(const ProyectoError& error) {
  using E = ProyectoError;
  return std::visit(
      overloaded::Overloaded{
          [](const E::Io& e) {
            return "Io(Os { code: " + std::to_string(e.codigo) + ", message: " + debug_quoted(os_text(e.codigo)) +
                   " })";
          },
          [](const E::Codificacion& e) { return "Codificacion(" + debug_quoted(e.contexto) + ")"; },
          [](const E::MagiaInvalida&) { return std::string("MagiaInvalida"); },
          [](const E::VersionIncompatible& e) {
            return "VersionIncompatible(" + std::to_string(e.version) + ")";
          },
          [](const E::ObjetoFaltante& e) {
            // The debug form lists each byte of the hash in decimal, not the seven hex digits of
            // hash_corto.
            std::string out = "ObjetoFaltante([";
            for (std::size_t i = 0; i < e.hash.bytes.size(); ++i) {
              if (i > 0) out += ", ";
              out += std::to_string(e.hash.bytes[i]);
            }
            return out + "])";
          },
          [](const E::RamaInexistente& e) { return "RamaInexistente(" + debug_quoted(e.nombre) + ")"; },
      },
      error.tipo);
}

}  // namespace dravo_proyecto
