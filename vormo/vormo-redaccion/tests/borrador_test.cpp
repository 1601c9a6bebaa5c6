// Writing a draft's project file: the earlier file is kept, a failed write changes nothing.
#include "vormo_redaccion/borrador.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "outside_tool/file_size_limit.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {
using namespace vormo_redaccion;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using dravo_proyecto::Proyecto;
using dravo_proyecto::ProyectoError;

// Reads the file to its end; one that cannot be opened gives an empty vector.
Bytes bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, so the names are sorted. Comparing the complete listing also
// exposes stray temporaries.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own folder and a draft file in it whose stem, "ideas-7", begins the names of
// its backups. The seeded random source serves both the draft and the project written from it.
struct Borrador : ::testing::Test {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  fs::path file = dir.path() / "ideas-7.dravo";
  crypto::SeededRandom random{5};
  // What the person wrote in the file after an earlier draft.
  const Bytes written{'m', 'i', ' ', 't', 'e', 'x', 't', 'o'};

  // The store lives only for this call, while the returned draft owns its document. The title is
  // "Ideas" each time and the one atom reads "nota", a newline and texto.
  Redaccion draft(const std::string& texto) {
    vormo_core::store::NoteStore store;
    const auto cuerda = *store.crear_cuerda("Ideas", 1);
    store.anudar(*store.create("nota", texto, {}, 1), cuerda);
    return *redactar(store, cuerda, 1000, random);
  }
  void write(const fs::path& path, const Bytes& bytes) const {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(Borrador, TheFileReopensAsOneProjectWithTheDraftAsItsOnlyDocument) {
  const auto r = draft("cuerpo");
  ASSERT_TRUE(escribir(r, file, 100, random));
  const auto opened = Proyecto::abrir(file);
  ASSERT_TRUE(opened) << dravo_proyecto::to_string(opened.error());
  EXPECT_EQ(opened->nombre, "Ideas");
  const auto docs = opened->documentos();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].second, "Ideas");
  // Compares the complete document, atom ids included, so a loss anywhere between writing and
  // reopening shows.
  EXPECT_EQ(*opened->documento(docs[0].first), r.documento);
  // There was no file before the call, so back_up had nothing to keep and no backup appears.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ideas-7.dravo"});
}

TEST_F(Borrador, DraftingAgainKeepsEachEarlierFileUnderItsOwnBackupName) {
  // These bytes are no project: the backup is a plain copy and does not depend on what the file
  // holds.
  write(file, written);
  ASSERT_TRUE(escribir(draft("segundo"), file, 200, random));
  const Bytes second = bytes_of(file);
  // Copy 1 of second 200 already exists, so back_up gets EEXIST and goes on to copy 2, which holds
  // the second draft.
  ASSERT_TRUE(escribir(draft("tercero"), file, 200, random));  // the same second again
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"ideas-7.200.2.dravo.bak", "ideas-7.200.dravo.bak", "ideas-7.dravo"}));
  EXPECT_EQ(bytes_of(dir.path() / "ideas-7.200.dravo.bak"), written);
  EXPECT_EQ(bytes_of(dir.path() / "ideas-7.200.2.dravo.bak"), second);
  const auto opened = Proyecto::abrir(file);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->documento(opened->documentos()[0].first)->atoms[0].text.view(), "nota\ntercero");
}

TEST_F(Borrador, OnlyTheThreeNewestBackupsOfThatFileStay) {
  write(file, written);
  // Only the first three names parse as backups of "ideas-7". The others have "-" where the "."
  // belongs, a word for the seconds, a word for the copy, or another suffix, so pruning must pass
  // them by.
  for (const char* name :
       {"ideas-7.50.dravo.bak", "ideas-7.300.dravo.bak", "ideas-7.300.2.dravo.bak", "ideas-7-2.10.dravo.bak",
        "ideas-7.viejo.dravo.bak", "ideas-7.9.x.dravo.bak", "notas.txt"}) {
    write(dir.path() / name, {'x'});
  }
  // Adds (400, 1) to (300, 2), (300, 1) and (50, 1). The order is numeric, so 50 is the oldest and
  // goes, although as text "50" sorts after "300".
  ASSERT_TRUE(escribir(draft("nuevo"), file, 400, random));
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{"ideas-7-2.10.dravo.bak", "ideas-7.300.2.dravo.bak", "ideas-7.300.dravo.bak",
                                "ideas-7.400.dravo.bak", "ideas-7.9.x.dravo.bak", "ideas-7.dravo",
                                "ideas-7.viejo.dravo.bak", "notas.txt"}));
  EXPECT_EQ(bytes_of(dir.path() / "ideas-7.400.dravo.bak"), written);
}

