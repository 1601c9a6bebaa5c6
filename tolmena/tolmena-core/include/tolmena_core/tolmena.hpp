#pragma once
// One whiteboard: its element map, the clocks that make every local write win,
// and a local history of undoable changes.
//
// Every write is stamped (reloj, actor) after raising `reloj` by one, and the
// board starts from (and merges up to) the map's greatest timestamp, so its own
// writes always apply. The history is not stored: it lives and dies with the
// board. No operation fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "tolmena_core/doc.hpp"
#include "tolmena_core/elemento.hpp"

namespace tolmena_core {

// One undoable change of one element: its live value before and after (none
// when absent or tombstoned before, none after a deletion).
struct Cambio {
  ElementoId id;
  std::optional<Elemento> antes;
  std::optional<Elemento> despues;
  bool operator==(const Cambio&) const = default;
};

class Tolmena {
 public:
  // Changes the two history lists hold together, at most.
  static constexpr std::size_t MAX_HISTORIA = 256;

  // An empty board written by `actor` (the notebook uses actor 1).
  explicit Tolmena(std::uint64_t actor) : actor_(actor) {}

  // A board over `doc`: the element counter resumes from `actor`'s greatest
  // live counter and the clock from the map's greatest timestamp (tombstones
  // included); empty history. An id whose slot was tombstoned can therefore be
  // issued again, and its newer write replaces the tombstone.
  static Tolmena desde_doc(std::uint64_t actor, Doc doc);

  // Adds a copy of `e` under the next id (actor, counter) and returns that id.
  ElementoId agregar(const Elemento& e);
  // Adds the elements a board script describes (see guion.hpp) in line
  // order, each as `agregar` does; returns how many were added.
  std::size_t agregar_guion(std::string_view guion);
  // Writes `e` at `id`, live or not, as an undoable change.
  void editar(ElementoId id, const Elemento& e);
  // Moves the live element at `id` by (dx, dy) board units; nothing otherwise.
  void mover(ElementoId id, float dx, float dy);
  // Tombstones `id` (also when nothing was there) as an undoable change.
  void borrar(ElementoId id);
  // Undoes the newest change with a fresh timestamp; its id, or none when
  // there is nothing to undo.
  std::optional<ElementoId> deshacer();
  // Redoes the newest undone change; its id, or none.
  std::optional<ElementoId> rehacer();
  // The topmost (greatest id) live element within `tolerancia` of (x, y),
  // all in board units.
  std::optional<ElementoId> elemento_en(float x, float y, float tolerancia) const;

  // Merges another replica's map, slot by slot (the greater stamp wins).
  void fusionar(const Doc& otro);
  // The slots written after timestamp `t`, tombstones included.
  Doc delta_desde(std::uint64_t t) const;
  // The element map in the compact encoding.
  compact::Bytes doc_a_bytes() const;
  // Reads a map written by `doc_a_bytes`; none for malformed bytes. Bytes
  // after the map are ignored.
  static std::optional<Doc> doc_desde_bytes(std::span<const std::uint8_t> bytes);

  std::uint64_t actor() const { return actor_; }
  // Counter of the last id issued by `agregar`.
  std::uint64_t contador() const { return contador_; }
  // Timestamp of the last write.
  std::uint64_t reloj() const { return reloj_; }
  const Doc& doc() const { return doc_; }
  // Oldest first.
  const std::vector<Cambio>& pila_deshacer() const { return pila_deshacer_; }
  const std::vector<Cambio>& pila_rehacer() const { return pila_rehacer_; }

 private:
  // Writes `value` (none: a tombstone) at `id` with the next stamp.
  void write(ElementoId id, const std::optional<Elemento>& value);
  // Records a change and forgets what could be redone.
  void anotar(ElementoId id, std::optional<Elemento> antes, std::optional<Elemento> despues);
  std::optional<Elemento> live_value(ElementoId id) const;
  // Moves the newest change of `from` to `to`, writing its `side` value.
  std::optional<ElementoId> replay(std::vector<Cambio>& from, std::vector<Cambio>& to,
                                   std::optional<Elemento> Cambio::*side);

  std::uint64_t actor_ = 0;
  std::uint64_t contador_ = 0;
  std::uint64_t reloj_ = 0;
  Doc doc_;
  std::vector<Cambio> pila_deshacer_;
  std::vector<Cambio> pila_rehacer_;
};

}  // namespace tolmena_core
