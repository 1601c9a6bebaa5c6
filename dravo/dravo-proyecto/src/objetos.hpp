#pragma once
// Reading and writing stored objects, shared by the operations on commits,
// trees, documents, diffs and history.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "dravo_proyecto/proyecto.hpp"

namespace dravo_proyecto::objetos {

using Objetos = std::map<crypto::Hash, compact::Bytes>;

ProyectoError faltante(const crypto::Hash& key);
ProyectoError indescifrable();

// The bytes stored under `key`, or ObjetoFaltante.
std::expected<std::span<const std::uint8_t>, ProyectoError> bytes_de(const Objetos& objetos,
                                                                     const crypto::Hash& key);

// The object under `key` decoded as a T from its first byte.
template <class T>
std::expected<T, ProyectoError> leer(const Objetos& objetos, const crypto::Hash& key) {
  const auto bytes = bytes_de(objetos, key);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = compact::decode_compact<T>(*bytes);
  if (!value) return std::unexpected(indescifrable());
  return std::move(*value);
}

// A document's bytes in the current form, or Codificacion("serializar objeto").
std::expected<compact::Bytes, ProyectoError> codificar(const DocEstado& doc);

// A document object of any form, brought to the current one. A form whose
// record ends exactly at the last byte wins over one that stops early; among
// several of either kind the newest form wins.
std::optional<DocEstado> decode_any_form(std::span<const std::uint8_t> bytes);

}  // namespace dravo_proyecto::objetos
