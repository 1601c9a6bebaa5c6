// Resolving a document's loans over five library files of 1,000 catalogue
// entries each, beside opening the same five files with abrir alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dravo_proyecto/prestamos.hpp"
#include "dravo_proyecto/proyecto.hpp"

namespace {

constexpr std::size_t LIBRARIES = 5;
constexpr std::size_t ENTRIES = 1'000;

using dravo_proyecto::DocEstado;
using dravo_proyecto::Proyecto;

// Writes the library files on construction and removes them on destruction; borrower holds one
// loan for each.
struct Libraries {
  std::filesystem::path dir;
  DocEstado borrower = DocEstado::vacio("usa");

  Libraries() {
    dir = std::filesystem::temp_directory_path() / ("prestamos_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    crypto::SeededRandom random(1);
    for (std::size_t l = 0; l < LIBRARIES; ++l) {
      auto doc = DocEstado::vacio("biblioteca");
      auto cuerpo = dravo_cuerpo::Cuerpo::nuevo("vormo", "catálogo", dravo_cuerpo::Ninguna{}, 1, random);
      cuerpo.meta.rol = dravo_cuerpo::Rol::Catalogo;
      for (std::size_t i = 0; i < ENTRIES; ++i) {
        std::string text = "Entrada " + std::to_string(i) + " de la biblioteca " + std::to_string(l);
        // Each entry refers to the next, so entry 0 ends in ", ver @e1"; entry 999 is the last and
        // refers to none.
        if (i + 1 < ENTRIES) text += ", ver @e" + std::to_string(i + 1);
        doc.atoms.emplace_back(std::move(text), "vormo", random);
        const crypto::Uuid seccion = crypto::Uuid::new_v4(random);
        cuerpo.atomos.push_back(doc.atoms.back().id);
        cuerpo.secciones.etiquetar(doc.atoms.back().id, seccion);
        // Every atom gets its own section, labelled with the name that the previous entry's
        // reference uses. The labels e0 to e999 repeat in all five libraries.
        cuerpo.secciones.set_rotulo(seccion, "e" + std::to_string(i));
      }
      doc.cuerpos.push_back(std::move(cuerpo));
      auto p = Proyecto::nuevo("biblioteca");
      p.set_documento(p.nuevo_documento("biblioteca", random), std::move(doc));
      const std::string file = "b" + std::to_string(l) + ".dravo";
      // Stops the run if a library cannot be saved: resolver reports a failed loan and goes on
      // with the rest, so a missing file would shrink the measured work.
      if (!p.guardar(dir / file)) std::abort();
      borrower.prestamos.push_back({"b" + std::to_string(l), file, std::nullopt, {}});
    }
  }
  ~Libraries() { std::filesystem::remove_all(dir); }
};

const Libraries& libraries() {
  static const Libraries all;
  return all;
}

void BM_Resolver(benchmark::State& state) {
  const Libraries& libs = libraries();
  for (auto _ : state) {
    // Each call opens the five files afresh, so no iteration profits from an earlier one's decoded
    // libraries.
    auto resolved = dravo_proyecto::prestamos::resolver(libs.borrower, libs.dir);
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(BM_Resolver)->Unit(benchmark::kMillisecond);

void BM_AbrirTheSameFiles(benchmark::State& state) {
  const Libraries& libs = libraries();
  for (auto _ : state) {
    for (const auto& prestamo : libs.borrower.prestamos) {
      // Takes the same paths from the same loans, so the gap between the two benchmarks is the
      // cost of reading and merging the catalogues. Each project is destroyed before the next is
      // opened.
      auto p = Proyecto::abrir(prestamo.ruta_desde(libs.dir));
      benchmark::DoNotOptimize(p);
    }
  }
}
BENCHMARK(BM_AbrirTheSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
