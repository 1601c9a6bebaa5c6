/*
 * Files alignment charts in a map sorted by canvas pair and then axis, and keeps section links in
 * a plain vector. Calls that name two canvases build a normalised key and either look it up
 * exactly or use first_of to find the start of the pair's run. poner_carta and desde_cartas both
 * end in poner_carta_en, where the insertion happens. relacionados, hebras_de_eje and
 * quitar_lienzo scan the whole map and compare stored keys, so they also reach keys that are not
 * normalised.
 */
#include "dravo_urdimbre/urdimbre.hpp"

#include <algorithm>

namespace dravo_urdimbre {
namespace {

const Uuid NIL_AXIS{};

bool has_both_canvases(const CartaHebras& carta) {
  return carta.lienzo_a.has_value() && carta.lienzo_b.has_value();
}

}  // namespace

ParLienzos ParLienzos::normalizado(const Uuid& x, const Uuid& y) {
  return y < x ? ParLienzos{y, x} : ParLienzos{x, y};
}

Urdimbre::ConstIter Urdimbre::first_of(const ParLienzos& par) const {
  // Nil sorts before other axes, so this lands on the pair's lowest axis, even if that is 0xE0.
  // For a pair without charts it lands on the next pair or end(), hence the check below.
  const auto it = cartas.lower_bound(ChartKey{par, NIL_AXIS});
  return it != cartas.end() && it->first.par == par ? it : cartas.end();
}

Urdimbre::Iter Urdimbre::first_of(const ParLienzos& par) {
  const auto it = cartas.lower_bound(ChartKey{par, NIL_AXIS});
  return it != cartas.end() && it->first.par == par ? it : cartas.end();
}

std::optional<CartaHebras> Urdimbre::poner_carta_en(const Uuid& eje, CartaHebras carta) {
  // Must precede the dereferences below. The nullopt looks the same as a fresh insertion, which is
  // why desde_cartas counts such charts itself.
  if (!has_both_canvases(carta)) return std::nullopt;
  const ChartKey key{ParLienzos::normalizado(*carta.lienzo_a, *carta.lienzo_b), eje};
  auto [it, inserted] = cartas.try_emplace(key, std::move(carta));
  if (inserted) return std::nullopt;
  // try_emplace leaves the argument alone when the key is taken.
  std::optional<CartaHebras> replaced = std::move(it->second);
  it->second = std::move(carta);
  return replaced;
}

std::optional<CartaHebras> Urdimbre::poner_carta(CartaHebras carta) {
  if (!has_both_canvases(carta)) return std::nullopt;
  const auto first = first_of(ParLienzos::normalizado(*carta.lienzo_a, *carta.lienzo_b));
  // A pair filed only under axis 0xE0 gets its chart replaced there; no nil entry is added beside
  // it.
  const Uuid eje = first != cartas.end() ? first->first.eje : NIL_AXIS;
  return poner_carta_en(eje, std::move(carta));
}

DesdeCartas Urdimbre::desde_cartas(std::vector<CartaHebras> lista) {
  DesdeCartas result;
  for (auto& carta : lista) {
    if (!has_both_canvases(carta)) {
      ++result.sin_lienzo;
      continue;
    }
    // The warp starts empty, so a pair's first chart goes under nil and later ones replace it:
    // three charts of one pair leave one entry and count 2.
    if (result.urdimbre.poner_carta(std::move(carta))) ++result.reemplazadas;
  }
  return result;
}

const CartaHebras* Urdimbre::carta(const Uuid& x, const Uuid& y) const {
  const auto it = first_of(ParLienzos::normalizado(x, y));
  return it != cartas.end() ? &it->second : nullptr;
}

const CartaHebras* Urdimbre::carta_en(const Uuid& x, const Uuid& y, const Uuid& eje) const {
  const auto it = cartas.find(ChartKey{ParLienzos::normalizado(x, y), eje});
  return it != cartas.end() ? &it->second : nullptr;
}

CartaHebras* Urdimbre::carta_mut(const Uuid& x, const Uuid& y) {
  const auto it = first_of(ParLienzos::normalizado(x, y));
  // The key is not recomputed from the chart: changing its canvases through this pointer leaves it
  // filed under the old pair.
  return it != cartas.end() ? &it->second : nullptr;
}

bool Urdimbre::hay_carta(const Uuid& x, const Uuid& y) const {
  return first_of(ParLienzos::normalizado(x, y)) != cartas.end();
}

std::vector<Uuid> Urdimbre::ejes_del_par(const Uuid& x, const Uuid& y) const {
  const auto par = ParLienzos::normalizado(x, y);
  std::vector<Uuid> ejes;
  for (auto it = first_of(par); it != cartas.end() && it->first.par == par; ++it)
    ejes.push_back(it->first.eje);
  return ejes;
}

std::optional<CartaHebras> Urdimbre::quitar_carta(const Uuid& x, const Uuid& y) {
  const auto it = first_of(ParLienzos::normalizado(x, y));
  if (it == cartas.end()) return std::nullopt;
  // Moved out first, because erase destroys the entry. The pair's next axis, if there is one, then
  // becomes its first.
  std::optional<CartaHebras> removed = std::move(it->second);
  cartas.erase(it);
  return removed;
}

std::optional<CartaHebras> Urdimbre::quitar_carta_en(const Uuid& x, const Uuid& y, const Uuid& eje) {
  const auto it = cartas.find(ChartKey{ParLienzos::normalizado(x, y), eje});
  if (it == cartas.end()) return std::nullopt;
  std::optional<CartaHebras> removed = std::move(it->second);
  cartas.erase(it);
  return removed;
}

std::vector<Uuid> Urdimbre::relacionados(const Uuid& lienzo) const {
  // The set sorts the result and merges a canvas met under several axes.
  std::set<Uuid> found;
  for (const auto& [key, carta] : cartas) {
    if (key.par.a == lienzo) {
      found.insert(key.par.b);
    } else if (key.par.b == lienzo) {
      found.insert(key.par.a);
    }
  }
  return {found.begin(), found.end()};
}

std::vector<std::pair<Uuid, Uuid>> Urdimbre::hebras_de_eje(const Uuid& eje) const {
  std::vector<std::pair<Uuid, Uuid>> hebras;
  for (const auto& [key, carta] : cartas) {
    // Keys sort by pair first, so one axis's charts are scattered and the whole map is read.
    if (key.eje != eje) continue;
    for (const auto& a : carta.alineamientos) hebras.emplace_back(a.atomo_a, a.atomo_b);
  }
  return hebras;
}

std::size_t Urdimbre::quitar_lienzo(const Uuid& lienzo) {
  const std::size_t charts = std::erase_if(
      cartas, [&](const auto& entry) { return entry.first.par.a == lienzo || entry.first.par.b == lienzo; });
  // Only the link's canvas counts; a link whose section has this UUID stays.
  const std::size_t links = std::erase_if(vinculos, [&](const Vinculo& v) { return v.lienzo == lienzo; });
  return charts + links;
}

bool Urdimbre::poner_vinculo(Vinculo vinculo) {
  if (std::find(vinculos.begin(), vinculos.end(), vinculo) != vinculos.end()) return false;
  // Reached by links that differ from the stored ones, such as the same section holding another
  // canvas.
  if (vinculo.clase == ClaseVinculo::Contiene && lienzo_contenido(vinculo.seccion)) return false;
  vinculos.push_back(std::move(vinculo));
  return true;
}

bool Urdimbre::quitar_vinculo(const Vinculo& vinculo) {
  return std::erase(vinculos, vinculo) > 0;
}

std::optional<Uuid> Urdimbre::lienzo_contenido(const Uuid& seccion) const {
  for (const auto& v : vinculos) {
    if (v.clase == ClaseVinculo::Contiene && v.seccion == seccion) return v.lienzo;
  }
  return std::nullopt;
}

std::size_t Urdimbre::podar_secciones(const std::set<Uuid>& vivas) {
  // An empty set removes every link; charts are not touched.
  return std::erase_if(vinculos, [&](const Vinculo& v) { return !vivas.contains(v.seccion); });
}

}  // namespace dravo_urdimbre
