// Drafting a cord from the shell: the project file in "redacciones", the
// application registered for it, and the status texts of every outcome.

#include "vormo_app/redaccion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_bus/process.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "notebook.hpp"
#include "outside_tool/file_size_limit.hpp"
#include "vormo_app/loading.hpp"

namespace {

using namespace vormo_test;
using vormo_app::modelo::Embedder;
using vormo_app::redaccion::redactar_cuerda;
using vormo_app::redaccion::Resultado;
namespace resultado = vormo_app::redaccion::resultado;
namespace msg = vormo_app::modelo::msg;

constexpr std::uint64_t T = 1'700'000'000;

// Binary mode keeps the bytes as they are, so the comparisons are exact. A file that can't be
// opened reads as an empty string, which is why recorded() checks that the file exists first.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A data folder and a desktop of its own: no desktop entry or app file from
// outside the scratch folder is read. `install` declares a document
// application that records the arguments it was started with.
struct Desktop {
  // The order of these members matters: scope builds its paths from scratch, and nb is constructed
  // once the environment already points into the scratch folder. Destruction runs in reverse, so
  // scratch goes last.
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  env::ScopedEnv scope{env::FakeEnv{{"XDG_DATA_HOME", (scratch.path() / "data").string()},
                                    {"XDG_DATA_DIRS", (scratch.path() / "share").string()},
                                    {"XDG_CONFIG_HOME", (scratch.path() / "config").string()}}};
  Notebook nb;

  // The tests count on this seeded content: cord 1 exists and holds notes 1 to 3.
  Desktop() { nb.model = vormo_app::estado::seeded_model(Embedder::local()); }

  // Follows from the XDG_DATA_HOME set in scope, so the two must change together.
  fs::path drafts() const { return scratch.path() / "data" / "vormo" / "redacciones"; }
  fs::path record() const { return scratch.path() / "record"; }

  // The script is written as "fake-dravo" whatever the argument is; program only chooses the file
  // that Exec points to. Another name therefore declares an application whose executable doesn't
  // exist.
  void install(const std::string& program) const {
    const auto bin = scratch.path() / "bin";
    fs::create_directories(bin);
    // The script writes one argument per line to a ".part" file and then renames it, so recorded()
    // can't see the record half written. The temporary stream closes at the end of this statement,
    // before the script can be run.
    std::ofstream(bin / "fake-dravo")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record().string() << ".part' && mv '"
        << record().string() << ".part' '" << record().string() << "'\n";
    fs::permissions(bin / "fake-dravo", fs::perms::owner_all);
    const auto applications = scratch.path() / "data" / "applications";
    fs::create_directories(applications);
    // The MimeType line ties the application to project files, and %f is where the path of the
    // draft goes. Name is the text that the status messages repeat.
    std::ofstream(applications / "fake-dravo.desktop")
        << "[Desktop Entry]\nType=Application\nName=Dravo de prueba\nExec=" << (bin / program).string()
        << " %f\nMimeType=application/x-dravo;\n";
  }