TEST_F(Borrador, AFileReachedThroughALinkIsBackedUpByItsBytes) {
  const auto target = dir.path() / "elsewhere.dravo";
  write(target, written);
  fs::create_symlink(target, file);
  ASSERT_TRUE(escribir(draft("nuevo"), file, 500, random));
  // Named after the link's stem, not after "elsewhere".
  const auto backup = dir.path() / "ideas-7.500.dravo.bak";
  // A backup that was itself a link would lead to the target and show the new project in place of
  // the old bytes.
  EXPECT_FALSE(fs::is_symlink(backup));
  EXPECT_EQ(bytes_of(backup), written);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(Proyecto::abrir(target));
}

TEST_F(Borrador, AFailedWriteLeavesTheEarlierFileAndAddsNoBackup) {
  ASSERT_TRUE(escribir(draft("primero"), file, 100, random));
  const Bytes before = bytes_of(file);
  const auto r = draft(std::string(4096, 'z'));
  const auto refused = outside_tool::under_file_size_limit(256, [&] {
    // The comparison yields a bool inside the limited call, so refused has two layers: whether the
    // limited run worked at all, and whether escribir failed with EFBIG.
    return escribir(r, file, 200, random) == std::unexpected(ProyectoError{ProyectoError::Io{EFBIG}});
  });
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_TRUE(*refused);
  EXPECT_EQ(bytes_of(file), before);
  // Neither a backup nor a temporary may remain: escribir removes the copy it made when the save
  // fails.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ideas-7.dravo"});
}

// Killed at random moments while the earlier file is copied aside, a writer
// leaves its backup either whole or absent (a temporary at most).
TEST_F(Borrador, AKillDuringTheBackupNeverLeavesAShortBackup) {
  // 8 MiB, so that the copy lasts long enough for a kill to land in it.
  Bytes earlier(8 << 20);
  // i * 31 repeats every 256 bytes; i / 4096 shifts each block of 4096 by one, so neighbouring
  // blocks differ: byte 0 is 0 and byte 4096 is 1.
  for (std::size_t i = 0; i < earlier.size(); ++i) earlier[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  const auto r = draft("nuevo");
  auto start_writer = [&] {
    // Emptying the folder keeps the backup name of second 900 free and stops an old temporary from
    // being counted again.
    for (const auto& name : names_in(dir.path())) fs::remove(dir.path() / name);
    write(file, earlier);
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing stdio buffers inherited from
    // the test process.
    if (child == 0) _exit(escribir(r, file, 900, random) ? 0 : 1);
    return child;
  };
  // The kills fall within what one whole write takes here (a sanitizer build or
  // a busy machine takes several times as long).
  const auto started = std::chrono::steady_clock::now();
  const pid_t whole = start_writer();
  ASSERT_GE(whole, 0);
  int whole_status = 0;
  ASSERT_EQ(::waitpid(whole, &whole_status, 0), whole);
  // The floor of 1000 microseconds also keeps the modulo below from dividing by zero.
  const auto span = std::max<std::int64_t>(
      1'000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
  // The fixed seed repeats the sequence of draws; where each kill lands still depends on span and
  // scheduling.
  std::mt19937 dice(83);
  int cut = 0;  // rounds killed in the middle of the copy
  for (int round = 0; round < 50; ++round) {
    const pid_t child = start_writer();
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(dice() % span));
    ::kill(child, SIGKILL);
    int status = 0;
    // Until this wait the child stays unreaped, so its pid cannot pass to another process even if
    // it ended before the kill. After it, nothing more is written to the folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const auto& name : names_in(dir.path())) {
      if (name.ends_with(".dravo.bak")) {
        // An absent backup is fine; one that exists must hold all 8 MiB.
        ASSERT_EQ(bytes_of(dir.path() / name), earlier) << "round " << round << ": " << name;
      } else if (name != file.filename()) {
        ++cut;  // the copy's temporary
      }
    }
  }
  // Or the kills missed the copy and the test proved nothing.
  EXPECT_GT(cut, 0);
}

}  // namespace
