// Cords: selecting, renaming and unbinding them, weaving, and the canvas.

#include <algorithm>
#include <cmath>
#include <string>

#include "handlers.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/tejido.hpp"

namespace vormo_app::handlers {
namespace {

using estado::now_secs;
using modelo::FocusField;

// Shared by confirm and cancel, so either way the field is emptied and focus leaves it.
void close_rename(Model& model) {
  model.renaming.reset();
  model.rename_input.clear();
  model.focus = FocusField::None;
}

// The cord's notes other than its woven note.
std::size_t material_of(const Model& model, const vormo_core::note::Cuerda& cuerda) {
  // A cord of three notes, one of them woven, has two notes of material.
  const auto notes = model.store.nudos_de(cuerda.id);
  return static_cast<std::size_t>(
      std::count_if(notes.begin(), notes.end(), [&](const auto* note) { return cuerda.tejido != note->id; }));
}

// The cord's woven note holding `text`: the existing one rewritten, or a new
// note tied to the cord. None when no note id is left.
std::optional<std::uint64_t> store_woven(Model& model, std::uint64_t cuerda, std::string text) {
  const auto now = now_secs();
  // The cord must exist, because the pointer is used unchecked; the WeaveResult handler looks it
  // up beforehand.
  const auto* cord = model.store.cuerda(cuerda);
  // Weaving again rewrites the same note, so repeated weaves do not pile up new ones.
  if (cord->tejido && model.store.update_body(*cord->tejido, std::move(text), now)) return cord->tejido;
  const auto id = model.store.create("tejido · " + cord->nombre, std::move(text), {"tejido"}, now);
  if (!id) return std::nullopt;
  // model.order holds ids apart from the store, so a created note has to be added here too.
  model.order.push_back(*id);
  model.store.anudar(*id, cuerda);
  // This link makes later weaves find the note, and keeps it out of both the material count and
  // the message.
  model.store.cuerda_mut(cuerda)->tejido = *id;
  return id;
}

}  // namespace

void on(Model& model, msg::SelectCuerda m, Effects&) {
  model.selected_cuerda = m.cuerda;
}

void on(Model& model, msg::OpenRename m, Effects&) {
  const auto* cuerda = model.store.cuerda(m.cuerda);
  if (!cuerda) return;
  model.rename_input.set_text(cuerda->nombre);
  model.renaming = m.cuerda;
  model.focus = FocusField::Rename;
}

void on(Model& model, msg::ConfirmRename, Effects& effects) {
  const auto renaming = model.renaming;
  if (renaming) {
    const std::string nombre(unicode::trim_white_space(model.rename_input.text()));
    // A blank name keeps the old one, and the field still closes.
    if (!nombre.empty()) {
      // The cord may have been unbound while the field was open, hence the check.
      if (auto* cuerda = model.store.cuerda_mut(*renaming)) cuerda->nombre = nombre;
      save_notebook(effects);
    }
  }
  close_rename(model);
}

void on(Model& model, msg::CancelRename, Effects&) {
  close_rename(model);
}

void on(Model& model, msg::UnbindCuerda m, Effects& effects) {
  if (!model.store.borrar_cuerda(m.cuerda)) return;
  // Otherwise the selection would point to a cord that no longer exists.
  if (model.selected_cuerda == m.cuerda) model.selected_cuerda.reset();
  model.status = "cuerda desatada — sus nudos quedaron sueltos";
  save_notebook(effects);
}

void on(Model& model, msg::WeaveCuerda m, Effects& effects) {
  if (model.weaving) return;  // one weave at a time
  const auto* cuerda = model.store.cuerda(m.cuerda);
  if (!cuerda) return;
  // The woven note does not count: a cord with one ordinary note and one woven note is still
  // refused.
  if (material_of(model, *cuerda) < 2) {
    model.status = "una cuerda se teje con al menos dos nudos de materia";
    return;
  }
  // This returns none only for a missing cord, which was ruled out above, so the result can be
  // dereferenced below.
  auto mensaje = tejido::mensaje_de_tejido(model, m.cuerda);
  // Stays set until WeaveResult arrives and blocks further weaves meanwhile.
  model.weaving = m.cuerda;
  model.status = "tejiendo " + in_quotes(cuerda->nombre) + "…";
  effects.emplace_back(effect::Weave{m.cuerda, std::move(*mensaje)});
}

void on(Model& model, msg::WeaveResult m, Effects& effects) {
  // Cleared before anything can return, so a failed weave does not block the next one.
  model.weaving.reset();
  if (!m.texto) {
    model.status = std::move(m.texto.error());
    return;
  }
  // The cord may have been unbound while the weave was running; its answer is then dropped.
  if (!model.store.cuerda(m.cuerda)) return;
  // What the editor holds reaches its note before the editor is reopened on the
  // woven note (which may be that very note).
  estado::commit_edits(model, effects);
  const auto woven = store_woven(model, m.cuerda, std::move(*m.texto));
  if (!woven) return;
  // The note's body has changed, so it needs a new embedding.
  estado::schedule_embedding(model, *woven, effects);
  estado::select(model, *woven);
  model.status =
      "tejida " + in_quotes(model.store.cuerda(m.cuerda)->nombre) + " — el encuadre es un nudo editable";
  save_notebook(effects);
}

void on(Model& model, msg::CanvasClick m, Effects& effects) {
  // Kept because CanvasScroll works out its limit from the width and gets no size of its own.
  model.canvas_size = {m.width, m.height};
  const auto hit = cuerdas::pick(model, m.x, m.y, m.height);
  if (!hit) return;
  if (const auto* cord = std::get_if<cuerdas::canvas_hit::Cuerda>(&*hit)) {
    // A second click on the selected cord deselects it.
    if (model.selected_cuerda == cord->cuerda) {
      model.selected_cuerda.reset();
    } else {
      model.selected_cuerda = cord->cuerda;
    }
    return;
  }
  const auto& knot = std::get<cuerdas::canvas_hit::Nudo>(*hit);
  // Pending edits must reach the old note before select moves the editor to another.
  estado::commit_edits(model, effects);
  estado::select(model, knot.nota);
  model.selected_cuerda = knot.cuerda;
}

void on(Model& model, msg::CanvasScroll m, Effects&) {
  const float cords = static_cast<float>(model.store.cuerdas().size());
  // The limit is the columns' extent less 60% of the canvas width, and never below zero: an extent
  // of 1500 on a canvas 1000 wide allows 900, an extent of 500 allows none.
  const float limit = std::max(
      cords * cuerdas::COLUMN_PITCH + cuerdas::FIRST_COLUMN_X - 0.6f * model.canvas_size.width, 0.0f);
  const float next = std::clamp(model.canvas_scroll + m.delta, 0.0f, limit);
  if (std::isfinite(next)) model.canvas_scroll = next;  // a NaN would hide every column for good
}

}  // namespace vormo_app::handlers