  // What the recorder wrote, once it has run (a few seconds at most).
  std::optional<std::string> recorded() const {
    // The recorder runs as a separate process and may finish after the call that started it. The
    // wait is at most 500 rounds of 10 ms, about 5 seconds, and ends as soon as the record
    // appears.
    for (int i = 0; i < 500 && !fs::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(record())) return std::nullopt;
    return read_text(record());
  }
};

TEST(DraftCuerda, TheSeededCordBecomesOneDocumentOpenedByTheRegisteredApplication) {
  Desktop desktop;
  desktop.install("fake-dravo");
  // Taken before sending, to compare with the store afterwards.
  const auto notebook = desktop.nb.model.store.encode();
  desktop.nb.send(msg::DraftCuerda{1});

  const auto file = desktop.drafts() / "vormo-1.dravo";
  EXPECT_EQ(desktop.nb.model.status, "redactada en Dravo de prueba: 3 nudos → vormo-1.dravo");
  // One line means that the application received exactly one argument, the full path.
  EXPECT_EQ(desktop.recorded(), file.string() + "\n");
  EXPECT_EQ(desktop.nb.model.store.encode(), notebook);  // the notebook is not changed

  const auto opened = dravo_proyecto::Proyecto::abrir(file);
  // Has to be an ASSERT, because the lines below dereference opened.
  ASSERT_TRUE(opened) << dravo_proyecto::to_string(opened.error());
  const auto docs = opened->documentos();
  ASSERT_EQ(docs.size(), 1u);
  const auto& doc = *opened->documento(docs[0].first);
  EXPECT_EQ(doc.titulo, "vormo");
  ASSERT_EQ(doc.cuerpos.size(), 1u);
  ASSERT_EQ(doc.atoms.size(), 3u);
  // Note ids start at 1 and the atoms at 0, so note 3 is checked against atoms[2]. The body must
  // list the atoms in that same order.
  for (std::uint64_t id = 1; id <= 3; ++id) {
    const auto& atom = doc.atoms[id - 1];
    EXPECT_EQ(atom.text.view(), desktop.nb.model.store.get(id)->title) << id;
    EXPECT_EQ(atom.origin, "vormo");
    EXPECT_EQ(doc.cuerpos[0].atomos[id - 1], atom.id);
  }
}

// The app file the README gives, word for word, in the configuration folder: the
// "dravo" that the PATH finds opens the draft with "--abrir" before its path.
TEST(DraftCuerda, TheReadmesAppFileOpensTheDraftWithItsArguments) {
  Desktop desktop;
  desktop.install("fake-dravo");
  // Removes the desktop entry that install() has just written, while the script in "bin" stays.
  fs::remove_all(desktop.scratch.path() / "data" / "applications");  // only the app file declares it
  // The app file gives a bare program name, so the script must carry that name to be found through
  // the PATH.
  fs::rename(desktop.scratch.path() / "bin" / "fake-dravo", desktop.scratch.path() / "bin" / "dravo");
  const auto apps = desktop.scratch.path() / "config" / "pelandor" / "apps";
  fs::create_directories(apps);
  std::ofstream(apps / "dravo.toml") << "id = \"dravo\"\n"
                                        "label = \"Dravo\"\n"
                                        "handles = [\"application/x-dravo\"]\n"
                                        "\n"
                                        "[launch]\n"
                                        "exec = \"dravo\"\n"
                                        "args = [\"--abrir\", \"%f\"]\n";
  // The system folders stay in the PATH because the recorder script calls mv by name. The object
  // must outlive the send below, which starts the program.
  const app_bus::ScopedChildEnvironment path({"PATH=" + (desktop.scratch.path() / "bin").string() + ":/usr/bin:/bin"});
  desktop.nb.send(msg::DraftCuerda{1});

  EXPECT_EQ(desktop.nb.model.status, "redactada en Dravo: 3 nudos → vormo-1.dravo");
  // Two arguments give two lines, with "--abrir" first.
  EXPECT_EQ(desktop.recorded(), "--abrir\n" + (desktop.drafts() / "vormo-1.dravo").string() + "\n");
}

TEST(DraftCuerda, AWovenNoteOpensTheDraftAndIsCountedApart) {
  Desktop desktop;
  desktop.install("fake-dravo");
  auto& store = desktop.nb.model.store;
  const auto woven = *store.create("tejido · vormo", "## Lo que se repite\nla idea", {}, T);
  // The note is first tied to the cord like any other, then marked as its tejido. The cord now has
  // four notes, but the status must say "3 nudos + el tejido", not 4.
  store.anudar(woven, 1);
  store.cuerda_mut(1)->tejido = woven;

  const auto r = redactar_cuerda(desktop.nb.model, 1, T);
  EXPECT_EQ(
      r,
      (Resultado{resultado::Abierta{desktop.drafts() / "vormo-1.dravo",
                                    "redactada en Dravo de prueba: 3 nudos + el tejido → vormo-1.dravo"}}));
  const auto opened = dravo_proyecto::Proyecto::abrir(desktop.drafts() / "vormo-1.dravo");
  ASSERT_TRUE(opened);
  const auto& atoms = opened->documento(opened->documentos()[0].first)->atoms;
  ASSERT_EQ(atoms.size(), 4u);
  // The woven note comes first although it was tied last, and its text is the title, a newline and
  // the body.
  EXPECT_EQ(atoms[0].text.view(), "tejido · vormo\n## Lo que se repite\nla idea");
}

TEST(DraftCuerda, AWrittenDraftThatNoApplicationOpens) {
  const auto file_name = "vormo-1.dravo";
  {
    Desktop desktop;  // nothing declared for project files
    const auto r = redactar_cuerda(desktop.nb.model, 1, T);
    EXPECT_EQ(r, (Resultado{resultado::Escrita{
                     desktop.drafts() / file_name,
                     "borrador escrito (3 nudos), pero no hay app para .dravo: vormo-1.dravo"}}));
    EXPECT_TRUE(dravo_proyecto::Proyecto::abrir(desktop.drafts() / file_name));
  }
  {
    Desktop desktop;
    // Exec now names a file that was never created, so the launch fails with the system's own
    // error text. The draft must still be there and open as a project.
    desktop.install("no-such-program");
    const auto r = redactar_cuerda(desktop.nb.model, 1, T);
    EXPECT_EQ(r,
              (Resultado{resultado::Escrita{
                  desktop.drafts() / file_name,
                  "borrador escrito (3 nudos) en vormo-1.dravo, pero no abrió: No such file or directory"}}));
    EXPECT_TRUE(dravo_proyecto::Proyecto::abrir(desktop.drafts() / file_name));
  }
}

TEST(DraftCuerda, NoFileIsWrittenWithoutACordNotesOrAFolder) {
  Desktop desktop;
  auto& model = desktop.nb.model;
  const auto empty = *model.store.crear_cuerda("vacía", T);
  EXPECT_EQ(redactar_cuerda(model, 99, T), (Resultado{resultado::Fallo{"esa cuerda ya no está"}}));
  EXPECT_EQ(redactar_cuerda(model, empty, T),
            (Resultado{resultado::Fallo{"la cuerda no tiene nudos: no hay qué redactar"}}));
  // Neither refusal may leave the folder behind; this has to be checked before the lines below
  // create its parent.
  EXPECT_FALSE(fs::exists(desktop.drafts()));

  fs::create_directories(desktop.drafts().parent_path());
  // A regular file now holds the folder's name, so the folder can't be created there.
  std::ofstream(desktop.drafts()) << "un archivo donde iría la carpeta";
  EXPECT_EQ(redactar_cuerda(model, 1, T),
            (Resultado{resultado::Fallo{"no pude abrir la carpeta de redacciones"}}));
  {
    // Nested inside the Desktop's own scope and limited to this block; the notice expected is the
    // same as for the blocked folder.
    env::ScopedEnv no_home{env::FakeEnv{}};
    EXPECT_EQ(redactar_cuerda(model, 1, T),
              (Resultado{resultado::Fallo{"no pude abrir la carpeta de redacciones"}}));
  }
}

TEST(DraftCuerda, AFailedSaveLeavesTheEarlierFile) {
  Desktop desktop;
  auto& model = desktop.nb.model;
  // No application is installed here, so a successful save gives Escrita rather than Abierta.
  ASSERT_TRUE(std::holds_alternative<resultado::Escrita>(redactar_cuerda(model, 1, T).tipo));
  const auto file = desktop.drafts() / "vormo-1.dravo";
  const auto before = read_file(file);
  // Makes the next draft much larger: this body alone has 4096 characters, against the limit of
  // 256 set below.
  model.store.update_body(1, std::string(4096, 'z'), T);
  // The lambda only returns whether the notice matched, and the checks are made outside it. The
  // first tells whether the helper could run it, the second what it returned.
  const auto refused = outside_tool::under_file_size_limit(256, [&] {
    return redactar_cuerda(model, 1, T + 60).aviso() ==
           "no pude escribir el borrador: el archivo supera el tamaño que admite el sistema";
  });
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_TRUE(*refused);
  EXPECT_EQ(read_file(file), before);
  // A single name also shows that the failed save left no partial file beside the draft.
  EXPECT_EQ(names_in(desktop.drafts()), std::vector<std::string>{"vormo-1.dravo"});
}

}  // namespace
