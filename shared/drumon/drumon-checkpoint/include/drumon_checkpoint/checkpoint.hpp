#pragma once
// A checkpoint of one stored item (a note, for the notebook) and its bus event.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "drumon_core/evento.hpp"

namespace drumon_checkpoint {

struct Humano {
  friend bool operator==(const Humano&, const Humano&) = default;
};
struct Ia {
  std::string modelo;
  COMPACT_FIELDS(modelo)
  friend bool operator==(const Ia&, const Ia&) = default;
};
// Who made the checkpointed version.
using Autor = std::variant<Humano, Ia>;

// "humano", or "ia:" and the model.
std::string slug(const Autor& autor);

struct Checkpoint {
  std::string app;    // the application tag, e.g. "vormo"
  std::string clave;  // the item's key, e.g. "nota:12"
  std::string titulo;
  crypto::Hash hash;                  // content hash of this version
  std::optional<crypto::Hash> padre;  // content hash of the previous version
  std::uint64_t ts_us = 0;            // microseconds since the Unix epoch
  Autor autor;
  COMPACT_FIELDS(app, clave, titulo, hash, padre, ts_us, autor)
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;

  // The checkpoint event of this record, hashes as lowercase hex; `autor` is
  // not carried.
  drumon_core::Evento a_evento() const;

  // The record behind a checkpoint event whose hashes are 64 hex digits each
  // (either case); none for anything else. `autor` reads back as Humano.
  static std::optional<Checkpoint> desde_evento(const drumon_core::Evento& evento);
};

// 64 lowercase hex digits, high digit first.
std::string hex(const crypto::Hash& bytes);

}  // namespace drumon_checkpoint
