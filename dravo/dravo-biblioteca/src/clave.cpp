#include "dravo_biblioteca/clave.hpp"

#include "crypto/blake3.hpp"

namespace dravo_biblioteca::clave {
namespace {

// The key of an entry whose mentions have all been walked: each mentioned key
// is read back from `conocidas`. A mention that gave zero when walked (no
// entry, or a cycle through an entry still being computed) is still absent
// there, so this equals hashing each key as it came.
crypto::Hash digest(std::span<const std::uint8_t> etiqueta, const Entrada& entrada,
                    const Conocidas& conocidas) {
  crypto::Blake3Hasher hasher;
  hasher.update(etiqueta);
  hasher.update(entrada.texto.view());
  static constexpr crypto::Hash ZERO{};
  for (const std::string& mencion : entrada.menciones) {
    const auto known = conocidas.find(mencion);
    hasher.update(mencion);
    hasher.update((known == conocidas.end() ? ZERO : known->second).bytes);
  }
  return hasher.finalize();
}

}  // namespace

crypto::Hash clave_de(std::span<const std::uint8_t> etiqueta, std::string_view nombre,
                      const Entradas& entradas, Conocidas& conocidas, EnCurso& en_curso,
                      std::vector<Reparo>& reparos) {
  // An explicit stack in place of recursion, so a long chain of mentions
  // cannot overflow the thread's stack; the steps and the order of problems
  // are those of the recursive walk.
  struct Frame {
    const std::string* nombre;
    const Entrada* entrada;
    std::size_t next = 0;  // the next mention to walk
  };
  std::vector<Frame> stack;

  // The key at once, or none when a frame was pushed to compute it.
  const auto enter = [&](std::string_view name) -> std::optional<crypto::Hash> {
    if (const auto known = conocidas.find(name); known != conocidas.end()) return known->second;
    const auto found = entradas.find(name);
    if (found == entradas.end()) return crypto::Hash{};
    if (!en_curso.emplace(name).second) {
      reparos.push_back({Reparo::Ciclo{std::string(name)}});
      return crypto::Hash{};
    }
    stack.push_back({&found->first, &found->second});
    return std::nullopt;
  };

  if (const auto at_once = enter(nombre)) return *at_once;
  while (true) {
    Frame& top = stack.back();
    if (top.next < top.entrada->menciones.size()) {
      const std::string& mencion = top.entrada->menciones[top.next++];
      if (!entradas.contains(mencion)) {
        reparos.push_back({Reparo::MencionDesconocida{*top.nombre, mencion}});
      }
      enter(mencion);  // may push: `top` is not used past here
      continue;
    }
    const crypto::Hash key = digest(etiqueta, *top.entrada, conocidas);
    en_curso.erase(*top.nombre);
    conocidas.emplace(*top.nombre, key);
    stack.pop_back();
    if (stack.empty()) return key;
  }
}

crypto::Hash cono_de(std::span<const std::uint8_t> etiqueta, std::span<const std::string> menciones,
                     const Catalogo& catalogo) {
  crypto::Blake3Hasher hasher;
  hasher.update(etiqueta);
  static constexpr crypto::Hash ZERO{};
  for (const std::string& mencion : menciones) {
    const Entrada* entrada = catalogo.get(mencion);
    hasher.update(mencion);
    hasher.update((entrada == nullptr ? ZERO : entrada->clave).bytes);
  }
  return hasher.finalize();
}

}  // namespace dravo_biblioteca::clave
