/*
 * Keeps vectors transposed in blocks of LANES slots, scores a query against whole blocks at once
 * and ranks the results. BlockStore fills slots through push and write, which also cache each
 * vector's sum of squares; scores then feeds one piece after another to block_dots and turns the
 * dots into cosines with those cached sums. rank_top picks slots from such scores. Slots stay
 * dense, because swap_remove moves the last vector into the gap, so a slot number held outside
 * must follow that move.
 */
#include "hoska_sorel_index/vector_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "hoska_sorel_core/similarity.hpp"
#include "kernels.hpp"

namespace hoska_sorel_index {

using hoska_sorel_core::EmbedError;

float norm(std::span<const float> values) { return std::sqrt(hoska_sorel_core::sum_of_squares(values)); }

float cosine_raw(std::span<const float> query, float query_norm, std::span<const float> stored) {
  if (stored.empty()) return 0.0f;
  return hoska_sorel_core::cosine_from_parts(hoska_sorel_core::dot(query, stored), query_norm,
                                             hoska_sorel_core::sum_of_squares(stored));
}

namespace detail {

namespace {
constexpr std::size_t L = BlockStore::LANES;

// Larger key ranks first, matching the IEEE 754 total order of the floats.
std::int32_t total_order_key(float f) {
  const auto i = std::bit_cast<std::int32_t>(f);
  // Negative floats have their magnitude bits flipped, as the shifts give 0x7fffffff for them and
  // 0 for the rest. So -2.0f (0xc0000000) becomes 0xbfffffff, below -1.0f's 0xc07fffff, and -0.0f
  // becomes -1, just under +0.0f.
  return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

KernelPath kernel() {
  static const KernelPath path = best_path();
  return path;
}
}  // namespace

// Points at value 0 of the slot; value j lies j * L floats further on. With 16 lanes, slot 18 in
// the first piece is block 1, lane 2, at offset dim_ * 16 + 2. The block must already exist, so
// this can't be called when dim_ is 0.
float* BlockStore::lane(std::size_t slot) {
  const std::size_t block = slot / L;
  return pieces_[block / PIECE_BLOCKS].data() + (block % PIECE_BLOCKS) * dim_ * L + slot % L;
}

const float* BlockStore::lane(std::size_t slot) const {
  return const_cast<BlockStore*>(this)->lane(slot);
}

// Vectors without values (a model of dimension 0) take no storage at all.
void BlockStore::write(std::size_t slot, std::span<const float> values) {
  if (dim_ > 0) {
    float* base = lane(slot);
    for (std::size_t j = 0; j < dim_; ++j) base[j * L] = values[j];
  }
  squares_[slot] = hoska_sorel_core::sum_of_squares(values);
}

void BlockStore::push(std::span<const float> values) {
  // A block is added just when the ones before it are full; otherwise the new slot takes a zeroed
  // lane of the last block.
  if (dim_ > 0 && size_ % L == 0) {
    const std::size_t block_floats = dim_ * L;
    if (pieces_.empty() || pieces_.back().size() == PIECE_BLOCKS * block_floats) {
      pieces_.emplace_back();
      if (pieces_.size() > 1) pieces_.back().reserve(PIECE_BLOCKS * block_floats);
    }
    Piece& last = pieces_.back();
    // The first piece doubles, but never past its full size.
    if (last.size() == last.capacity()) {
      last.reserve(std::min(std::max(2 * last.capacity(), block_floats), PIECE_BLOCKS * block_floats));
    }
    last.resize(last.size() + block_floats, 0.0f);
  }
  // write assigns squares_[slot], so the entry has to exist first.
  squares_.push_back(0.0f);
  write(size_++, values);
}

void BlockStore::assign(std::size_t slot, std::span<const float> values) { write(slot, values); }

std::vector<float> BlockStore::values(std::size_t slot) const {
  std::vector<float> out(dim_);
  if (dim_ == 0) return out;
  const float* base = lane(slot);
  for (std::size_t j = 0; j < dim_; ++j) out[j] = base[j * L];
  return out;
}

// Needs slot < size_; on an empty store size_ - 1 would wrap.
void BlockStore::swap_remove(std::size_t slot) {
  const std::size_t last = size_ - 1;
  if (slot != last) squares_[slot] = squares_[last];
  squares_.pop_back();
  --size_;
  if (dim_ == 0) return;
  float* from = lane(last);
  if (slot != last) {
    float* to = lane(slot);
    for (std::size_t j = 0; j < dim_; ++j) to[j * L] = from[j * L];
  }
  for (std::size_t j = 0; j < dim_; ++j) from[j * L] = 0.0f;  // padding lanes stay zero
  // The removed lane was its block's first, as when 17 vectors become 16, so the block is now
  // empty.
  if (size_ % L == 0) {
    Piece& piece = pieces_.back();
    piece.resize(piece.size() - dim_ * L);
    if (piece.empty()) pieces_.pop_back();
  }
}

void BlockStore::scores(std::span<const float> query, float query_norm, std::span<float> out) const {
  if (dim_ == 0) {
    std::fill_n(out.begin(), size_, 0.0f);
    return;
  }
  const KernelPath path = kernel();
  alignas(64) float dots[PIECE_BLOCKS * L];
  std::size_t slot0 = 0;
  for (const Piece& piece : pieces_) {
    const std::size_t n = piece.size() / (dim_ * L);
    block_dots(path, piece.data(), n, dim_, query.data(), dots);
    // Cuts off the padding lanes: 17 vectors in two blocks of 16 give 32 dots, of which 17 count.
    const std::size_t live = std::min(n * L, size_ - slot0);
    for (std::size_t i = 0; i < live; ++i) {
      out[slot0 + i] = hoska_sorel_core::cosine_from_parts(dots[i], query_norm, squares_[slot0 + i]);
    }
    slot0 += live;
  }
}

// Keeps a heap of at most k candidates, so a long scan with a small k never sorts the whole list.
std::vector<std::size_t> rank_top(std::span<const float> scores, std::size_t k, float min_score) {
  struct Candidate {
    std::int32_t key;
    std::size_t slot;
  };
  // `before(a, b)`: a ranks ahead of b. As the heap's order, it keeps the
  // weakest of the best k at the front.
  const auto before = [](const Candidate& a, const Candidate& b) {
    // Equal scores go to the lower slot, which makes the order total and the result repeatable.
    return a.key != b.key ? a.key > b.key : a.slot < b.slot;
  };
  std::vector<Candidate> heap;
  if (k == 0) return {};
  heap.reserve(std::min(k, scores.size()));
  for (std::size_t slot = 0; slot < scores.size(); ++slot) {
    const float s = scores[slot];
    // Written as a negation so that a NaN score is dropped, and a NaN min_score drops everything.
    if (!(s >= min_score)) continue;
    const Candidate c{total_order_key(s), slot};
    if (heap.size() < k) {
      heap.push_back(c);
      std::push_heap(heap.begin(), heap.end(), before);
    } else if (before(c, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), before);
      heap.back() = c;
      std::push_heap(heap.begin(), heap.end(), before);
    }
  }
  std::sort_heap(heap.begin(), heap.end(), before);
  std::vector<std::size_t> out;
  out.reserve(heap.size());
  for (const Candidate& c : heap) out.push_back(c.slot);
  return out;
}

std::optional<IndexError> check_vector(const hoska_sorel_core::ModelId& model,
                                       const hoska_sorel_core::EmbeddingVector& vector) {
  if (vector.model != model) return IndexError{IndexError::ModelMismatch{model, vector.model}};
  // Decoded vectors are not checked against their model; one of another
  // length would be read past its end in the transposed store.
  if (vector.values.size() != model.dim) {
    return IndexError{IndexError::Embed{EmbedError{EmbedError::DimensionMismatch{model.dim, vector.values.size()}}}};
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace hoska_sorel_index
