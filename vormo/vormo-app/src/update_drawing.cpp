// The drawing panel: opening a note's drawing, the board's input, undo and
// redo, the text popup, closing.
//
// Every change of the board is written into its note and saved at once, so
// closing the window or opening another drawing loses nothing; the note's
// checkpoint is announced once, when the panel closes.

#include <utility>

#include "handlers.hpp"
#include "vormo_app/checkpoint.hpp"
#include "vormo_app/dibujo.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::handlers {
namespace {

using dibujo::DibujoAbierto;
using modelo::FocusField;

// The open drawing's board, written into its note and saved.
void store_drawing(Model& model, Effects& effects) {
  const auto& abierto = *model.dibujo;
  if (model.store.set_dibujo(abierto.nota, abierto.tablero.doc(), estado::now_secs())) save_notebook(effects);
}

void carry_out(Model& model, const tolmena_quorbel::Gesto& gesto, Effects& effects) {
  if (dibujo::aplicar_gesto(*model.dibujo, gesto)) store_drawing(model, effects);
}

void close_text(Model& model) {
  model.texto_input.clear();
  model.focus = FocusField::None;
}

}  // namespace

void on(Model& model, msg::OpenDrawing m, Effects&) {
  if (!model.store.get(m.nota)) return;
  std::optional<tolmena_core::Doc> doc;
  if (const auto* stored = model.store.dibujo(m.nota)) doc = *stored;
  model.dibujo = DibujoAbierto::abrir(m.nota, std::move(doc));
  model.texto_input.clear();
  model.show_list = false;
  model.resonancia.reset();
  model.menubar_open.reset();
  model.edit_menu_at.reset();
  model.focus = FocusField::None;
}

void on(Model& model, msg::CloseDrawing, Effects& effects) {
  if (auto abierto = std::exchange(model.dibujo, std::nullopt); abierto && abierto->cambiado) {
    model.store.set_dibujo(abierto->nota, abierto->tablero.doc(), estado::now_secs());
    effects.emplace_back(effect::Checkpoint{abierto->nota});
    save_notebook(effects);
  }
  close_text(model);
}

void on(Model& model, msg::DrawingTool m, Effects&) {
  if (model.dibujo) {
    model.dibujo->ui.elegir_herramienta(m.tool);
    model.dibujo->texto_en.reset();
  }
  model.focus = FocusField::None;
}

// The board view reports a drag as (finished, dx, dy, press x, press y),
// carried in the message's flag and four coordinates in that order.
void on(Model& model, msg::DrawingDrag m, Effects& effects) {
  if (!model.dibujo) return;
  auto& abierto = *model.dibujo;
  carry_out(model, abierto.ui.aplicar_drag(m.flag != 0, m.x0, m.y0, m.x1, m.y1, abierto.tablero), effects);
  model.focus = model.dibujo->texto_en ? FocusField::DrawingText : FocusField::None;
}

void on(Model& model, msg::DrawingClick m, Effects& effects) {
  if (model.dibujo) {
    auto& abierto = *model.dibujo;
    carry_out(model, abierto.ui.aplicar_click(m.x, m.y, abierto.tablero), effects);
  }
  if (model.dibujo && model.dibujo->texto_en) {
    model.texto_input.clear();
    model.focus = FocusField::DrawingText;
  } else {
    model.focus = FocusField::None;
  }
}

void on(Model& model, msg::DrawingScroll m, Effects&) {
  if (!model.dibujo) return;
  auto& abierto = *model.dibujo;
  (void)abierto.ui.aplicar_scroll(m.delta, abierto.puntero.first, abierto.puntero.second);
}

void on(Model& model, msg::DrawingPointer m, Effects&) {
  if (model.dibujo) model.dibujo->puntero = {m.x, m.y};
}

void on(Model& model, msg::DrawingUndo, Effects& effects) {
  if (!model.dibujo || !model.dibujo->tablero.deshacer()) return;
  model.dibujo->cambiado = true;
  store_drawing(model, effects);
}

void on(Model& model, msg::DrawingRedo, Effects& effects) {
  if (!model.dibujo || !model.dibujo->tablero.rehacer()) return;
  model.dibujo->cambiado = true;
  store_drawing(model, effects);
}

void on(Model& model, msg::ConfirmDrawingText, Effects& effects) {
  if (model.dibujo && dibujo::confirmar_texto(*model.dibujo, model.texto_input.text())) store_drawing(model, effects);
  close_text(model);
}

void on(Model& model, msg::CancelDrawingText, Effects&) {
  if (model.dibujo) model.dibujo->texto_en.reset();
  close_text(model);
}

}  // namespace vormo_app::handlers
