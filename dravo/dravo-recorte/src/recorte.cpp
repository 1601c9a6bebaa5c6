/*
 * Cuts pieces out of atom texts, groups them into clippings and decides which labels can name a
 * clipping. Labels are compared trimmed on both sides, because a stored label may still carry
 * outer white space. The check for a new label refuses a collision, while the label index copes
 * with collisions already in the data by dropping the ambiguous labels. The reverse map is built
 * from that index, so both follow the same rule.
 */
#include "dravo_recorte/recorte.hpp"

#include <algorithm>

#include "dravo_recorte/texto.hpp"
#include "unicode/unicode.hpp"

namespace dravo_recorte {

std::optional<Trozo> Trozo::acunar(const Uuid& atomo, std::string_view texto_atomo, std::uint64_t desde,
                                   std::uint64_t hasta) {
  auto texto = sub_chars(texto_atomo, desde, hasta);
  // sub_chars refuses a reversed range or one past the end, so a piece built here holds exactly
  // hasta - desde characters. An empty range inside the text passes.
  if (!texto) return std::nullopt;
  return Trozo{atomo, desde, hasta, std::move(*texto)};
}

Recorte Recorte::acunar(std::vector<Trozo> trozos, crypto::RandomSource& random) {
  return Recorte{Uuid::new_v4(random), std::nullopt, std::move(trozos)};
}

bool Recorte::toca(const Uuid& atomo) const {
  return std::any_of(trozos.begin(), trozos.end(), [&](const Trozo& t) { return t.atomo == atomo; });
}

std::set<Uuid> Recorte::atomos() const {
  std::set<Uuid> out;
  for (const auto& t : trozos) out.insert(t.atomo);
  return out;
}

std::string_view to_string(RotuloRechazado motivo) {
  switch (motivo) {
    case RotuloRechazado::Vacio:
      return "el rótulo está vacío";
    case RotuloRechazado::Repetido:
      return "otro recorte ya tiene ese rótulo";
    case RotuloRechazado::PareceUuid:
      return "el rótulo no puede tener la forma de un UUID";
  }
  return "el rótulo está vacío";
}

std::expected<std::string, RotuloRechazado> revisar_rotulo(std::span<const Recorte> recortes,
                                                           const Uuid& propio, std::string_view rotulo) {
  const std::string_view trimmed = unicode::trim_white_space(rotulo);
  if (trimmed.empty()) return std::unexpected(RotuloRechazado::Vacio);
  // Runs on the trimmed text, so outer spaces cannot hide a UUID.
  if (Uuid::parse(trimmed)) return std::unexpected(RotuloRechazado::PareceUuid);
  for (const auto& recorte : recortes) {
    // Skipping the clipping's own entry lets it keep its label or change only the spacing around
    // it.
    if (recorte.id == propio || !recorte.rotulo) continue;
    if (unicode::trim_white_space(*recorte.rotulo) == trimmed)
      return std::unexpected(RotuloRechazado::Repetido);
  }
  return std::string(trimmed);
}

std::map<std::string, Uuid> indice_por_rotulo(std::span<const Recorte> recortes) {
  std::map<std::string, Uuid> unique;
  std::set<std::string> ambiguous;
  for (const auto& recorte : recortes) {
    if (!recorte.rotulo) continue;
    const std::string_view trimmed = unicode::trim_white_space(*recorte.rotulo);
    if (trimmed.empty()) continue;
    std::string label(trimmed);
    // try_emplace leaves the first id in place and reports false for a repeat.
    if (!unique.try_emplace(label, recorte.id).second) ambiguous.insert(std::move(label));
  }
  // Erased only after the loop: removing a label at its second appearance would let a third one
  // enter as if it were unique.
  for (const auto& label : ambiguous) unique.erase(label);
  return unique;
}

std::map<Uuid, std::string> rotulos_unicos(std::span<const Recorte> recortes) {
  std::map<Uuid, std::string> out;
  for (auto& [label, id] : indice_por_rotulo(recortes)) out.emplace(id, label);
  return out;
}

}  // namespace dravo_recorte
