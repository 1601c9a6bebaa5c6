// Building a catalogue of 10,000 entries with 10 mentions each, beside one
// BLAKE3 over the bytes its keys hash (every entry's tag, text, and mentioned
// names and keys).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crypto/blake3.hpp"
#include "crypto/random.hpp"
#include "dravo_biblioteca/catalogo.hpp"
#include "dravo_biblioteca/clave.hpp"

namespace {

using dravo_biblioteca::Catalogo;

constexpr std::size_t ENTRIES = 10'000;
constexpr std::size_t MENTIONS = 10;

struct Document {
  std::vector<dravo_cuerpo::Cuerpo> bodies;
  dravo_biblioteca::MapaAtomos atoms;
};

// One catalogue canvas; entry i is labelled e<i> and mentions the next ten,
// so the mentions form long chains without cycles (the last few name
// entries that do not exist).
const Document& document() {
  static const Document doc = [] {
    crypto::SeededRandom random(1);
    Document out;
    dravo_cuerpo::Cuerpo cuerpo;
    cuerpo.meta.rol = dravo_cuerpo::Rol::Catalogo;
    for (std::size_t i = 0; i < ENTRIES; ++i) {
      std::string text = "Entrada número " + std::to_string(i) + ", que remite a";
      for (std::size_t m = 1; m <= MENTIONS; ++m) text += " @e" + std::to_string(i + m);
      text += ".";
      dravo_core::NarrativeAtom atom(std::move(text), "bench", random);
      const crypto::Uuid seccion = crypto::Uuid::new_v4(random);
      cuerpo.atomos.push_back(atom.id);
      cuerpo.secciones.asignacion[atom.id] = seccion;
      cuerpo.secciones.rotulos[seccion] = "e" + std::to_string(i);
      out.atoms.emplace(atom.id, std::move(atom));
    }
    out.bodies.push_back(std::move(cuerpo));
    return out;
  }();
  return doc;
}

void BM_ConPrestados(benchmark::State& state) {
  const Document& doc = document();
  for (auto _ : state) {
    auto catalogo = Catalogo::con_prestados(doc.bodies, doc.atoms, {});
    benchmark::DoNotOptimize(catalogo);
  }
}
BENCHMARK(BM_ConPrestados)->Unit(benchmark::kMillisecond);

void BM_Blake3OfTheSameBytes(benchmark::State& state) {
  const Document& doc = document();
  const auto catalogo = Catalogo::con_prestados(doc.bodies, doc.atoms, {});
  std::vector<std::uint8_t> bytes;
  for (const auto& [name, entrada] : catalogo.entradas) {
    const auto tag = dravo_biblioteca::clave::ETIQUETA;
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    bytes.insert(bytes.end(), entrada.texto.view().begin(), entrada.texto.view().end());
    for (const auto& mencion : entrada.menciones) {
      bytes.insert(bytes.end(), mencion.begin(), mencion.end());
      bytes.insert(bytes.end(), entrada.clave.bytes.begin(), entrada.clave.bytes.end());
    }
  }
  for (auto _ : state) {
    auto digest = crypto::blake3(bytes);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Blake3OfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
