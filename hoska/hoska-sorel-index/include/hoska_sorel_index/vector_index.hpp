#pragma once
// An in-memory store of vectors of one embedding model, each under a key,
// searched by cosine similarity against a query.
//
// Scores are exactly those of hoska_sorel_core's in-order f32 cosine. The
// vectors are kept transposed in blocks of 16, so a scan advances 16 (or more)
// dot products together, one per SIMD lane, each summed in index order; each
// stored vector's sum of squares is computed once, when it is inserted.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hoska_sorel_core/embedding_vector.hpp"
#include "hoska_sorel_core/model_id.hpp"
#include "hoska_sorel_index/index_error.hpp"

namespace hoska_sorel_index {

// Euclidean norm, summed in f32 in index order; 0 for no values.
float norm(std::span<const float> values);

// The score of one stored vector: 0 when it is empty or either norm is zero,
// else the in-order dot product over the shorter list divided by
// query_norm × its own norm, clamped to [-1, 1] (NaN passes).
float cosine_raw(std::span<const float> query, float query_norm, std::span<const float> stored);

namespace detail {

template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t ALIGN{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), ALIGN)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, ALIGN); }
  friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};

// Vectors of one length in slots 0..size-1. Slot s lives in block s / 16, lane
// s % 16; a block holds value j of its 16 vectors at [j * 16, j * 16 + 16).
//
// Blocks are kept in pieces of PIECE_BLOCKS blocks, so that growing never copies
// (nor holds twice over) what is already stored: only the first piece grows in
// place, which keeps a small store small; every later piece is made at its full size.
class BlockStore {
 public:
  static constexpr std::size_t LANES = 16;
  static constexpr std::size_t PIECE_BLOCKS = 64;

  explicit BlockStore(std::size_t dim) : dim_(dim) {}

  std::size_t dim() const { return dim_; }
  std::size_t size() const { return size_; }
  // Bytes of vector data a full scan reads.
  std::size_t byte_size() const { return block_count() * dim_ * LANES * sizeof(float); }
  // Pieces of storage held (diagnostics, tests).
  std::size_t pieces() const { return pieces_.size(); }

  // `values` has dim() values.
  void push(std::span<const float> values);
  void assign(std::size_t slot, std::span<const float> values);
  // Drops `slot`; the last slot moves into its place.
  void swap_remove(std::size_t slot);
  std::vector<float> values(std::size_t slot) const;

  // out[s] = cosine_raw(query, query_norm, values(s)); query has dim() values,
  // out has size() places.
  void scores(std::span<const float> query, float query_norm, std::span<float> out) const;

 private:
  using Piece = std::vector<float, CacheLineAllocator<float>>;

  std::size_t block_count() const { return (size_ + LANES - 1) / LANES; }
  // Value 0 of the slot's vector; value j is j * LANES further on.
  float* lane(std::size_t slot);
  const float* lane(std::size_t slot) const;
  void write(std::size_t slot, std::span<const float> values);

  std::size_t dim_;
  std::size_t size_ = 0;
  std::vector<Piece> pieces_;
  std::vector<float> squares_;  // Σ v² in index order, per slot
};

// Slots of the k best scores ≥ min_score (a NaN never passes), best first by
// the IEEE 754 total order; equal scores keep slot order.
std::vector<std::size_t> rank_top(std::span<const float> scores, std::size_t k, float min_score);

// ModelMismatch for another model, Embed(DimensionMismatch) for a length that
// is not the model's dim.
std::optional<IndexError> check_vector(const hoska_sorel_core::ModelId& model,
                                       const hoska_sorel_core::EmbeddingVector& vector);

}  // namespace detail

template <class K, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class VectorIndex {
 public:
  using Key = K;
  using Match = std::pair<K, float>;

  explicit VectorIndex(hoska_sorel_core::ModelId model)
      : model_(std::move(model)), store_(static_cast<std::size_t>(model_.dim)) {}

  const hoska_sorel_core::ModelId& model() const { return model_; }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  bool contains(const K& key) const { return slots_.contains(key); }
  // Keys in scan order (the order of `scores`); removal reorders them.
  const std::vector<K>& keys() const { return keys_; }
  // A copy of the values stored under the key.
  std::optional<std::vector<float>> values(const K& key) const {
    auto it = slots_.find(key);
    if (it == slots_.end()) return std::nullopt;
    return store_.values(it->second);
  }
  std::size_t byte_size() const { return store_.byte_size(); }

  // Stores the vector's values under the key, replacing earlier ones. Refuses
  // another model (ModelMismatch) and a length other than the model's dim.
  std::expected<void, IndexError> insert(K key, hoska_sorel_core::EmbeddingVector vector) {
    if (auto bad = detail::check_vector(model_, vector)) return std::unexpected(std::move(*bad));
    if (auto it = slots_.find(key); it != slots_.end()) {
      store_.assign(it->second, vector.values);
      return {};
    }
    store_.push(vector.values);
    keys_.push_back(key);
    slots_.emplace(std::move(key), keys_.size() - 1);
    return {};
  }

  // True when the key had values.
  bool remove(const K& key) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return false;
    const std::size_t slot = it->second;
    const std::size_t last = keys_.size() - 1;
    slots_.erase(it);
    store_.swap_remove(slot);
    if (slot != last) {
      keys_[slot] = std::move(keys_[last]);
      slots_.find(keys_[slot])->second = slot;
    }
    keys_.pop_back();
    return true;
  }

  // The score of every stored vector, in the order of keys().
  std::expected<std::vector<float>, IndexError> scores(const hoska_sorel_core::EmbeddingVector& query) const {
    if (auto bad = detail::check_vector(model_, query)) return std::unexpected(std::move(*bad));
    std::vector<float> out(store_.size());
    store_.scores(query.values, norm(query.values), out);
    return out;
  }

  // The k best (key, score) pairs with score ≥ min_score, highest first; equal
  // scores come in keys() order. A NaN score is never returned.
  std::expected<std::vector<Match>, IndexError> search(const hoska_sorel_core::EmbeddingVector& query,
                                                       std::size_t k, float min_score) const {
    if (auto bad = detail::check_vector(model_, query)) return std::unexpected(std::move(*bad));
    // The scores go into the buffer of the search before, which keeps its room.
    scratch_.resize(store_.size());
    store_.scores(query.values, norm(query.values), scratch_);
    std::vector<Match> out;
    for (std::size_t slot : detail::rank_top(scratch_, k, min_score))
      out.emplace_back(keys_[slot], scratch_[slot]);
    return out;
  }

 private:
  hoska_sorel_core::ModelId model_;
  std::unordered_map<K, std::size_t, Hash, KeyEqual> slots_;
  std::vector<K> keys_;  // slot → key
  detail::BlockStore store_;
  mutable std::vector<float> scratch_;  // scores of the last search
};

}  // namespace hoska_sorel_index
