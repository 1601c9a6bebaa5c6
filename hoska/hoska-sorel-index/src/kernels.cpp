/*
 * Computes the dot products of one query with many vectors packed sixteen to a block, using a
 * kernel per instruction set. The CPU is probed once, on first use, and the usable paths are kept
 * in a list from narrowest to widest. Callers pick a path from that list and hand it to
 * block_dots, which dispatches to the matching kernel. Each lane is summed in index order on every
 * path.
 */
#include "kernels.hpp"

#include <array>

namespace hoska_sorel_index::detail {

namespace {

constexpr std::size_t KERNEL_LANES = 16;

void dots_scalar(const float* blocks, std::size_t block_count, std::size_t dim, const float* query,
                 float* out) {
  for (std::size_t b = 0; b < block_count; ++b) {
    // Value j of lane l is at p[j * 16 + l]; with dim 384 a block spans 6144 floats, so block 2
    // starts at 12288.
    const float* p = blocks + b * dim * KERNEL_LANES;
    float acc[KERNEL_LANES] = {};
    for (std::size_t j = 0; j < dim; ++j) {
      const float q = query[j];
      for (std::size_t l = 0; l < KERNEL_LANES; ++l) acc[l] += q * p[j * KERNEL_LANES + l];
    }
    for (std::size_t l = 0; l < KERNEL_LANES; ++l) out[b * KERNEL_LANES + l] = acc[l];
  }
}

// Several blocks at once keep independent additions in flight and give the
// prefetcher several sequential streams. W floats a register, B blocks a pass.
// Written with vector extensions and always inlined into the per-ISA entry
// points below, so each is compiled for that entry point's instruction set.
template <std::size_t W, std::size_t B>
[[gnu::always_inline]] inline void dots_pass(const float* blocks, std::size_t dim, const float* query,
                                             float* out) {
  typedef float Reg __attribute__((vector_size(W * sizeof(float))));
  // W must divide 16. With W = 8 and B = 4, a pass keeps 2 * 4 = 8 running sums registers.
  constexpr std::size_t R = KERNEL_LANES / W;  // registers a block
  const std::size_t stride = dim * KERNEL_LANES;
  Reg acc[B][R];
  for (std::size_t b = 0; b < B; ++b)
    for (std::size_t r = 0; r < R; ++r) acc[b][r] = Reg{};
  for (std::size_t j = 0; j < dim; ++j) {
    const float q = query[j];
    for (std::size_t b = 0; b < B; ++b) {
      for (std::size_t r = 0; r < R; ++r) {
        Reg v;
        // Copying through memcpy puts no alignment demand on the block data and avoids aliasing
        // float storage as a vector type.
        __builtin_memcpy(&v, blocks + b * stride + j * KERNEL_LANES + r * W, sizeof v);
        acc[b][r] = acc[b][r] + q * v;
      }
    }
  }
  for (std::size_t b = 0; b < B; ++b)
    for (std::size_t r = 0; r < R; ++r) __builtin_memcpy(out + b * KERNEL_LANES + r * W, &acc[b][r], sizeof(Reg));
}

template <std::size_t W, std::size_t B>
[[gnu::always_inline]] inline void dots_all(const float* blocks, std::size_t block_count, std::size_t dim,
                                            const float* query, float* out) {
  const std::size_t stride = dim * KERNEL_LANES;
  std::size_t b = 0;
  // Full groups of B go first, then leftovers singly: 10 blocks with B = 4 run as 0-3, 4-7, 8 and
  // 9.
  for (; b + B <= block_count; b += B) dots_pass<W, B>(blocks + b * stride, dim, query, out + b * KERNEL_LANES);
  for (; b < block_count; ++b) dots_pass<W, 1>(blocks + b * stride, dim, query, out + b * KERNEL_LANES);
}

// SSE2 is part of x86-64.
void dots_sse2(const float* blocks, std::size_t block_count, std::size_t dim, const float* query, float* out) {
  dots_all<4, 2>(blocks, block_count, dim, query, out);
}

__attribute__((target("avx"))) void dots_avx(const float* blocks, std::size_t block_count, std::size_t dim,
                                             const float* query, float* out) {
  dots_all<8, 4>(blocks, block_count, dim, query, out);
}

__attribute__((target("avx512f"))) void dots_avx512(const float* blocks, std::size_t block_count,
                                                     std::size_t dim, const float* query, float* out) {
  dots_all<16, 4>(blocks, block_count, dim, query, out);
}

struct Paths {
  std::array<KernelPath, 4> list{};
  std::size_t count = 0;
};

Paths detect() {
  Paths p;
  // Append order matters, because best_path takes the last entry; these two unconditional entries
  // also keep its count - 1 from underflowing.
  p.list[p.count++] = KernelPath::Scalar;
  p.list[p.count++] = KernelPath::Sse2;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx")) p.list[p.count++] = KernelPath::Avx;
  if (__builtin_cpu_supports("avx512f")) p.list[p.count++] = KernelPath::Avx512;
  return p;
}

const Paths& paths() {
  // Initialised once, even with concurrent first calls, and never moved, so the span from
  // supported_paths stays valid.
  static const Paths p = detect();
  return p;
}

}  // namespace

std::span<const KernelPath> supported_paths() { return {paths().list.data(), paths().count}; }

KernelPath best_path() { return paths().list[paths().count - 1]; }

const char* name(KernelPath path) {
  switch (path) {
    case KernelPath::Scalar:
      return "scalar";
    case KernelPath::Sse2:
      return "sse2";
    case KernelPath::Avx:
      return "avx";
    case KernelPath::Avx512:
      return "avx512";
  }
  return "?";
}

// The path is not checked against the CPU, so pass one from supported_paths; an unsupported one
// can fault on an illegal instruction. Whole blocks are written, so out needs block_count * 16
// places even when the last block is partly filled.
void block_dots(KernelPath path, const float* blocks, std::size_t block_count, std::size_t dim,
                const float* query, float* out) {
  switch (path) {
    case KernelPath::Scalar:
      return dots_scalar(blocks, block_count, dim, query, out);
    case KernelPath::Sse2:
      return dots_sse2(blocks, block_count, dim, query, out);
    case KernelPath::Avx:
      return dots_avx(blocks, block_count, dim, query, out);
    case KernelPath::Avx512:
      return dots_avx512(blocks, block_count, dim, query, out);
  }
}

}  // namespace hoska_sorel_index::detail
