/*
 * Builds the model the app starts with. open_notebook reads the store file with load_state and
 * branches on the outcome: a decoded record goes through from_state, which keeps the saved vectors
 * or computes new ones, and any other outcome gets the seeded notebook. The store path is handed
 * to the model only when the file was decoded, was missing, or was unfit and has been copied
 * aside. In the remaining cases the model carries a status text and no path.
 */
#include "vormo_app/loading.hpp"

#include <array>
#include <set>
#include <string>

#include "vormo_app/data_folder.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::estado {
namespace {

namespace fs = std::filesystem;
using modelo::Embedder;
using modelo::Model;

constexpr std::uint64_t DAY = 86'400;

struct Seed {
  std::uint64_t age;  // seconds before now
  bool tied;
  std::string_view text;
};

// The first run's notes, oldest first: what the notebook is for, then a task
// to try it and a later idea.
constexpr std::array<Seed, 5> SEEDS{{
    {9 * DAY, true, "quiero un lugar donde soltar ideas sueltas, sin importar el ánimo del día"},
    {5 * DAY, true, "las ideas deberían reforzarse al volver a ellas, no apagarse por no releerlas"},
    {2 * DAY, true, "el cuaderno no impone estructura como otras apps de notas: la estructura emerge sola"},
    {1 * DAY, false, "tarea: probar a tejer una cuerda con el daemon local encendido"},
    {0, false, "para más adelante: que otra barra de captura suelte nudos aquí"},
}};

constexpr std::string_view SEED_CORD = "vormo";
constexpr std::uint64_t SEED_CORD_AGE = 9 * DAY;

// The subtraction is unsigned, so an age beyond the clock would wrap to a huge time: now 100 and
// age 86400 give 0 instead.
std::uint64_t before(std::uint64_t now, std::uint64_t age) {
  return now > age ? now - age : 0;
}

constexpr int MAX_UNFIT_BACKUPS = 1000;

}  // namespace

std::string unfit_backed_up_status(std::string_view backup_name) {
  return "notes.bin no tiene un formato conocido — lo guardé aparte como " + std::string(backup_name) +
         "; empecé un cuaderno nuevo";
}

// An id without a note is skipped. The vector is filed under the label of the embedder that made
// it.
void embed_now(Model& model, std::uint64_t id) {
  const auto* note = model.store.get(id);
  if (!note) return;
  auto values = model.embedder.embed_blocking(embedding_text(*note));
  (void)model.field.insert_etiquetado(id, std::move(values), model.embedder.label());
}

Model from_state(PersistedState state, Embedder embedder) {
  // Read before the embedder is moved into the model below.
  const auto label = embedder.label();
  // Saved vectors are reused only if this same embedder made them. An empty label, as a version 1
  // record gets on migration, counts as unknown and has the notes embedded again.
  const bool usable = !state.embedder_label.empty() && state.embedder_label == label;
  Model model = Model::blank(std::move(embedder));
  model.store = std::move(state.store);
  model.order = std::move(state.order);
  if (!usable) {
    for (const auto id : model.order) embed_now(model, id);
    return model;
  }
  std::set<std::uint64_t> stored;
  for (auto& [id, values] : state.embeddings) {
    if (!model.store.get(id)) continue;  // the note is gone: its vector goes too
    // Marked before the emptiness check, so a note saved with an empty vector is not embedded
    // again below.
    stored.insert(id);
    if (!values.empty()) (void)model.field.insert_etiquetado(id, std::move(values), label);
  }
  for (const auto id : model.order) {
    if (!stored.contains(id)) embed_now(model, id);
  }
  return model;
}

Model seeded_model(Embedder embedder, const env::Clock& clock) {
  Model model = Model::blank(std::move(embedder));
  const std::uint64_t now = now_secs(clock);
  const auto cord = model.store.crear_cuerda(std::string(SEED_CORD), before(now, SEED_CORD_AGE));
  for (const auto& seed : SEEDS) {
    // A seed that the store does not create is left out of the order and gets no vector.
    const auto id = model.store.create(std::string(seed.text), "", {}, before(now, seed.age));
    if (!id) continue;
    model.order.push_back(*id);
    if (seed.tied && cord) model.store.anudar(*id, *cord);
    embed_now(model, *id);
  }
  // The emptiness check guards back(), which needs at least one element.
  if (const auto loose = model.store.sueltos(); !loose.empty()) {
    model.store.get_mut(loose.back()->id)->estado = vormo_core::note::EstadoNudo::Pendiente;
  }
  return model;
}

std::optional<fs::path> backup_unfit(const fs::path& path) {
  for (int n = 1; n <= MAX_UNFIT_BACKUPS; ++n) {
    const std::string extension = n == 1 ? "ilegible.bak" : "ilegible." + std::to_string(n) + ".bak";
    const auto target = sibling(path, extension);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a taken name. A
    // failed query reports a type other than not_found and moves on to the next number too.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
    if (copy_to_new_file(path, target)) return target;
    // If the name is still free, the copy failed for some reason other than a clash, and another
    // number would not help.
    if (fs::symlink_status(target, ec).type() == fs::file_type::not_found) return std::nullopt;
  }
  return std::nullopt;
}

Model open_notebook(Embedder embedder, std::optional<fs::path> store_path, const env::Clock& clock) {
  if (!store_path) return seeded_model(std::move(embedder), clock);
  auto read = load_state(*store_path);
  if (auto* state = std::get_if<PersistedState>(&read)) {
    Model model = from_state(std::move(*state), std::move(embedder));
    model.store_path = std::move(store_path);
    return model;
  }
  Model model = seeded_model(std::move(embedder), clock);
  if (std::holds_alternative<store_read::Unreadable>(read)) {
    model.status = std::string(UNREADABLE_STATUS);
    return model;
  }
  if (std::holds_alternative<store_read::Unfit>(read)) {
    // The copy must exist before the model gets the path, because the file's contents could not be
    // decoded into it.
    const auto backup = backup_unfit(*store_path);
    if (!backup) {
      model.status = std::string(UNFIT_NOT_SAVED_STATUS);
      return model;
    }
    model.status = unfit_backed_up_status(backup->filename().string());
  }
  // Reached when the file was missing or its unfit contents have been copied aside.
  model.store_path = std::move(store_path);
  return model;
}

}  // namespace vormo_app::estado
