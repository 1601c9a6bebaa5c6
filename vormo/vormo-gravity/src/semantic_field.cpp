/*
 * Keeps three things in step: the vector index, the note ids in insertion order, and a log of
 * changed ids. Inserts and removals update the index first and touch the ids and the log only once
 * it has accepted the change. Queries read scores in the index's own key order, and slots_of_ids()
 * translates that order for callers working in ids() order.
 */
#include "vormo_gravity/semantic_field.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "hoska_sorel_core/similarity.hpp"

namespace vormo_gravity {

using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;

bool SemanticField::insert_etiquetado(std::uint64_t id, std::vector<float> values, std::string_view label) {
  if (values.empty()) return false;
  if (!index_) index_.emplace(ModelId{std::string(label), values.size(), std::nullopt});
  if (index_->model().name != label) return false;
  auto vector = EmbeddingVector::create(index_->model(), std::move(values));
  if (!vector) return false;
  // Has to be asked before the insert, after which the id would be present either way. A replaced
  // note keeps its place in ids_.
  const bool known = index_->contains(id);
  if (!index_->insert(id, std::move(*vector))) return false;
  if (!known) ids_.push_back(id);
  changed(id);
  return true;
}

bool SemanticField::insert(std::uint64_t id, std::vector<float> values) {
  return insert_etiquetado(id, std::move(values), DEFAULT_LABEL);
}

bool SemanticField::remove(std::uint64_t id) {
  if (!index_ || !index_->remove(id)) return false;
  if (auto it = std::find(ids_.begin(), ids_.end(), id); it != ids_.end()) ids_.erase(it);
  changed(id);
  return true;
}

void SemanticField::changed(std::uint64_t id) {
  // While everything counts as changed, single ids add nothing.
  if (everything_changed_) return;
  // Repeats are logged too and dropped only in take_changed(), so they count towards the limit:
  // with 10 notes the 1045th entry overflows it.
  changed_.push_back(id);
  // Undrained, the log stays bounded by falling back to "everything".
  if (changed_.size() > 1024 + 2 * ids_.size()) {
    changed_.clear();
    everything_changed_ = true;
  }
}

std::optional<std::vector<std::uint64_t>> SemanticField::take_changed() {
  // Log and flag are both reset by the same call, so tracking starts afresh even when the answer
  // is nullopt.
  auto ids = std::exchange(changed_, {});
  if (std::exchange(everything_changed_, false)) return std::nullopt;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Needs index_ to be set, which callers check first. The result is empty when the note has no
// vector or the index gives no scores.
std::vector<float> SemanticField::scores_against(std::uint64_t id) const {
  auto values = index_->values(id);
  if (!values) return {};
  auto scores = index_->scores(EmbeddingVector{index_->model(), std::move(*values)});
  return scores ? std::move(*scores) : std::vector<float>{};
}

std::vector<std::size_t> SemanticField::slots_of_ids() const {
  std::unordered_map<std::uint64_t, std::size_t> slot;
  const auto& keys = index_->keys();
  for (std::size_t s = 0; s < keys.size(); ++s) slot.emplace(keys[s], s);
  std::vector<std::size_t> out;
  out.reserve(ids_.size());
  // Relies on each id in ids_ being a key of the index; at() throws if the two ever drift apart.
  for (std::uint64_t id : ids_) out.push_back(slot.at(id));
  return out;
}

std::vector<std::pair<std::uint64_t, float>> SemanticField::nearest(std::uint64_t id, std::size_t k) const {
  if (!index_ || index_->empty() || !index_->contains(id) || k == 0) return {};
  // Every score at once, then our own order: the index's order among equal
  // scores is its scan order, which removals shuffle.
  const std::vector<float> scores = scores_against(id);
  const auto& keys = index_->keys();
  std::vector<std::pair<std::uint64_t, float>> others;
  others.reserve(keys.size());
  for (std::size_t s = 0; s < scores.size(); ++s) {
    // The comparison also drops NaN scores, which would break the strict ordering that
    // partial_sort needs.
    if (keys[s] != id && scores[s] >= -1.0f) others.emplace_back(keys[s], scores[s]);
  }
  const auto ahead = [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  // A k beyond the number of candidates returns them all.
  const std::size_t n = std::min(k, others.size());
  std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(n), others.end(), ahead);
  others.resize(n);
  return others;
}

std::optional<float> SemanticField::affinity(std::uint64_t a, std::uint64_t b) const {
  if (!index_ || index_->empty()) return std::nullopt;
  auto va = index_->values(a);
  auto vb = index_->values(b);
  if (!va || !vb || va->size() != vb->size()) return std::nullopt;
  return hoska_sorel_core::cosine(*va, *vb);
}

}  // namespace vormo_gravity
