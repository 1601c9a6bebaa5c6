/*
 * Builds a model's display label, adding a hash prefix only when a hash is present.
 */
#include "hoska_sorel_core/model_id.hpp"

namespace hoska_sorel_core {

std::string to_string(const ModelId& model) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = model.name;
  out += '(';
  out += std::to_string(model.dim);
  out += 'd';
  if (model.hash) {
    out += "\u00b7b3:";
    for (int i = 0; i < 2; ++i) {
      std::uint8_t b = (*model.hash)[static_cast<std::size_t>(i)];
      // High nibble first, so 0x0a gives "0a" and the leading zero is kept.
      out += HEX[b >> 4];
      out += HEX[b & 0x0f];
    }
  }
  out += ')';
  return out;
}

}  // namespace hoska_sorel_core
