// Saving and opening project files: the bytes, round trips, and every refusal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "dravo_proyecto/proyecto.hpp"
#include "fixture.hpp"
#include "outside_tool/outside_tool.hpp"
#include "outside_tool/sanitizer.hpp"

namespace {

using namespace dravo_proyecto;
using fixture::file_bytes;
using fixture::id;
using Bytes = std::vector<std::uint8_t>;

// Joins byte lists in order, so an expected file can be written as its fields one after another.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The first eight bytes spell DRAVOPRY and 0x08 is the version. 0x01 0x78 is the name "x" behind
// its length, and 0x09 is the length of the nine letters of "principal". The count of working
// documents comes next and is left to each test.
const Bytes HEADER_X = {0x44, 0x52, 0x41, 0x56, 0x4F, 0x50, 0x52, 0x59, 0x08, 0x01, 0x78, 0x00,
                        0x00, 0x00, 0x09, 0x70, 0x72, 0x69, 0x6E, 0x63, 0x69, 0x70, 0x61, 0x6C};

// Members initialise in declaration order, and `file` calls `dir.path()`, so `dir` must stay
// first.
struct ArchivoTest : ::testing::Test {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  std::filesystem::path file = dir.path() / "p.dravo";
};

TEST_F(ArchivoTest, NewProjectAndEmptyDocumentBytes) {
  auto p = Proyecto::nuevo("x");
  ASSERT_TRUE(p.guardar(file));
  // The single zero after the header is the count of working documents.
  EXPECT_EQ(file_bytes(file), concat({HEADER_X, {0x00}}));

  Uuid u;
  // The id runs from 0xF0 (i = 0) to 0xFF (i = 15). All sixteen bytes differ, so a swapped byte
  // order would show in the comparison.
  for (std::uint8_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<std::uint8_t>(0xF0 ^ i);
  p.set_documento(u, DocEstado::vacio("t"));
  ASSERT_TRUE(p.guardar(file));
  // After the header come one document (0x01), the id's length (0x10 = 16), its bytes, and the
  // title "t" behind its length. The eleven zeros are the rest of an empty document, so a new
  // field in the format changes this count.
  EXPECT_EQ(
      file_bytes(file),
      concat({HEADER_X, {0x01, 0x10}, Bytes(u.bytes.begin(), u.bytes.end()), {0x01, 0x74}, Bytes(11, 0x00)}));
}

TEST_F(ArchivoTest, TheDraftingShapeReopensEqual) {
  // A fixed seed and fixed times make every run build the same project.
  crypto::SeededRandom random(5);
  auto p = Proyecto::nuevo("Cuerda: ñandú");
  const auto doc_id = p.nuevo_documento("Cuerda: ñandú", random);
  auto doc = DocEstado::vacio("Cuerda: ñandú");
  auto cuerpo =
      dravo_cuerpo::Cuerpo::nuevo("vormo", "Cuerda: ñandú", dravo_cuerpo::Ninguna{}, 1'700'000'000, random);
  for (const char* text : {"texto tejido", "nota uno", "nota dos"}) {
    doc.atoms.emplace_back(text, "vormo", random);
    // The body refers to the atom by id, so the atom is created first and its new id is read back
    // from the end of the list.
    cuerpo.agregar(doc.atoms.back().id, 1'700'000'000);
  }
  cuerpo.normalizar_secciones(random);
  doc.cuerpos.push_back(std::move(cuerpo));
  p.set_documento(doc_id, doc);
  ASSERT_TRUE(p.guardar(file));

  const auto bytes = file_bytes(file);
  // 0x0F is the name's length in UTF-8 bytes, not characters: "Cuerda: ñandú" has 13 characters,
  // but ñ and ú take two bytes each, which gives 15.
  const Bytes prefix = concat({Bytes(MAGIA.begin(), MAGIA.end()), {0x08, 0x0F}});
  ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
  const auto opened = Proyecto::abrir(file);
  // ASSERT ends the test here on failure; the next line dereferences the result, which is
  // undefined when it holds an error.
  ASSERT_TRUE(opened) << debug_string(opened.error());
  EXPECT_EQ(*opened, p);
}

TEST_F(ArchivoTest, AFullDocumentReopensEqualAndReencodesToTheSameBytes) {
  crypto::SeededRandom random(6);
  const auto p = fixture::full_project(random);
  ASSERT_TRUE(p.guardar(file));
  const auto opened = Proyecto::abrir(file);
  ASSERT_TRUE(opened) << debug_string(opened.error());
  EXPECT_EQ(*opened, p);
  // The fixture adds 0xD2 before 0xD1, so finding 0xD1 first shows that the order comes from the
  // id and not from insertion.
  EXPECT_EQ(opened->trabajo.begin()->first, id(0xD1));  // UUID order

  const auto again = dir.path() / "again.dravo";
  ASSERT_TRUE(opened->guardar(again));
  // Equal projects must also give equal bytes, so a second save of an unchanged project does not
  // alter the file.
  EXPECT_EQ(file_bytes(again), file_bytes(file));
  // The whole file is the ArchivoProyecto record.
  const auto archivo = compact::decode_compact<ArchivoProyecto>(file_bytes(file));
  ASSERT_TRUE(archivo);
  EXPECT_EQ(archivo->cabecera, (Cabecera{MAGIA, 8}));
  // Getting the same bytes back shows that the record accounts for all of the file, with nothing
  // left over after it.
  EXPECT_EQ(compact::encode_compact(*archivo), file_bytes(file));
}

// Four checks follow one another: the header must decode, the magic must match, the version must
// be 8, and the body must decode. The files of version 9 have no body at all, yet they report the
// version, which pins that check before the body's.
TEST_F(ArchivoTest, RefusalsComeInStepOrder) {
  crypto::SeededRandom random(7);
  ASSERT_TRUE(fixture::full_project(random).guardar(file));
  const auto full = file_bytes(file);
  const Bytes magic(MAGIA.begin(), MAGIA.end());
  struct Case {
    const char* what;
    Bytes bytes;
    const char* debug;
  };
  // Bytes of the full document with one byte changed where `pattern` begins, at `offset`.
  auto altered = [&](const Bytes& pattern, std::size_t offset, std::uint8_t value) {
    // The search stops at the first match, so a pattern must be long enough to occur nowhere
    // earlier in the file.
    const auto at = std::search(full.begin(), full.end(), pattern.begin(), pattern.end());
    if (at == full.end()) {
      // ASSERT macros return without a value and cannot be used in a lambda that returns bytes, so
      // the failure is recorded and an empty list is returned.
      ADD_FAILURE() << "pattern not in the file";
      return Bytes{};
    }
    auto bytes = full;
    bytes[static_cast<std::size_t>(at - full.begin()) + offset] = value;
    return bytes;
  };
  // The cell rule RESUMIR with its one Texto parameter; the last link's canvas
  // 0x20, its kind Reservada2 and its dato.
  const Bytes cell_rule = {0x07, 'R', 'E', 'S', 'U', 'M', 'I', 'R', 0x01, 0x02, 0x01, '9'};
  // Sixteen canvas bytes put the kind at offset 16. 0x10 is the length of the dato and 0x53 its
  // first byte; they tell this link from the other one on canvas 0x20.
  Bytes last_link(16, 0x20);
  last_link.insert(last_link.end(), {0x02, 0x10, 0x53});
  // A varint carries seven bits a byte, so four 0xFF bytes fill 28 bits and the fifth has room for
  // four more. 0x0F there gives 2^32 - 1, the largest version that decodes; 0x10 would set bit 32
  // and fails as a header.
  const Case cases[] = {
      {"empty", {}, R"(Codificacion("deserializar cabecera"))"},
      {"the magic alone", magic, R"(Codificacion("deserializar cabecera"))"},
      {"a version varint too long", concat({magic, {0xFF, 0xFF, 0xFF, 0xFF, 0x10}}),
       R"(Codificacion("deserializar cabecera"))"},
      {"other magic", concat({Bytes{'D', 'R', 'A', 'V', 'O', 'P', 'R', 'Z'}, {0x08}}), "MagiaInvalida"},
      {"version 0", concat({magic, {0x00}}), "VersionIncompatible(0)"},
      {"version 9", concat({magic, {0x09}}), "VersionIncompatible(9)"},
      {"version 2^32 - 1", concat({magic, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}),
       "VersionIncompatible(4294967295)"},
      {"a cut body", Bytes(full.begin(), full.end() - 1), R"(Codificacion("deserializar archivo"))"},
      {"a header alone", concat({magic, {0x08}}), R"(Codificacion("deserializar archivo"))"},
      {"a parameter of kind 3", altered(cell_rule, 9, 0x03), R"(Codificacion("deserializar archivo"))"},
      {"a link of kind 3", altered(last_link, 16, 0x03), R"(Codificacion("deserializar archivo"))"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("case.dravo", c.bytes);
    const auto opened = Proyecto::abrir(path);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(debug_string(opened.error()), c.debug) << c.what;
  }

  // Bytes after a complete record are ignored: the file opens as the same project.
  auto trailing = full;
  trailing.insert(trailing.end(), {0xDE, 0xAD});
  const auto opened = Proyecto::abrir(dir.write("trailing.dravo", trailing));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, *Proyecto::abrir(file));
}

TEST_F(ArchivoTest, OnlyRegularFilesAreRead) {
  const auto fifo = dir.path() / "fifo";
  // A plain open of a fifo for reading blocks until a writer appears, so a regression here may
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir.path() / "link";
  // The link is judged by what it leads to, hence the same EINVAL as the fifo itself.
  std::filesystem::create_symlink(fifo, link);
  const std::pair<std::filesystem::path, int> cases[] = {
      {fifo, EINVAL},        {link, EINVAL},        {dir.path(), EISDIR},
      {"/dev/zero", EINVAL}, {"/dev/null", EINVAL}, {dir.path() / "missing", ENOENT},
  };
  for (const auto& [path, codigo] : cases) {
    const auto opened = Proyecto::abrir(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), ProyectoError{ProyectoError::Io{codigo}}) << path;
  }
}

// A file of `size` bytes, sparse after its first bytes `head`.
std::filesystem::path sparse_file(const outside_tool::ScratchDir& dir, const char* name, const Bytes& head,
                                  off_t size) {
  const auto path = dir.write(name, head);
  // Growing a file with truncate leaves a hole that reads as zeros and takes almost no disk space.
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

// A file far larger than the memory at hand is judged by its header, and
// what cannot be held is an error, not an abort.
TEST_F(ArchivoTest, AHugeFileIsJudgedByItsHeaderUnderAMemoryLimit) {
  if (outside_tool::UNDER_SANITIZER) GTEST_SKIP() << "an address-space limit breaks the sanitizer's shadow memory";
  const Bytes magic(MAGIA.begin(), MAGIA.end());
  // The shift is done in off_t because 3 << 30 (3,221,225,472) does not fit a 32-bit int.
  constexpr off_t HUGE_SIZE = off_t{3} << 30;
  struct Case {
    const char* what;
    Bytes head;
    ProyectoError error;
  };
  // Only version 8 passes the header, so only that case goes on to ask for memory and gets ENOMEM.
  const Case cases[] = {
      {"other magic", {'N', 'O', 'T', 'A', 'P', 'R', 'O', 'J', 0x08}, {ProyectoError::MagiaInvalida{}}},
      {"version 9", concat({magic, {0x09}}), {ProyectoError::VersionIncompatible{9}}},
      {"version 8", concat({magic, {0x08}}), {ProyectoError::Io{ENOMEM}}},
  };
  for (const auto& c : cases) {
    const auto path = sparse_file(dir, "huge.dravo", c.head, HUGE_SIZE);
    // The limit covers a whole process, so it is set in a child and the test runner keeps its own
    // memory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // What the process holds already, and 64 MiB more.
      std::size_t pages = 0;
      // The first number in statm is the total address space in pages, which is the quantity
      // RLIMIT_AS limits.
      if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      // Code 3 means the limit could not be set. `_exit` skips exit handlers and destructors, so
      // the child does not tear down what the parent still uses.
      if (pages == 0) ::_exit(3);
      // With 10,000 pages of 4096 bytes the limit is 40,960,000 + 67,108,864 = 108,068,864 bytes,
      // far below the 3 GiB file.
      const rlim_t bytes = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      const auto opened = Proyecto::abrir(path);
      ::_exit(!opened && opened.error() == c.error ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit status has meaning only after a normal exit, so WIFEXITED is tested first. A child
    // ended by a signal, as by an abort on failed allocation, fails the case.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.what << ": " << (WIFSIGNALED(status) ? "killed by a signal" : "another outcome");
  }
}

TEST(ProyectoError, DisplayAndDebugForms) {
  const auto missing = fixture::hash_starting({0xFF, 0x00, 0xA0, 0x05});
  std::string missing_debug = "ObjetoFaltante([255, 0, 160, 5";
  // Four bytes are written out above, and 28 zeros complete the 32 bytes of a hash.
  for (int i = 4; i < 32; ++i) missing_debug += ", 0";
  missing_debug += "])";
  using E = ProyectoError;
  const std::tuple<E, std::string, std::string> cases[] = {
      {E{E::Io{ENOENT}}, "io: No such file or directory",
       R"(Io(Os { code: 2, message: "No such file or directory" }))"},
      {E{E::Codificacion{"serializar archivo"}}, "codificación: serializar archivo",
       R"(Codificacion("serializar archivo"))"},
      {E{E::MagiaInvalida{}}, "no es un archivo .dravo (magia inválida)", "MagiaInvalida"},
      {E{E::VersionIncompatible{9}}, "versión de proyecto 9 incompatible", "VersionIncompatible(9)"},
      {E{E::ObjetoFaltante{missing}}, "objeto faltante ff00a00", missing_debug},
      {E{E::RamaInexistente{"x"}}, "rama inexistente: x", R"(RamaInexistente("x"))"},
      {E{E::RamaInexistente{"a\"b\\\n\x01"}}, "rama inexistente: a\"b\\\n\x01",
       R"(RamaInexistente("a\"b\\\n\u{1}"))"},
  };
  for (const auto& [error, display, debug] : cases) {
    EXPECT_EQ(to_string(error), display);
    EXPECT_EQ(debug_string(error), debug);
  }
}

TEST(ProyectoError, HashCortoIsSevenHexDigits) {
  // Seven digits cover three and a half bytes: 0a, 1b, 2c and the high half of 3d.
  EXPECT_EQ(hash_corto(fixture::hash_starting({0x0A, 0x1B, 0x2C, 0x3D, 0xFF})), "0a1b2c3");
}

}  // namespace
