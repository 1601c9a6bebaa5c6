// Saving and opening a project of 100 documents of 1,000 atoms of 200 bytes,
// beside one write and one read of the same file bytes. guardar syncs the new
// file and its folder, so the write is measured both bare and followed by fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archivo.hpp"
#include "dravo_proyecto/proyecto.hpp"

namespace {

// The atom text alone comes to 100 × 1,000 × 200 = 20,000,000 bytes, before ids, bodies and the
// project record.
constexpr std::size_t DOCUMENTS = 100;
constexpr std::size_t ATOMS = 1'000;
constexpr std::size_t TEXT_BYTES = 200;

using dravo_proyecto::Proyecto;

// Built once, on the first call, and shared by the benchmarks through a const reference. A
// benchmark that must not time the construction calls this before its loop.
const Proyecto& project() {
  static const Proyecto p = [] {
    crypto::SeededRandom random(1);
    auto proyecto = Proyecto::nuevo("banco");
    for (std::size_t d = 0; d < DOCUMENTS; ++d) {
      auto doc = dravo_proyecto::DocEstado::vacio("documento " + std::to_string(d));
      auto cuerpo =
          dravo_cuerpo::Cuerpo::nuevo("vormo", doc.titulo, dravo_cuerpo::Ninguna{}, 1'700'000'000, random);
      doc.atoms.reserve(ATOMS);
      for (std::size_t i = 0; i < ATOMS; ++i) {
        std::string text(TEXT_BYTES, 'a');
        // The letter depends on d, i and j: d = 2, i = 3, j = 1 gives (2 + 21 + 13) % 26 = 10, a
        // 'k'. Since j * 13 modulo 26 is only ever 0 or 13, each text alternates two letters.
        for (std::size_t j = 0; j < TEXT_BYTES; ++j)
          text[j] = static_cast<char>('a' + (d + i * 7 + j * 13) % 26);
        doc.atoms.emplace_back(std::move(text), "vormo", random);
        cuerpo.agregar(doc.atoms.back().id, 1'700'000'000);
      }
      // Runs once the body holds all its atoms, so that it sees the finished list.
      cuerpo.normalizar_secciones(random);
      doc.cuerpos.push_back(std::move(cuerpo));
      // nuevo_documento stores an empty document and returns its id; set_documento then replaces
      // that document. The title has to be read before doc is moved from.
      const auto id = proyecto.nuevo_documento(doc.titulo, random);
      proyecto.set_documento(id, std::move(doc));
    }
    return proyecto;
  }();
  return p;
}

const compact::Bytes& file_bytes() {
  static const compact::Bytes bytes = *dravo_proyecto::archivo::encode(project());
  return bytes;
}

// A folder for the files of this run, removed at exit.
struct BenchFolder {
  // The process id keeps two runs at the same time from sharing, or removing, each other's files.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("dravo-bench-" + std::to_string(::getpid()));
  BenchFolder() { std::filesystem::create_directories(path); }
  ~BenchFolder() { std::filesystem::remove_all(path); }
};

std::filesystem::path bench_path(const char* name) {
  // Created by the first call and destroyed at normal exit, which removes the folder with
  // everything in it.
  static const BenchFolder folder;
  return folder.path / name;
}

void set_bytes(benchmark::State& state) {
  // Every caller reports iterations times the same encoded size, so the throughputs of saving,
  // encoding, opening and the bare calls can be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes().size()));
  state.counters["file_bytes"] = static_cast<double>(file_bytes().size());
}

void write_once(const std::filesystem::path& path, bool sync, benchmark::State& state) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const auto& bytes = file_bytes();
  // The conditions run in order: nothing is written without a descriptor, and fsync follows only a
  // complete write. A short write counts as a failure and is not continued, as the point is to
  // time a single call.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      (sync && ::fsync(fd) != 0)) {
    state.SkipWithError("write failed");
  }
  if (fd >= 0) ::close(fd);
}

void BM_Guardar(benchmark::State& state) {
  const auto path = bench_path("guardar.dravo");
  // Forces the shared project to be built before timing starts.
  project();
  for (auto _ : state) {
    if (!project().guardar(path)) state.SkipWithError("guardar failed");
  }
  set_bytes(state);
}
BENCHMARK(BM_Guardar)->Unit(benchmark::kMillisecond);

void BM_WriteOnce(benchmark::State& state) {
  const auto path = bench_path("write.dravo");
  for (auto _ : state) write_once(path, false, state);
  set_bytes(state);
}
BENCHMARK(BM_WriteOnce)->Unit(benchmark::kMillisecond);

void BM_WriteOnceSynced(benchmark::State& state) {
  const auto path = bench_path("write-synced.dravo");
  for (auto _ : state) write_once(path, true, state);
  set_bytes(state);
}
BENCHMARK(BM_WriteOnceSynced)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  project();
  for (auto _ : state) {
    auto bytes = dravo_proyecto::archivo::encode(project());
    benchmark::DoNotOptimize(bytes->data());
  }
  set_bytes(state);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Abrir(benchmark::State& state) {
  const auto path = bench_path("abrir.dravo");
  // Saved once, outside the timed loop. The file is in the current version, so opening it upgrades
  // nothing.
  if (!project().guardar(path)) state.SkipWithError("guardar failed");
  for (auto _ : state) {
    // The opened project lives for one iteration, so the time includes destroying it as well as
    // reading and decoding.
    auto opened = Proyecto::abrir(path);
    if (!opened) state.SkipWithError("abrir failed");
    benchmark::DoNotOptimize(opened);
  }
  set_bytes(state);
}
BENCHMARK(BM_Abrir)->Unit(benchmark::kMillisecond);

void BM_ReadOnce(benchmark::State& state) {
  const auto path = bench_path("read.dravo");
  write_once(path, false, state);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) state.SkipWithError("open failed");
    // The buffer is allocated anew for each iteration at the size fstat gave, so one read has to
    // return the whole file; fewer bytes are reported as an error.
    compact::Bytes buffer(static_cast<std::size_t>(st.st_size));
    if (::read(fd, buffer.data(), buffer.size()) != st.st_size) state.SkipWithError("read failed");
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond);

}  // namespace
