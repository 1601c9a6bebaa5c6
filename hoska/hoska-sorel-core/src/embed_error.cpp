/*
 * Turns an embedding failure into its Spanish display text by visiting the variant, with one
 * lambda per alternative.
 */
#include "hoska_sorel_core/embed_error.hpp"
#include "overloaded/overloaded.hpp"

namespace hoska_sorel_core {

using overloaded::Overloaded;

std::string to_string(const EmbedError& error) {
  return std::visit(
      Overloaded{
          [](const EmbedError::ModelMismatch& e) {
            // Labels show at most two hash bytes, so models that differ only in later ones print
            // the same text twice.
            return "modelos incompatibles: " + to_string(e.ours) + " vs " + to_string(e.theirs);
          },
          [](const EmbedError::DimensionMismatch& e) {
            return "dimensión inválida: esperaba " + std::to_string(e.expected) + ", vino " +
                   std::to_string(e.got);
          },
          [](const EmbedError::Backend& e) { return "backend de embeddings: " + e.message; },
      },
      error.kind);
}

}  // namespace hoska_sorel_core
