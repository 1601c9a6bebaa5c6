#pragma once
// Every note's embedding under one model label, and what follows from them:
// nearest notes, similarity, clusters and a force-directed layout.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "hoska_sorel_index/vector_index.hpp"
#include "vormo_gravity/gravity.hpp"

namespace vormo_gravity {

// The label of `SemanticField::insert`.
inline constexpr std::string_view DEFAULT_LABEL = "vormo-field";

class SemanticField {
 public:
  using Index = hoska_sorel_index::VectorIndex<std::uint64_t>;

  // Note ids in the order of their first insert; each has a vector in index().
  const std::vector<std::uint64_t>& ids() const { return ids_; }
  // Absent until the first insert, which fixes the model {label, length}; that
  // label and length then hold for the field's life, also once it is emptied.
  const std::optional<Index>& index() const { return index_; }

  // Stores or replaces the note's vector. False (and nothing changes) for an
  // empty vector, another label or another length than the field's.
  bool insert_etiquetado(std::uint64_t id, std::vector<float> values, std::string_view label);
  bool insert(std::uint64_t id, std::vector<float> values);
  // True when the note had a vector.
  bool remove(std::uint64_t id);

  // The ids whose vector was stored, replaced or removed since the last call,
  // ascending, each once. None when the field cannot tell (it is new, or its
  // log overflowed): every vector then counts as changed.
  std::optional<std::vector<std::uint64_t>> take_changed();

  // The k other notes most similar to the note, highest score first, equal
  // scores by smaller id; empty for a note without vector.
  std::vector<std::pair<std::uint64_t, float>> nearest(std::uint64_t id, std::size_t k) const;

  // The cosine of the two notes' vectors; absent when either has none.
  std::optional<float> affinity(std::uint64_t a, std::uint64_t b) const;

  // Positions for every note, in ids() order: a circle of params.radius, then
  // params.iterations steps of attraction by similarity against repulsion.
  std::vector<NotePlacement> gravity_layout(const Params& params) const;

  // Where note `id` should appear among `placements`: their mean weighted by
  // positive affinity (or a point on a golden-angle spiral), then pushed to
  // keep 30 units from each placement.
  Position anchor_new(std::uint64_t id, std::span<const NotePlacement> placements) const;

  // Groups of notes linked by a similarity ≥ threshold (transitively): ids
  // ascending in each group, groups by their smallest id.
  std::vector<std::vector<std::uint64_t>> clusters(float threshold) const;

 private:
  // Scores of every stored vector against note `id`'s, in index().keys() order.
  std::vector<float> scores_against(std::uint64_t id) const;
  // Index slot (position in index().keys()) of each of ids().
  std::vector<std::size_t> slots_of_ids() const;

  void changed(std::uint64_t id);

  std::vector<std::uint64_t> ids_;
  std::optional<Index> index_;
  std::vector<std::uint64_t> changed_;
  bool everything_changed_ = true;
};

}  // namespace vormo_gravity
