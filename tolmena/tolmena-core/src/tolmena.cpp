/*
 * Applies edits to a replicated map of drawing elements and keeps bounded undo and redo lists
 * beside it. An edit reads the old value, stores the new one through `write`, then records both
 * through `anotar`. Undo and redo go through `replay`, which writes without recording, so a change
 * moves between the lists instead of being added again. Opening and merging raise the clock and
 * the id counter, so later local writes outrank the map's stamps and new ids miss live ones.
 */
#include "tolmena_core/tolmena.hpp"

#include <algorithm>
#include <utility>

#include "tolmena_core/geom.hpp"
#include "tolmena_core/guion.hpp"

namespace tolmena_core {
namespace {

// The greatest counter of `actor` whose slot holds a live element; tombstoned
// ids do not count, so they may be issued again.
std::uint64_t last_live_counter(const Doc& doc, std::uint64_t actor) {
  std::uint64_t best = 0;
  for (const auto& [id, slot] : doc.entries()) {
    if (id.actor == actor && !slot.tombstone()) best = std::max(best, id.contador);
  }
  return best;
}

}  // namespace

Tolmena Tolmena::desde_doc(std::uint64_t actor, Doc doc) {
  Tolmena t(actor);
  // Both scans must come before the move below, which empties `doc`. An actor with no live element
  // gets 0, so its first id is 1.
  t.contador_ = last_live_counter(doc, actor);
  t.reloj_ = doc.max_timestamp();
  t.doc_ = std::move(doc);
  return t;
}

std::optional<Elemento> Tolmena::live_value(ElementoId id) const {
  if (const Elemento* e = doc_.get(id)) return *e;
  return std::nullopt;
}

void Tolmena::write(ElementoId id, const std::optional<Elemento>& value) {
  // The clock already stands at or above the stamps in the map, so stepping it first makes this
  // write the newest one.
  ++reloj_;
  if (value) {
    doc_.set(id, *value, reloj_, actor_);
  } else {
    doc_.remove(id, reloj_, actor_);
  }
}

void Tolmena::anotar(ElementoId id, std::optional<Elemento> antes, std::optional<Elemento> despues) {
  pila_rehacer_.clear();
  // The front holds the oldest change, which is dropped for good once the list is full.
  if (pila_deshacer_.size() >= MAX_HISTORIA) pila_deshacer_.erase(pila_deshacer_.begin());
  pila_deshacer_.push_back(Cambio{id, std::move(antes), std::move(despues)});
}

ElementoId Tolmena::agregar(const Elemento& e) {
  ++contador_;
  const ElementoId id{actor_, contador_};
  write(id, e);
  anotar(id, std::nullopt, e);
  return id;
}

std::size_t Tolmena::agregar_guion(std::string_view guion) {
  const std::vector<Elemento> elementos = guion::parsear_guion(guion);
  for (const Elemento& e : elementos) agregar(e);
  return elementos.size();
}

void Tolmena::editar(ElementoId id, const Elemento& e) {
  // Must be read before the write, or undo would restore the new value.
  std::optional<Elemento> antes = live_value(id);
  write(id, e);
  anotar(id, std::move(antes), e);
}

void Tolmena::mover(ElementoId id, float dx, float dy) {
  // `trasladar` builds the moved copy before `editar` writes, so `e` is no longer needed when the
  // map changes.
  if (const Elemento* e = doc_.get(id)) editar(id, geom::trasladar(*e, dx, dy));
}

void Tolmena::borrar(ElementoId id) {
  std::optional<Elemento> antes = live_value(id);
  write(id, std::nullopt);
  anotar(id, std::move(antes), std::nullopt);
}

std::optional<ElementoId> Tolmena::replay(std::vector<Cambio>& from, std::vector<Cambio>& to,
                                          std::optional<Elemento> Cambio::*side) {
  if (from.empty()) return std::nullopt;
  Cambio c = std::move(from.back());
  from.pop_back();
  // An empty side writes a tombstone. The fresh stamp lets other replicas take the undo as a newer
  // write.
  write(c.id, c.*side);
  const ElementoId id = c.id;
  // Changes only travel between the two lists, so together they stay within
  // the bound without a check here.
  to.push_back(std::move(c));
  return id;
}

std::optional<ElementoId> Tolmena::deshacer() {
  return replay(pila_deshacer_, pila_rehacer_, &Cambio::antes);
}

std::optional<ElementoId> Tolmena::rehacer() {
  return replay(pila_rehacer_, pila_deshacer_, &Cambio::despues);
}

std::optional<ElementoId> Tolmena::elemento_en(float x, float y, float tolerancia) const {
  std::optional<ElementoId> top;
  for (const auto& [id, slot] : doc_.entries()) {
    // Entries run by actor, then counter, so the last hit has the greatest id and counts as
    // topmost.
    if (slot.value && geom::contiene(*slot.value, x, y, tolerancia)) top = id;
  }
  return top;
}

void Tolmena::fusionar(const Doc& otro) {
  reloj_ = std::max(reloj_, otro.max_timestamp());
  doc_ = doc_.join(otro);
  // A replica sharing our actor may have issued counters past ours; issuing
  // one of those again would overwrite its live element.
  contador_ = std::max(contador_, last_live_counter(doc_, actor_));
}

Doc Tolmena::delta_desde(std::uint64_t t) const {
  return doc_.desde_timestamp(t);
}

compact::Bytes Tolmena::doc_a_bytes() const {
  return compact::encode_compact(doc_);
}

std::optional<Doc> Tolmena::doc_desde_bytes(std::span<const std::uint8_t> bytes) {
  auto doc = Doc::deserialize(bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace tolmena_core
