#pragma once
// Between the notes model and the screen: opening a note in the editor and
// writing the editor back, embedding a note in the background without letting
// a stale result win, the notes a note resonates with, cord names, sediment
// and the clock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "quorbel_ui/handle.hpp"
#include "vormo_app/effects.hpp"
#include "vormo_app/model.hpp"

namespace vormo_app::estado {

using Handle = quorbel_ui::Handle<modelo::Msg>;

// Minimum cosine score of a resonance, by embedder.
inline constexpr float DAEMON_THRESHOLD = 0.78f;
inline constexpr float LOCAL_THRESHOLD = 0.22f;
// Resonance keeps at most this many notes.
inline constexpr std::size_t MAX_ECOS = 4;
// A loose note untouched for longer than this (14 days) is sediment.
inline constexpr std::uint64_t SEDIMENT_AGE = 1'209'600;

// The text a note is embedded from: title, one space, body.
std::string embedding_text(const vormo_core::note::Note& note);

// Opens the note in the editor (title, a fresh body editor, tags joined with
// ", ") and focuses the body; nothing for a missing note.
void select(modelo::Model& model, std::uint64_t id);
// Closes the editor: fields emptied, focus none.
void deselect(modelo::Model& model);
// Writes the editor's fields into the selected note; when anything changed,
// saves and schedules the note's embedding (effect::Save, then effect::Embed).
// Tags are the comma-separated pieces, trimmed, empty ones dropped.
void commit_edits(modelo::Model& model, effect::Effects& effects, const env::Clock& clock = env::system_clock());
// The tags of a tags field's text.
std::vector<std::string> parse_tags(std::string_view text);

// Asks for the note's embedding under a new generation, which becomes the
// note's pending one (effect::Embed); the result comes back as Msg::EmbeddingReady.
void schedule_embedding(modelo::Model& model, std::uint64_t id, effect::Effects& effects);
// Stores a returned embedding when it is still the note's pending one and the
// note exists; false (nothing changed) for a stale or orphaned result. The
// field may still refuse the values (none, another length).
bool accept_embedding(modelo::Model& model, const modelo::msg::EmbeddingReady& ready);

// The notes this one resonates with, best first: at most MAX_ECOS, scoring at
// least the embedder's threshold, never a cord's woven note.
std::vector<std::pair<std::uint64_t, float>> resonancia_de(const modelo::Model& model, std::uint64_t id);
// A name for a cord of these notes (missing ids skipped), "idea" when none comes.
std::string nombre_propuesto(const modelo::Model& model, std::span<const std::uint64_t> ids);
// A loose note whose later time stamp is more than SEDIMENT_AGE before now.
bool es_sedimento(const vormo_core::note::Note& note, std::uint64_t now);
// The first second at which the note is sediment; none for a tied note, or when that
// second lies past what the clock counts.
std::optional<std::uint64_t> sedimento_desde(const vormo_core::note::Note& note);
// The same for a loose note whose later time stamp is `later`.
std::optional<std::uint64_t> sediment_from(std::uint64_t later);
// At `now`, the loose notes whose later time stamp is before this are sediment.
std::uint64_t sediment_before(std::uint64_t now);
// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t now_secs(const env::Clock& clock = env::system_clock());

}  // namespace vormo_app::estado
