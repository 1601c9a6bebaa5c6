/*
 * Describes a stored note as a checkpoint, with a key, a title and a hash of its encoded content,
 * and emits it as an event; an unknown note id produces nothing.
 */
#include "vormo_app/checkpoint.hpp"

#include "crypto/blake3.hpp"
#include "drumon_checkpoint/checkpoint.hpp"
#include "drumon_emit/emit.hpp"
#include "unicode/unicode.hpp"

namespace vormo_app::estado {

std::optional<drumon_checkpoint::Checkpoint> checkpoint_nota(const modelo::Model& model, std::uint64_t id,
                                                             const env::Clock& clock) {
  const auto* note = model.store.get(id);
  if (!note) return std::nullopt;
  const auto bytes = compact::encode_compact(*note);
  drumon_checkpoint::Checkpoint checkpoint;
  checkpoint.app = "vormo";
  checkpoint.clave = "nota:" + std::to_string(id);
  // Trimming serves just to detect a blank title; any other title is kept with its outer spaces.
  checkpoint.titulo = unicode::trim_white_space(note->title).empty() ? std::string(UNTITLED) : note->title;
  // Hashes the whole encoded note, so equal encodings give equal hashes.
  checkpoint.hash = crypto::blake3(bytes);
  checkpoint.ts_us = drumon_emit::ahora_usec(clock);
  return checkpoint;
}

void emitir_checkpoint_nota(const modelo::Model& model, std::uint64_t id) {
  const auto checkpoint = checkpoint_nota(model, id);
  if (!checkpoint) return;
  drumon_emit::emitir_silencioso(checkpoint->a_evento());
}

}  // namespace vormo_app::estado
