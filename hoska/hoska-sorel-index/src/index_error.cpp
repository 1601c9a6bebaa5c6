/*
 * Builds and words index failures: a compact decoding error is reduced to its display text when
 * wrapped, and each kind of error gets its own message prefix or sentence.
 */
#include "hoska_sorel_index/index_error.hpp"
#include "overloaded/overloaded.hpp"

namespace hoska_sorel_index {

using overloaded::Overloaded;

IndexError IndexError::from(compact::CompactError error) {
  return IndexError{Codec{std::string(compact::to_string(error))}};
}

std::string to_string(const IndexError& error) {
  // There is no catch-all lambda, so a new alternative in the variant fails to compile until it
  // gets a message here.
  return std::visit(
      Overloaded{
          [](const IndexError::Embed& e) { return "embeddings: " + hoska_sorel_core::to_string(e.error); },
          [](const IndexError::Io& e) { return "io: " + e.code.message(); },
          [](const IndexError::Codec& e) { return "códec compact: " + e.text; },
          [](const IndexError::ModelMismatch& e) {
            return "modelo del índice (" + hoska_sorel_core::to_string(e.index) + ") \u2260 modelo del vector (" +
                   hoska_sorel_core::to_string(e.vector) + ")";
          },
      },
      error.kind);
}

}  // namespace hoska_sorel_index
