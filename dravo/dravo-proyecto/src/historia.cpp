#include <string_view>
#include <unordered_set>

#include "dravo_proyecto/proyecto.hpp"
#include "format/cable.hpp"
#include "objetos.hpp"

namespace dravo_proyecto {
namespace {

// Every branch's commit in name order, then HEAD's.
std::vector<crypto::Hash> roots(const Proyecto& proyecto) {
  std::vector<crypto::Hash> keys;
  keys.reserve(proyecto.ramas.size() + 1);
  for (const auto& [nombre, key] : proyecto.ramas) keys.push_back(key);
  if (const auto head = proyecto.head_commit()) keys.push_back(*head);
  return keys;
}

struct KeyHash {
  std::size_t operator()(const crypto::Hash& h) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size()));
  }
};

// Appends `key` to `salida` after its unvisited ancestors, depth first with
// the stack on the heap, so any depth of history fits.
template <class Visited>
void place(const Proyecto& proyecto, const crypto::Hash& key, Visited& visitados,
           std::vector<crypto::Hash>& salida) {
  // One frame per commit being placed; its parents still to visit are
  // pending[next, end).
  struct Frame {
    crypto::Hash key;
    std::size_t begin;
    std::size_t next;
    std::size_t end;
  };
  std::vector<Frame> stack;
  std::vector<crypto::Hash> pending;
  auto enter = [&](const crypto::Hash& k) {
    const std::size_t begin = pending.size();
    if (const auto c = proyecto.commit(k)) pending.insert(pending.end(), c->padres.begin(), c->padres.end());
    stack.push_back({k, begin, begin, pending.size()});
  };
  if (!visitados.insert(key).second) return;
  enter(key);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.end) {
      const crypto::Hash padre = pending[top.next++];
      if (visitados.insert(padre).second) enter(padre);
    } else {
      salida.push_back(top.key);
      pending.resize(top.begin);  // the frames above it are gone, so its parents are last
      stack.pop_back();
    }
  }
}

}  // namespace

void Proyecto::topo(const crypto::Hash& key, std::set<crypto::Hash>& visitados,
                    std::vector<crypto::Hash>& salida) const {
  place(*this, key, visitados, salida);
}

std::vector<std::pair<crypto::Hash, Commit>> Proyecto::historia() const {
  std::unordered_set<crypto::Hash, KeyHash> visitados;
  std::vector<crypto::Hash> order;
  for (const auto& root : roots(*this)) place(*this, root, visitados, order);
  std::vector<std::pair<crypto::Hash, Commit>> history;
  history.reserve(order.size());
  for (const auto& key : order) {
    if (auto c = commit(key)) history.emplace_back(key, std::move(*c));
  }
  return history;
}

std::size_t Proyecto::compactar() {
  std::set<crypto::Hash> live;
  std::set<crypto::Hash> walked;  // commit keys taken from the stack
  bool any_commit = false;
  std::vector<crypto::Hash> stack = roots(*this);
  while (!stack.empty()) {
    const crypto::Hash key = stack.back();
    stack.pop_back();
    if (!walked.insert(key).second) continue;
    live.insert(key);
    const auto c = commit(key);
    if (!c) continue;
    any_commit = true;
    live.insert(c->arbol);
    if (const auto arbol = arbol_de(*c)) {
      for (const auto& [id, doc] : arbol->docs) live.insert(doc);
    }
    stack.insert(stack.end(), c->padres.begin(), c->padres.end());
  }
  // Without a single commit the objects are the only record of earlier
  // versions: nothing is unreachable history.
  if (!any_commit) return 0;
  // The working documents as they stand are in use whether committed or not.
  for (const auto& [id, doc] : trabajo) {
    if (const auto bytes = objetos::codificar(doc)) live.insert(format::cable::hash(*bytes));
  }
  const std::size_t before = objetos.size();
  std::erase_if(objetos, [&](const auto& entry) { return !live.contains(entry.first); });
  return before - objetos.size();
}

}  // namespace dravo_proyecto
