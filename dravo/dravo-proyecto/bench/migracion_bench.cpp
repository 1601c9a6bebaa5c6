// Opening a version-1 file of one document of 1,000 bodies and 1,000
// transformations, beside opening the same document already in version 8;
// and storing 1,000 working documents as objects, beside hashing their bytes
// alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/upgrade.hpp"
#include "format/cable.hpp"

namespace {

using namespace dravo_proyecto;

constexpr std::size_t BODIES = 1'000;
constexpr std::size_t TRANSFORMATIONS = 1'000;
constexpr std::size_t DOCUMENTS = 1'000;

// Builds a repeatable id without a random source: the tag goes in byte 0 and n in bytes 8 to 15,
// most significant byte first. numbered(258, 0xB0) has 0xB0 in byte 0, 1 in byte 14 and 2 in byte
// 15. Different tags keep bodies, atoms and transformations apart even for equal n.
Uuid numbered(std::size_t n, std::uint8_t tag) {
  Uuid u;
  u.bytes[0] = tag;
  for (std::size_t b = 0; b < 8; ++b) u.bytes[15 - b] = static_cast<std::uint8_t>(n >> (8 * b));
  return u;
}

// Body 0 is the source prose; the others are translations of it, each
// holding two atoms.
v1::DocEstadoV1 old_document() {
  v1::DocEstadoV1 doc;
  doc.titulo = "viejo";
  for (std::size_t i = 0; i < BODIES; ++i) {
    v1::CuerpoV1 cuerpo;
    cuerpo.id = numbered(i, 0xB0);
    cuerpo.origen = "vormo";
    cuerpo.meta.nombre = "cuerpo " + std::to_string(i);
    if (i > 0) cuerpo.meta.intencion = dravo_cuerpo::Tono{"seco"};
    // Body i takes atoms 2i and 2i + 1, so body 3 has 6 and 7 and no two bodies share an atom.
    cuerpo.atomos = {numbered(2 * i, 0xA0), numbered(2 * i + 1, 0xA0)};
    doc.cuerpos.push_back(std::move(cuerpo));
  }
  for (std::size_t i = 0; i < TRANSFORMATIONS; ++i) {
    // Fifty language names in rotation, each used by 20 of the 1,000 transformations.
    const std::string idioma = "lengua " + std::to_string(i % 50);
    // The target index is 1 + i % 999, which never gives body 0, the source. i = 0 reaches body 1
    // and i = 998 body 999; i = 999 wraps to body 1 again, this time with "lengua 49" instead of
    // "lengua 0".
    doc.transformaciones.push_back({numbered(i, 0x70),
                                    numbered(0, 0xB0),
                                    numbered(1 + i % (BODIES - 1), 0xB0),
                                    {dravo_transform::TipoTransformacion::Traducir{idioma}},
                                    "",
                                    0,
                                    {}});
  }
  return doc;
}

// folder must stay declared before v1 and v8: members are initialised in declaration order, and
// both paths are built from it.
struct Files {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dravo-migracion-bench-" + std::to_string(::getpid()));
  std::filesystem::path v1 = folder / "v1.dravo";
  std::filesystem::path v8 = folder / "v8.dravo";

  Files() {
    std::filesystem::create_directories(folder);
    const auto doc = old_document();
    // guardar writes only the current version, so the old file is assembled by hand: a header with
    // version 1, then a record holding the old document form. The v1 before :: still means the
    // namespace, because that lookup ignores the data member of the same name.
    const ArchivoDe<v1::DocEstadoV1> archivo{
        Cabecera{MAGIA, 1}, {"banco", {}, {}, Head{Head::Rama{"principal"}}, {{Uuid{}, doc}}}};
    const auto bytes = compact::encode_compact(archivo);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Binary
    // mode keeps the bytes untranslated.
    std::ofstream(v1, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto current = Proyecto::nuevo("banco");
    // The same document, upgraded in memory and stored under the same id, so the two files differ
    // in form and not in subject.
    current.set_documento(Uuid{}, migracion::upgrade(doc).doc);
    if (!current.guardar(v8)) std::abort();
  }
  ~Files() { std::filesystem::remove_all(folder); }
};

const Files& files() {
  // The first call writes both files. The benchmarks evaluate files() as an argument to open_file,
  // so that work falls before the timed loop.
  static const Files f;
  return f;
}

void open_file(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    auto opened = Proyecto::abrir(path);
    if (!opened) state.SkipWithError("abrir failed");
    benchmark::DoNotOptimize(opened);
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_AbrirVersion1(benchmark::State& state) {
  open_file(state, files().v1);
}
BENCHMARK(BM_AbrirVersion1)->Unit(benchmark::kMillisecond);

void BM_AbrirVersion8(benchmark::State& state) {
  open_file(state, files().v8);
}
BENCHMARK(BM_AbrirVersion8)->Unit(benchmark::kMillisecond);

// 1,000 small drafted documents of five atoms each.
Proyecto working_set() {
  crypto::SeededRandom random(3);
  auto proyecto = Proyecto::nuevo("banco");
  for (std::size_t d = 0; d < DOCUMENTS; ++d) {
    auto doc = DocEstado::vacio("documento " + std::to_string(d));
    auto cuerpo =
        dravo_cuerpo::Cuerpo::nuevo("vormo", doc.titulo, dravo_cuerpo::Ninguna{}, 1'700'000'000, random);
    for (std::size_t i = 0; i < 5; ++i) {
      // The text carries both indices, such as "párrafo 12.3", so the documents have different
      // contents and none is skipped by put_obj as already stored.
      doc.atoms.emplace_back("párrafo " + std::to_string(d) + "." + std::to_string(i), "vormo", random);
      cuerpo.agregar(doc.atoms.back().id, 1'700'000'000);
    }
    cuerpo.normalizar_secciones(random);
    doc.cuerpos.push_back(std::move(cuerpo));
    proyecto.set_documento(proyecto.nuevo_documento(doc.titulo, random), std::move(doc));
  }
  return proyecto;
}

void BM_SnapshotTrabajo(benchmark::State& state) {
  const auto base = working_set();
  for (auto _ : state) {
    // Each iteration needs a fresh copy: snapshot_trabajo adds objects to the project, and a
    // second snapshot of the same one would find every key present and store nothing. The copying
    // is kept out of the time.
    state.PauseTiming();
    auto proyecto = base;  // no objects yet: every document is stored
    state.ResumeTiming();
    auto arbol = proyecto.snapshot_trabajo();
    benchmark::DoNotOptimize(arbol);
    state.PauseTiming();
    // Releases the documents and stored objects while the clock is stopped, leaving only an empty
    // project to destroy at the end of the iteration. Timing must resume before then, to pair with
    // the pause.
    proyecto = Proyecto{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SnapshotTrabajo)->Unit(benchmark::kMillisecond);

void BM_HashDocumentBytes(benchmark::State& state) {
  const auto base = working_set();
  std::vector<compact::Bytes> encoded;
  // Encoding happens before the loop, so only hashing is timed. working_set uses a fixed seed, so
  // these are the same documents that BM_SnapshotTrabajo stores.
  for (const auto& [id, doc] : base.trabajo) encoded.push_back(compact::encode_compact(doc));
  for (auto _ : state) {
    for (const auto& bytes : encoded) benchmark::DoNotOptimize(format::cable::hash(bytes));
  }
}
BENCHMARK(BM_HashDocumentBytes)->Unit(benchmark::kMillisecond);

}  // namespace
