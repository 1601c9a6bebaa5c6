#pragma once
// Commits and trees as stored among a project's objects. This component reads
// them and writes none; any 32-byte key may name them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"

namespace dravo_proyecto {

struct Commit {
  crypto::Hash arbol;                // the tree object's key
  std::vector<crypto::Hash> padres;  // in stored order
  // Carried as they are; nothing here reads them.
  std::string texto_1;
  std::uint64_t numero = 0;
  std::string texto_2;

  friend bool operator==(const Commit&, const Commit&) = default;
  COMPACT_FIELDS(arbol, padres, texto_1, numero, texto_2)
};

// The document set of one commit.
struct Arbol {
  std::map<crypto::Uuid, crypto::Hash> docs;    // document -> its DocEstado object's key
  std::map<crypto::Uuid, std::string> titulos;  // document -> its title

  friend bool operator==(const Arbol&, const Arbol&) = default;
  COMPACT_FIELDS(docs, titulos)
};

}  // namespace dravo_proyecto
