/*
 * Moves a note between the store and the edit fields, and keeps what depends on its text up to
 * date. `select` fills the fields, and `commit_edits` writes them back and, if something differs,
 * asks for a save and a new embedding. The embedding's answer returns through `accept_embedding`,
 * which matches it against the latest request. The remaining functions read the model to find
 * similar notes, propose cord names and tell when a loose note has become sediment.
 */
#include "vormo_app/editing.hpp"

#include <chrono>
#include <limits>
#include <set>

#include "unicode/unicode.hpp"
#include "vormo_core/nombre.hpp"

namespace vormo_app::estado {

using modelo::FocusField;
using modelo::Model;
using quorbel_widget_text_editor::state::EditorState;

std::string embedding_text(const vormo_core::note::Note& note) {
  return note.title + " " + note.body;
}

// Overwrites the edit fields, so changes to the previously selected note must be committed first
// or they are lost. An unknown id leaves the selection and fields as they were.
void select(Model& model, std::uint64_t id) {
  const auto* note = model.store.get(id);
  if (!note) return;
  model.selected = id;
  model.title_input.set_text(note->title);
  // A fresh state keeps the previous note's undo history from carrying over into this one.
  model.body_editor = EditorState{};
  model.body_editor.set_text(note->body);
  std::string tags;
  for (const auto& tag : note->tags) {
    if (!tags.empty()) tags += ", ";
    tags += tag;
  }
  model.tags_input.set_text(tags);
  model.focus = FocusField::Body;
}

void deselect(Model& model) {
  model.selected.reset();
  model.title_input.set_text("");
  model.body_editor = EditorState{};
  model.tags_input.set_text("");
  model.focus = FocusField::None;
}

std::vector<std::string> parse_tags(std::string_view text) {
  std::vector<std::string> tags;
  for (std::size_t start = 0;;) {
    const auto comma = text.find(',', start);
    // For the last piece `comma` is npos; the length is then larger than what remains, and
    // `substr` stops at the end. The text "a, b,,c" gives a, b and c.
    const auto piece = unicode::trim_white_space(text.substr(start, comma - start));
    if (!piece.empty()) tags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

void commit_edits(Model& model, effect::Effects& effects, const env::Clock& clock) {
  if (!model.selected) return;
  auto title = model.title_input.text();
  auto body = model.body_editor.text();
  auto tags = parse_tags(model.tags_input.text());
  const auto now = now_secs(clock);
  auto note = model.store.get_mut(*model.selected);
  if (!note) return;
  bool changed = false;
  if (note->title != title) {
    note->title = std::move(title);
    changed = true;
  }
  if (note->body != body) {
    note->body = std::move(body);
    changed = true;
  }
  // Compares the parsed lists, so different spacing around the commas is no change.
  if (note->tags != tags) {
    note->tags = std::move(tags);
    changed = true;
  }
  // Without a difference the note keeps its `updated` time, and no save or embedding is requested.
  if (!changed) return;
  note->updated = now;
  effects.emplace_back(effect::Save{});
  schedule_embedding(model, *model.selected, effects);
}

void schedule_embedding(Model& model, std::uint64_t id, effect::Effects& effects) {
  const auto* note = model.store.get(id);
  if (!note) return;
  // Each request gets a new generation, and the note remembers the latest. If edits make requests
  // 7 and 8 before an answer arrives, answer 7 is refused and 8 accepted, so vectors of old text
  // do not replace newer ones.
  const auto generation = ++model.embed_gen;
  model.pending.insert_or_assign(id, generation);
  effects.emplace_back(effect::Embed{id, generation, embedding_text(*note)});
}

bool accept_embedding(Model& model, const modelo::msg::EmbeddingReady& ready) {
  const auto pending = model.pending.find(ready.nota);
  if (pending == model.pending.end() || pending->second != ready.generation) return false;
  if (!model.store.get(ready.nota)) return false;
  (void)model.field.insert_etiquetado(ready.nota, ready.values, model.embedder.label());
  return true;
}

std::vector<std::pair<std::uint64_t, float>> resonancia_de(const Model& model, std::uint64_t id) {
  const float threshold = model.embedder.is_daemon() ? DAEMON_THRESHOLD : LOCAL_THRESHOLD;
  std::set<std::uint64_t> woven;
  for (const auto& [key, cuerda] : model.store.cuerdas()) {
    if (cuerda.tejido) woven.insert(*cuerda.tejido);
  }
  std::vector<std::pair<std::uint64_t, float>> ecos;
  // Asks for as many extra neighbours as there are woven notes, since those are dropped below;
  // otherwise they could crowd out real results.
  for (const auto& [other, score] : model.field.nearest(id, woven.size() + MAX_ECOS)) {
    if (!(score >= threshold) || woven.contains(other)) continue;  // a NaN never passes
    ecos.emplace_back(other, score);
    if (ecos.size() == MAX_ECOS) break;
  }
  return ecos;
}

std::string nombre_propuesto(const Model& model, std::span<const std::uint64_t> ids) {
  std::vector<const vormo_core::note::Note*> notes;
  for (const auto id : ids) {
    if (const auto* note = model.store.get(id)) notes.push_back(note);
  }
  return vormo_core::nombre::propose_cuerda_name(notes).value_or("idea");
}

std::optional<std::uint64_t> sedimento_desde(const vormo_core::note::Note& note) {
  // A note tied to a cord is never sediment, whatever its age.
  if (note.cuerda) return std::nullopt;
  return sediment_from(std::max(note.created, note.updated));
}

// Gives the first second at which the age exceeds SEDIMENT_AGE, hence the added 1. A time so late
// that the sum would overflow gives no value.
std::optional<std::uint64_t> sediment_from(std::uint64_t later) {
  if (later > std::numeric_limits<std::uint64_t>::max() - SEDIMENT_AGE - 1) return std::nullopt;
  return later + SEDIMENT_AGE + 1;
}

// The same limit seen from `now`: a time is old enough when it is strictly below the result. The 0
// for an early clock avoids wrapping round.
std::uint64_t sediment_before(std::uint64_t now) {
  return now > SEDIMENT_AGE ? now - SEDIMENT_AGE : 0;
}

bool es_sedimento(const vormo_core::note::Note& note, std::uint64_t now) {
  const auto since = sedimento_desde(note);
  return since && now >= *since;
}

std::uint64_t now_secs(const env::Clock& clock) {
  const auto since = clock.wall().time_since_epoch();
  // A wall clock set before the epoch gives 0; the cast would turn a negative count into a huge
  // one.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace vormo_app::estado
