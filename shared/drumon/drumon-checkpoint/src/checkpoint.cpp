/*
 * Turns a checkpoint into its bus event and back, and writes authors and hashes as text. Hashes
 * travel as hex strings, so the way out always yields an event, while the way back checks the
 * class, the payload type and the hashes and gives none at the first mismatch.
 */
#include "drumon_checkpoint/checkpoint.hpp"

namespace drumon_checkpoint {

std::string slug(const Autor& autor) {
  if (const auto* ia = std::get_if<Ia>(&autor)) return "ia:" + ia->modelo;
  return "humano";
}

std::string hex(const crypto::Hash& bytes) { return bytes.to_hex(); }

drumon_core::Evento Checkpoint::a_evento() const {
  std::optional<std::string> padre_hex;
  if (padre) padre_hex = hex(*padre);
  return drumon_core::Evento::checkpoint(app, clave, titulo, hex(hash), std::move(padre_hex), ts_us);
}

std::optional<Checkpoint> Checkpoint::desde_evento(const drumon_core::Evento& evento) {
  if (evento.clase != drumon_core::Clase::Checkpoint) return std::nullopt;
  const auto* archivo = std::get_if<drumon_core::Archivo>(&evento.payload);
  if (archivo == nullptr) return std::nullopt;
  auto hash = crypto::Hash::from_hex(archivo->hash);
  if (!hash) return std::nullopt;
  std::optional<crypto::Hash> padre;
  // A missing padre stays missing, but one that is present and malformed, even an empty string,
  // refuses the whole event.
  if (archivo->padre) {
    padre = crypto::Hash::from_hex(*archivo->padre);
    if (!padre) return std::nullopt;
  }
  return Checkpoint{evento.origen, evento.sujeto, evento.titulo, *hash, padre, evento.ts_us, Humano{}};
}

}  // namespace drumon_checkpoint
