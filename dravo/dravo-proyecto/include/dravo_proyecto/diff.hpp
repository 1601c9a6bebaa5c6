#pragma once
// What changed between two commits, document by document and atom by atom.
// In-memory results; never stored.

#include <string>
#include <vector>

#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"

namespace dravo_proyecto {

enum class TipoCambioAtom {
  Agregado,    // only in the newer document
  Eliminado,   // only in the older document
  Modificado,  // in both, with different content hashes
};

struct CambioAtomDiff {
  std::string texto;  // the atom's text (the newer one when modified)
  crypto::Uuid id;
  TipoCambioAtom tipo = TipoCambioAtom::Agregado;
  friend bool operator==(const CambioAtomDiff&, const CambioAtomDiff&) = default;
};

enum class TipoDocDiff {
  Agregado,    // only in the newer tree
  Eliminado,   // only in the older tree
  Modificado,  // in both under different keys, with at least one atom changed
};

struct DocDiff {
  std::string titulo;
  std::vector<CambioAtomDiff> cambios;
  crypto::Uuid id;
  TipoDocDiff tipo = TipoDocDiff::Agregado;
  friend bool operator==(const DocDiff&, const DocDiff&) = default;
};

// The merged document's key, and whether the two sides disagreed somewhere.
struct MergeResult {
  crypto::Hash objeto;
  bool conflicto = false;
  friend bool operator==(const MergeResult&, const MergeResult&) = default;
};

}  // namespace dravo_proyecto
