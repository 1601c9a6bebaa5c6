/*
 * Builds the menu bar from the model and turns its commands into messages. Each entry carries a
 * string id; a click wraps that id in a MenuCommand, and `menu_command_message` maps it to a
 * concrete message using the selection at that moment. An id is therefore written twice, in the
 * menu and in the mapping, and both must be changed together. Edit entries take their state from
 * the focused field, and the opening animations are read as a progress value from tweens kept in
 * the model.
 */
#include "vormo_app/app_menu.hpp"

#include <utility>

#include "handlers.hpp"

namespace vormo_app {
namespace {

using app_bus::Menu;
using app_bus::MenuItem;
using modelo::FocusField;
using modelo::Model;
using modelo::Msg;
using quorbel_widget_edit_menu::EditFlags;

MenuItem item(std::string label, std::string command, bool enabled = true) {
  MenuItem it(std::move(label), std::move(command));
  it.enabled = enabled;
  return it;
}

MenuItem with_shortcut(MenuItem it, std::string shortcut) {
  it.shortcut = std::move(shortcut);
  return it;
}

MenuItem after_separator(MenuItem it) {
  it.separator_before = true;
  return it;
}

// Drawing and deleting need a selected note; capture, export and import stay enabled without one.
Menu archivo(const Model& model) {
  const bool note = model.selected.has_value();
  return Menu(
      "Archivo",
      {with_shortcut(item("Capturar (foco)", "note.captura"), "Ctrl+N"),
       item("Dibujar el nudo", "note.dibujar", note), item("Borrar nudo", "note.delete", note),
       after_separator(item("Exportar sobre…", "share.export")), item("Importar sobre…", "share.import")});
}

// Each entry needs a focused field. Paste and select all need nothing more, while undo, redo, cut
// and copy also depend on what that field's editor reports.
Menu editar(const Model& model) {
  const bool focused = model.focus != FocusField::None;
  const EditFlags flags = focused_edit_flags(model);
  // A masked field's text never leaves it, so it offers no cut or copy.
  const bool can_take = focused && flags.has_selection && !flags.masked;
  return Menu(
      "Editar",
      {with_shortcut(item("Deshacer", "edit.undo", focused && flags.can_undo), "Ctrl+Z"),
       with_shortcut(item("Rehacer", "edit.redo", focused && flags.can_redo), "Ctrl+Y"),
       after_separator(with_shortcut(item("Cortar", "edit.cut", can_take), "Ctrl+X")),
       with_shortcut(item("Copiar", "edit.copy", can_take), "Ctrl+C"),
       with_shortcut(item("Pegar", "edit.paste", focused), "Ctrl+V"),
       after_separator(with_shortcut(item("Seleccionar todo", "edit.selectall", focused), "Ctrl+A"))});
}

Menu cuerda(const Model& model) {
  const bool cord = model.selected_cuerda.has_value();
  // The check on `cord` comes first because it guards the dereference. A cord without notes gives
  // false, which disables drafting but leaves renaming and unbinding enabled.
  const bool tied = cord && !model.store.nudos_de(*model.selected_cuerda).empty();
  // Weaving is offered while no other weaving is under way, whichever cord that one belongs to.
  return Menu("Cuerda", {item("Tejer (encuadre LLM)", "cuerda.tejer", cord && !model.weaving),
                         item("Redactar en dravo…", "cuerda.redactar", tied),
                         after_separator(item("Renombrar cuerda…", "cuerda.renombrar", cord)),
                         item("Desatar cuerda", "cuerda.desatar", cord)});
}

}  // namespace

// The first three menus are rebuilt from the model, so their enabled entries follow the selection
// and focus at the time of this call. The last two are the same for every model.
app_bus::AppMenu app_menu(const Model& model) {
  return app_bus::AppMenu()
      .menu(archivo(model))
      .menu(editar(model))
      .menu(cuerda(model))
      .menu("Compartir",
            {item("Publicar (P2P)", "share.publish"), item("Recibir de un par…", "share.receive")})
      .menu("Ayuda", {with_shortcut(item("Buscar (foco)", "view.search"), "Ctrl+F"),
                      item("Acerca de vormo", "help.about")});
}

quorbel_widget_menubar::MenuBarSpec<Msg> menubar_spec(const app_bus::AppMenu& menus, const Model& model,
                                                      const modelo::Theme& theme, float bounds_width,
                                                      float bounds_height) {
  using quorbel_widget_menubar::CommandFn;
  using quorbel_widget_menubar::OpenFn;
  // The fields must stay in the order in which the struct declares them, as designated
  // initialisers require. The command callback copies the id into a string, since the view may not
  // outlive the call while the message is handled later.
  return {
      .open = model.menubar_open,
      .menus = menus,
      .theme = theme,
      .on_open =
          OpenFn<Msg>([](std::optional<std::size_t> menu) { return Msg{modelo::msg::OpenMenubar{menu}}; }),
      .on_command =
          CommandFn<Msg>([](std::string_view id) { return Msg{modelo::msg::MenuCommand{std::string(id)}}; }),
      .bounds_width = bounds_width,
      .bounds_height = bounds_height,
      .bar_height = MENUBAR_HEIGHT};
}

// The body has an editor of its own and is never masked; other fields are looked up by focus. With
// no field to ask, the result allows paste and leaves the other flags at their defaults, so a
// caller that cares about focus must test it separately, as `editar` does.
EditFlags focused_edit_flags(const Model& model) {
  if (model.focus == FocusField::Body) return EditFlags::from_editor(model.body_editor, false);
  const auto* field = handlers::field_of(model, model.focus);
  if (!field) return EditFlags{.can_paste = true};
  return EditFlags::from_editor(field->editor, field->is_masked());
}

// Gives no message for an unknown id, or for a drawing or cord command whose selection is gone.
// The enabled flags of the menu are not consulted, so the selection is checked again here.
// Messages about a cord or a drawing carry the id selected now and keep that target if the
// selection changes before they are handled.
std::optional<Msg> menu_command_message(const Model& model, std::string_view id) {
  namespace msg = modelo::msg;
  const auto edit = [](std::uint8_t action) { return Msg{msg::EditMenuAction{action}}; };
  const auto& note = model.selected;
  const auto& cord = model.selected_cuerda;
  if (id == "note.captura") return Msg{msg::Focus{FocusField::Capture}};
  if (id == "note.dibujar") return note ? std::optional(Msg{msg::OpenDrawing{*note}}) : std::nullopt;
  // Needs no check of the selection, because the message carries no note id.
  if (id == "note.delete") return Msg{msg::DeleteSelected{}};
  if (id == "share.export") return Msg{msg::Export{}};
  if (id == "share.import") return Msg{msg::Import{}};
  if (id == "edit.undo") return edit(0);
  if (id == "edit.redo") return edit(1);
  if (id == "edit.cut") return edit(2);
  if (id == "edit.copy") return edit(3);
  if (id == "edit.paste") return edit(4);
  // The action numbers travel unchanged in the message, so they must agree with its handler. No
  // command here sends 5.
  if (id == "edit.selectall") return edit(6);
  if (id == "cuerda.tejer") return cord ? std::optional(Msg{msg::WeaveCuerda{*cord}}) : std::nullopt;
  if (id == "cuerda.redactar") return cord ? std::optional(Msg{msg::DraftCuerda{*cord}}) : std::nullopt;
  if (id == "cuerda.renombrar") return cord ? std::optional(Msg{msg::OpenRename{*cord}}) : std::nullopt;
  if (id == "cuerda.desatar") return cord ? std::optional(Msg{msg::UnbindCuerda{*cord}}) : std::nullopt;
  if (id == "share.publish") return Msg{msg::Publish{}};
  if (id == "share.receive") return Msg{msg::OpenReceive{}};
  if (id == "view.search") return Msg{msg::Focus{FocusField::Search}};
  return std::nullopt;
}

// By-value form of the in-place handler: the caller gives up its model, gets the changed one back,
// and finds new effects appended to the list it passed.
Model handle_menu_command(Model model, std::string_view id, effect::Effects& effects) {
  handlers::menu_command(model, id, effects);
  return model;
}

Model apply_edit_menu_action(Model model, std::uint8_t action, effect::Effects& effects) {
  handlers::edit_menu_action(model, action, effects);
  return model;
}

// Starts at the clock's present reading with a target of 1, so `tween_value` gives the eased
// progress itself. The steady clock keeps a change of the system time from making the animation
// jump.
quorbel_motion::Tween<float> opening_tween(const env::Clock& clock) {
  return {.start = clock.steady(),
          .duration = MENU_OPENING,
          .easing = quorbel_theme::motion::ease_out_cubic,
          .value = 1.0f};
}

// Scales the target by the progress: a target of 1 at progress 0.25 gives 0.25.
float tween_value(const quorbel_motion::Tween<float>& tween, const env::Clock& clock) {
  return tween.value * tween.progress(clock);
}

float menubar_progress(const Model& model, const env::Clock& clock) {
  return tween_value(model.menubar_anim, clock);
}

// Reads a different tween from the menu bar's, so the two can open independently.
float edit_menu_progress(const Model& model, const env::Clock& clock) {
  return tween_value(model.edit_menu_anim, clock);
}

}  // namespace vormo_app
