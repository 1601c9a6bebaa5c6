#include "dravo_biblioteca/clave.hpp"

#include "crypto/blake3.hpp"

namespace dravo_biblioteca::clave {
namespace {

constexpr crypto::Hash ZERO{};

crypto::Hash digest(std::span<const std::uint8_t> etiqueta, const Entrada& entrada,
                    std::span<const crypto::Hash> mentioned) {
  crypto::Blake3Hasher hasher;
  hasher.update(etiqueta);
  hasher.update(entrada.texto.view());
  for (std::size_t i = 0; i < entrada.menciones.size(); ++i) {
    hasher.update(entrada.menciones[i]);
    hasher.update(mentioned[i].bytes);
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
    std::size_t first;  // where its walked mentions' keys begin in `walked`
  };
  std::vector<Frame> stack;
  // The keys of the mentions walked so far, frame after frame.
  std::vector<crypto::Hash> walked;

  // The key at once, or none when a frame was pushed to compute it.
  const auto enter = [&](std::string_view name,
                         Entradas::const_iterator found) -> std::optional<crypto::Hash> {
    if (const auto known = conocidas.find(name); known != conocidas.end()) return known->second;
    if (found == entradas.end()) return ZERO;
    if (!en_curso.emplace(name).second) {
      reparos.push_back({Reparo::Ciclo{std::string(name)}});
      return ZERO;
    }
    stack.push_back({&found->first, &found->second, walked.size()});
    return std::nullopt;
  };

  if (const auto at_once = enter(nombre, entradas.find(nombre))) return *at_once;
  while (true) {
    const Frame& top = stack.back();
    const auto& menciones = top.entrada->menciones;
    const std::size_t done = walked.size() - top.first;
    if (done < menciones.size()) {
      const std::string& mencion = menciones[done];
      const auto found = entradas.find(mencion);
      if (found == entradas.end()) reparos.push_back({Reparo::MencionDesconocida{*top.nombre, mencion}});
      // May push a frame: `top` is not used past here.
      if (const auto key = enter(mencion, found)) walked.push_back(*key);
      continue;
    }
    const crypto::Hash key = digest(etiqueta, *top.entrada, std::span(walked).subspan(top.first));
    en_curso.erase(*top.nombre);
    conocidas.emplace(*top.nombre, key);
    walked.resize(top.first);
    stack.pop_back();
    if (stack.empty()) return key;
    walked.push_back(key);
  }
}

crypto::Hash cono_de(std::span<const std::uint8_t> etiqueta, std::span<const std::string> menciones,
                     const Catalogo& catalogo) {
  crypto::Blake3Hasher hasher;
  hasher.update(etiqueta);
  for (const std::string& mencion : menciones) {
    const Entrada* entrada = catalogo.get(mencion);
    hasher.update(mencion);
    hasher.update((entrada == nullptr ? ZERO : entrada->clave).bytes);
  }
  return hasher.finalize();
}

}  // namespace dravo_biblioteca::clave
