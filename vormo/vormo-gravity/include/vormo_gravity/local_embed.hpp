#pragma once
// The trigram embedding used when no embeddings daemon is reachable.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vormo_gravity {

// `dim` values: every window of three bytes of the Unicode-lowercased UTF-8
// text adds ±1 to a bucket chosen by its FNV-1a hash (a text of one or two
// bytes puts them, over 255, in the first values), then the whole is scaled to
// unit length. All zeros for the empty text; no values at all for dim 0.
std::vector<float> local_embed(std::string_view text, std::size_t dim);

}  // namespace vormo_gravity
