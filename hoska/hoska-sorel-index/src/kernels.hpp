#pragma once
// Dot products of one query with blocks of 16 transposed vectors. Every path
// rounds each product and each addition alone, lane by lane in index order, so
// all paths give the same bits as the plain loop.

#include <cstddef>
#include <span>

namespace hoska_sorel_index::detail {

enum class KernelPath { Scalar, Sse2, Avx, Avx512 };

// The paths this CPU (and OS) can run, plainest first.
std::span<const KernelPath> supported_paths();
KernelPath best_path();
const char* name(KernelPath path);

// out[b * 16 + lane] = Σ_j query[j] · blocks[b * dim * 16 + j * 16 + lane].
void block_dots(KernelPath path, const float* blocks, std::size_t block_count, std::size_t dim,
                const float* query, float* out);

}  // namespace hoska_sorel_index::detail
