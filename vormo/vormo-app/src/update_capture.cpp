// Capturing notes, the resonance panel, and tying notes into cords.

#include <array>
#include <string>

#include "handlers.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/checkpoint.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::handlers {
namespace {

using estado::now_secs;
using modelo::FocusField;
using modelo::Resonancia;

// Only this note's panel is closed; one opened for another note stays.
void close_resonance_of(Model& model, std::uint64_t nota) {
  if (model.resonancia && model.resonancia->nota == nota) model.resonancia.reset();
}

// A new cord of the notes, named from them, selected; its name, or none when
// a note is gone or no cord id is left.
std::optional<std::string> cord_of(Model& model, std::span<const std::uint64_t> notas) {
  // All notes are checked before the cord is created, so a missing one leaves no half-filled cord
  // behind.
  for (const auto id : notas) {
    if (!model.store.get(id)) return std::nullopt;
  }
  auto nombre = estado::nombre_propuesto(model, notas);
  const auto cuerda = model.store.crear_cuerda(nombre, now_secs());
  if (!cuerda) return std::nullopt;
  for (const auto id : notas) model.store.anudar(id, *cuerda);
  // front() needs at least one note; both callers put the message's main note first, and that is
  // the one whose panel closes.
  close_resonance_of(model, notas.front());
  model.selected_cuerda = cuerda;
  return nombre;
}

}  // namespace

void on(Model& model, msg::CaptureSubmit, Effects& effects) {
  const auto text = model.capture.text();
  // A capture of nothing but white space creates no note and leaves the field as it is.
  if (unicode::trim_white_space(text).empty()) return;
  auto [title, body] = split_captura(unicode::trim_white_space(text));
  const auto id = model.store.create(std::move(title), std::move(body), {}, now_secs());
  // Without a new note the typed text stays in the field, since it is cleared only further down.
  if (!id) return;
  model.order.push_back(*id);
  model.capture.clear();
  model.focus = FocusField::Capture;
  // The panel opens at once with no echoes and its flag set; EmbeddingReady later fills it or
  // closes it.
  model.resonancia = Resonancia{{}, *id, true};
  estado::schedule_embedding(model, *id, effects);
  save_notebook(effects);
  effects.emplace_back(effect::Checkpoint{*id});
}

void on(Model& model, msg::EmbeddingReady m, Effects& effects) {
  // A result that is not accepted changes neither the panel nor the saved notebook.
  if (!estado::accept_embedding(model, m)) return;
  // The user may have closed the panel or opened another note's in the meantime; the embedding is
  // then saved without touching what is shown.
  if (model.resonancia && model.resonancia->nota == m.nota) {
    auto ecos = estado::resonancia_de(model, m.nota);
    if (ecos.empty()) {
      model.resonancia.reset();
      model.status = "quedó suelto — no resonó con nada todavía";
    } else {
      model.resonancia = Resonancia{std::move(ecos), m.nota, false};
    }
  }
  save_notebook(effects);
}

void on(Model& model, msg::Resonate m, Effects&) {
  if (!model.store.get(m.nota)) return;
  auto ecos = estado::resonancia_de(model, m.nota);
  // Finding nothing leaves a panel that is already open in place, unlike EmbeddingReady, which
  // closes its own.
  if (ecos.empty()) {
    model.status = "no resuena con nada todavía";
    return;
  }
  model.resonancia = Resonancia{std::move(ecos), m.nota, false};
}

void on(Model& model, msg::CloseResonance, Effects&) {
  model.resonancia.reset();
}

void on(Model& model, msg::TieToCuerda m, Effects& effects) {
  // A refused tie ends here, so the panel, the selection and the file stay as they were.
  if (!model.store.anudar(m.nota, m.cuerda)) return;
  close_resonance_of(model, m.nota);
  model.selected_cuerda = m.cuerda;
  const auto* cuerda = model.store.cuerda(m.cuerda);
  model.status = "anudado a " + in_quotes(cuerda ? cuerda->nombre : "");
  save_notebook(effects);
}

void on(Model& model, msg::NewCuerdaFromPair m, Effects& effects) {
  // The order matters: cord_of closes the panel of the first note.
  const std::array notas{m.nota, m.otra};
  const auto nombre = cord_of(model, notas);
  if (!nombre) return;
  model.status = "cuerda nueva " + in_quotes(*nombre) + " — renombrala si el nombre no te dice nada";
  save_notebook(effects);
}

void on(Model& model, msg::NewCuerdaFromNote m, Effects& effects) {
  // A cord may start with a single note, but WeaveCuerda refuses it until it has two notes of
  // material.
  const std::array notas{m.nota};
  const auto nombre = cord_of(model, notas);
  if (!nombre) return;
  model.status = "cuerda nueva " + in_quotes(*nombre);
  save_notebook(effects);
}

void on(Model& model, msg::Untie m, Effects& effects) {
  if (!model.store.desanudar(m.nota)) return;
  model.status = "nudo suelto de nuevo";
  save_notebook(effects);
}

// Steps the mark from Ninguno to Pendiente to Hecho and back, so three presses restore it. While
// it is Pendiente, the note is labelled as pending in the text sent for weaving.
void on(Model& model, msg::CycleMark m, Effects& effects) {
  auto note = model.store.get_mut(m.nota);
  if (!note) return;
  using vormo_core::note::EstadoNudo;
  switch (note->estado) {
    case EstadoNudo::Ninguno:
      note->estado = EstadoNudo::Pendiente;
      break;
    case EstadoNudo::Pendiente:
      note->estado = EstadoNudo::Hecho;
      break;
    case EstadoNudo::Hecho:
      note->estado = EstadoNudo::Ninguno;
      break;
  }
  save_notebook(effects);
}

}  // namespace vormo_app::handlers
