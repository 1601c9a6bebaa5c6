/*
 * Compares stored commits and merges stored documents, matching atoms by id and judging their
 * content by hash. A diff resolves two commits to trees, skips documents whose keys agree, and
 * decodes the rest to list atom changes. For merging, one walk collects the ancestors of a commit
 * and a second searches from another commit for the first one in that set. The document merge then
 * weighs both sides against a base and stores the result as a new object.
 */
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "dravo_proyecto/proyecto.hpp"
#include "objetos.hpp"

namespace dravo_proyecto {
namespace {

using dravo_core::NarrativeAtom;

// Null means the tree lacks the document. The pointer aims into the tree's own map, so the tree
// must outlive it.
const crypto::Hash* find_key(const Arbol& arbol, const Uuid& id) {
  const auto it = arbol.docs.find(id);
  return it != arbol.docs.end() ? &it->second : nullptr;
}

// The newer title wins; the older tree serves documents that were removed, and an id titled in
// neither gives an empty string.
std::string title_of(const Arbol& newer, const Arbol& older, const Uuid& id) {
  if (const auto it = newer.titulos.find(id); it != newer.titulos.end()) return it->second;
  if (const auto it = older.titulos.find(id); it != older.titulos.end()) return it->second;
  return {};
}

// Used for a document present on one side only. It keeps the document's atom order and repeated
// ids, whereas atom_changes sorts by id and merges repeats.
std::vector<CambioAtomDiff> every_atom_as(const DocEstado& doc, TipoCambioAtom tipo) {
  std::vector<CambioAtomDiff> cambios;
  cambios.reserve(doc.atoms.size());
  for (const auto& atom : doc.atoms) cambios.push_back({std::string(atom.text.view()), atom.id, tipo});
  return cambios;
}

// Atom by id in UUID order; of two atoms with one id the later one.
std::map<Uuid, const NarrativeAtom*> atoms_by_id(const DocEstado& doc) {
  // The pointers refer to elements of doc.atoms, so the document must stay alive and its list
  // unchanged while the map is in use.
  std::map<Uuid, const NarrativeAtom*> map;
  for (const auto& atom : doc.atoms) map.insert_or_assign(atom.id, &atom);
  return map;
}

// With new ids {1, 3} and old ids {2, 3}, it reports 1 as added, then 2 as removed, then compares
// the hashes of 3. Position is not compared, so a mere reordering of atoms yields nothing.
std::vector<CambioAtomDiff> atom_changes(const DocEstado& newer, const DocEstado& older) {
  const auto new_atoms = atoms_by_id(newer);
  const auto old_atoms = atoms_by_id(older);
  std::vector<CambioAtomDiff> cambios;
  auto n = new_atoms.begin();
  auto o = old_atoms.begin();
  // Both maps walked together: the union of ids in UUID order.
  while (n != new_atoms.end() || o != old_atoms.end()) {
    // The end checks come before the key comparison because either iterator may already be
    // exhausted and must not be dereferenced.
    if (o == old_atoms.end() || (n != new_atoms.end() && n->first < o->first)) {
      cambios.push_back({std::string(n->second->text.view()), n->first, TipoCambioAtom::Agregado});
      ++n;
    } else if (n == new_atoms.end() || o->first < n->first) {
      cambios.push_back({std::string(o->second->text.view()), o->first, TipoCambioAtom::Eliminado});
      ++o;
    } else {
      if (n->second->hash != o->second->hash)
        cambios.push_back({std::string(n->second->text.view()), n->first, TipoCambioAtom::Modificado});
      ++n;
      ++o;
    }
  }
  return cambios;
}

}  // namespace

std::expected<std::vector<DocDiff>, ProyectoError> Proyecto::diff(const std::optional<crypto::Hash>& desde,
                                                                  const crypto::Hash& hasta) const {
  const auto newer_commit = commit(hasta);
  if (!newer_commit) return std::unexpected(newer_commit.error());
  const auto newer = arbol_de(*newer_commit);
  if (!newer) return std::unexpected(newer.error());
  // Without a starting commit this tree stays empty, so each document of the newer commit is
  // reported as added.
  Arbol older;
  if (desde) {
    const auto older_commit = commit(*desde);
    if (!older_commit) return std::unexpected(older_commit.error());
    auto tree = arbol_de(*older_commit);
    if (!tree) return std::unexpected(tree.error());
    older = std::move(*tree);
  }

  // The set removes ids found in both trees and fixes the order of the result by UUID. Each id
  // comes from at least one tree, so the branches below never find both keys null.
  std::set<Uuid> ids;
  for (const auto& [id, key] : newer->docs) ids.insert(id);
  for (const auto& [id, key] : older.docs) ids.insert(id);

  std::vector<DocDiff> diffs;
  for (const auto& id : ids) {
    const auto* new_key = find_key(*newer, id);
    const auto* old_key = find_key(older, id);
    if (new_key && old_key && *new_key == *old_key) continue;
    std::string titulo = title_of(*newer, older, id);
    if (!old_key) {
      const auto doc = objetos::leer<DocEstado>(objetos, *new_key);
      if (!doc) return std::unexpected(doc.error());
      diffs.push_back(
          {std::move(titulo), every_atom_as(*doc, TipoCambioAtom::Agregado), id, TipoDocDiff::Agregado});
    } else if (!new_key) {
      const auto doc = objetos::leer<DocEstado>(objetos, *old_key);
      if (!doc) return std::unexpected(doc.error());
      diffs.push_back(
          {std::move(titulo), every_atom_as(*doc, TipoCambioAtom::Eliminado), id, TipoDocDiff::Eliminado});
    } else {
      const auto new_doc = objetos::leer<DocEstado>(objetos, *new_key);
      if (!new_doc) return std::unexpected(new_doc.error());
      const auto old_doc = objetos::leer<DocEstado>(objetos, *old_key);
      if (!old_doc) return std::unexpected(old_doc.error());
      auto cambios = atom_changes(*new_doc, *old_doc);
      // A new key with every atom unchanged (a style edit, say) is no change here.
      if (!cambios.empty())
        diffs.push_back({std::move(titulo), std::move(cambios), id, TipoDocDiff::Modificado});
    }
  }
  return diffs;
}

// The result includes the starting commit itself. A key is expanded only on first insertion, so
// history shared by several parents is walked once. A commit that cannot be read stays in the set,
// but the walk does not go past it.
std::set<crypto::Hash> Proyecto::ancestros(const crypto::Hash& inicio) const {
  std::set<crypto::Hash> found;
  std::vector<crypto::Hash> stack{inicio};
  while (!stack.empty()) {
    const crypto::Hash key = stack.back();
    stack.pop_back();
    if (!found.insert(key).second) continue;
    if (const auto c = commit(key)) stack.insert(stack.end(), c->padres.begin(), c->padres.end());
  }
  return found;
}

// Breadth first, so the answer is the ancestor fewest parent links away from `otro`, with ties
// going to the one queued first. If `otro` is itself in the set, it is returned at once; no common
// commit gives nullopt.
std::optional<crypto::Hash> Proyecto::merge_base(const std::set<crypto::Hash>& ancestors,
                                                 const crypto::Hash& otro) const {
  std::set<crypto::Hash> visited;
  std::deque<crypto::Hash> queue{otro};
  while (!queue.empty()) {
    const crypto::Hash key = queue.front();
    queue.pop_front();
    if (!visited.insert(key).second) continue;
    if (ancestors.contains(key)) return key;
    if (const auto c = commit(key)) queue.insert(queue.end(), c->padres.begin(), c->padres.end());
  }
  return std::nullopt;
}

// Three-way merge by atom hash. With base A, ours A and theirs B, their atom is taken; with ours B
// and theirs C, ours is kept and a conflict is flagged. Without a base, any differing atom and any
// atom only they have is a conflict.
std::expected<MergeResult, ProyectoError> Proyecto::merge_doc_atomos(const std::optional<crypto::Hash>& base,
                                                                     const crypto::Hash& nuestro,
                                                                     const crypto::Hash& suyo) {
  auto ours = objetos::leer<DocEstado>(objetos, nuestro);
  if (!ours) return std::unexpected(ours.error());
  const auto theirs = objetos::leer<DocEstado>(objetos, suyo);
  if (!theirs) return std::unexpected(theirs.error());
  std::unordered_map<Uuid, crypto::Hash, crypto::UuidHash> base_hashes;
  if (base) {
    const auto base_doc = objetos::leer<DocEstado>(objetos, *base);
    if (!base_doc) return std::unexpected(base_doc.error());
    for (const auto& atom : base_doc->atoms) base_hashes.insert_or_assign(atom.id, atom.hash);
  }
  std::unordered_map<Uuid, const NarrativeAtom*, crypto::UuidHash> their_atoms;
  for (const auto& atom : theirs->atoms) their_atoms.insert_or_assign(atom.id, &atom);

  // Our document is the starting point, so its title, bodies, styles and atom order carry into the
  // result; only single atoms are replaced from theirs.
  DocEstado merged = std::move(*ours);
  bool conflicto = false;
  for (auto& atom : merged.atoms) {
    const auto theirs_it = their_atoms.find(atom.id);
    if (theirs_it == their_atoms.end()) continue;  // an atom they lack stays
    const NarrativeAtom& their_atom = *theirs_it->second;
    if (their_atom.hash == atom.hash) continue;
    const auto base_it = base_hashes.find(atom.id);
    // Both sides hold this id with different content and the base does not know it, so nothing
    // tells which side changed.
    if (base_it == base_hashes.end()) {
      conflicto = true;
    } else if (base_it->second == their_atom.hash) {
      // only our side changed it
    } else if (base_it->second == atom.hash) {
      atom = their_atom;  // only their side changed it
    } else {
      conflicto = true;  // both did
    }
  }

  // An atom only they have is not added, but it is a conflict; one that our
  // side removed (it is in the base) stays removed.
  if (!conflicto) {
    // Replacing an atom keeps its id, so these are exactly our ids. The scan is skipped once a
    // conflict is known, since it could only set the same flag.
    std::unordered_set<Uuid, crypto::UuidHash> merged_ids;
    for (const auto& atom : merged.atoms) merged_ids.insert(atom.id);
    conflicto = std::any_of(their_atoms.begin(), their_atoms.end(), [&](const auto& entry) {
      return !merged_ids.contains(entry.first) && !base_hashes.contains(entry.first);
    });
  }

  // The merged document is stored even on conflict, with our version of the disputed atoms; the
  // caller must look at the flag as well as the key.
  const auto key = put_obj(merged);
  if (!key) return std::unexpected(key.error());
  return MergeResult{*key, conflicto};
}

}  // namespace dravo_proyecto
