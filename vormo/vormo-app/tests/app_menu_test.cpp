// The application menu: its items, their enabled rules, what each command id
// runs, and the edit actions of the Editar menu and the edit menu.

#include "vormo_app/app_menu.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "notebook.hpp"

namespace {

using namespace vormo_test;
using quorbel_widget_edit_menu::EditFlags;
using vormo_app::app_menu;
using vormo_app::focused_edit_flags;
using vormo_app::menu_command_message;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;

// Flattens the menus into one line per item, so that a single comparison covers labels, ids,
// shortcuts, separators and their order. A missing shortcut leaves its column empty. Whether an
// item is enabled is left to enabled().
std::vector<std::string> layout(const app_bus::AppMenu& bar) {
  std::vector<std::string> lines;
  for (const auto& menu : bar.menus) {
    for (const auto& it : menu.items) {
      lines.push_back(menu.title + " | " + it.label + " | " + it.command + " | " + it.shortcut.value_or("") +
                      (it.separator_before ? " | ---" : ""));
    }
  }
  return lines;
}

// Collects ids into a set, so the expectations below need not follow the menu's order.
std::set<std::string> enabled(const Model& model) {
  std::set<std::string> ids;
  for (const auto& menu : app_menu(model).menus) {
    for (const auto& it : menu.items) {
      if (it.enabled) ids.insert(it.command);
    }
  }
  return ids;
}

// A separator is a property of the item below it: "Exportar sobre…" carries the mark that divides
// it from "Borrar nudo".
TEST(AppMenu, FiveMenusWithTheirLabelsIdsShortcutsAndSeparators) {
  Notebook nb;
  EXPECT_EQ(layout(app_menu(nb.model)), (std::vector<std::string>{
                                            "Archivo | Capturar (foco) | note.captura | Ctrl+N",
                                            "Archivo | Dibujar el nudo | note.dibujar | ",
                                            "Archivo | Borrar nudo | note.delete | ",
                                            "Archivo | Exportar sobre… | share.export |  | ---",
                                            "Archivo | Importar sobre… | share.import | ",
                                            "Editar | Deshacer | edit.undo | Ctrl+Z",
                                            "Editar | Rehacer | edit.redo | Ctrl+Y",
                                            "Editar | Cortar | edit.cut | Ctrl+X | ---",
                                            "Editar | Copiar | edit.copy | Ctrl+C",
                                            "Editar | Pegar | edit.paste | Ctrl+V",
                                            "Editar | Seleccionar todo | edit.selectall | Ctrl+A | ---",
                                            "Cuerda | Tejer (encuadre LLM) | cuerda.tejer | ",
                                            "Cuerda | Redactar en dravo… | cuerda.redactar | ",
                                            "Cuerda | Renombrar cuerda… | cuerda.renombrar |  | ---",
                                            "Cuerda | Desatar cuerda | cuerda.desatar | ",
                                            "Compartir | Publicar (P2P) | share.publish | ",
                                            "Compartir | Recibir de un par… | share.receive | ",
                                            "Ayuda | Buscar (foco) | view.search | Ctrl+F",
                                            "Ayuda | Acerca de vormo | help.about | ",
                                        }));
}

TEST(AppMenu, EnabledItemsFollowTheModel) {
  // These need neither a selection nor a focused field, so each case expects them and lists just
  // what it adds.
  const std::set<std::string> always = {"note.captura",  "share.export", "share.import", "share.publish",
                                        "share.receive", "view.search",  "help.about"};
  const auto plus = [&](std::set<std::string> more) {
    more.insert(always.begin(), always.end());
    return more;
  };
  // The setup changes a fresh notebook, and `expected` is the whole set of enabled ids, so an item
  // enabled by mistake fails the case as well as a missing one.
  struct Case {
    const char* name;
    std::function<void(Notebook&)> setup;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing selected, no field: nothing to paste into",
       [](Notebook& nb) { nb.model.focus = FocusField::None; }, always},
      {"an empty focused field offers paste and select all", [](Notebook&) {},
       plus({"edit.paste", "edit.selectall"})},
      {"a note selected",
       [](Notebook& nb) {
         // The focus is taken away so that the items of the Editar menu do not mix with those the
         // selection enables.
         nb.model.selected = nb.note("a");
         nb.model.focus = FocusField::None;
       },
       plus({"note.dibujar", "note.delete"})},
      {"an edited, selected capture text",
       [](Notebook& nb) {
         // insertar leaves a step to undo, which enables edit.undo. The passphrase case below uses
         // set_text, and no undo is expected there.
         nb.model.capture.insertar("hola");
         nb.model.capture.select_all();
       },
       plus({"edit.undo", "edit.cut", "edit.copy", "edit.paste", "edit.selectall"})},
      {"an undone edit can be redone",
       [](Notebook& nb) {
         // Undoing the single insertion leaves the field empty: undo gives way to redo, and with
         // nothing selected cut and copy stay disabled.
         nb.model.capture.insertar("hola");
         (void)quorbel_widget_edit_menu::apply(
             nb.model.capture.editor, quorbel_widget_edit_menu::EditMenuAction::Undo, nb.model.clipboard);
       },
       plus({"edit.redo", "edit.paste", "edit.selectall"})},
      {"a selected passphrase is neither cut nor copied",
       [](Notebook& nb) {
         // The text is selected, so the mask alone is what keeps cut and copy out of the expected
         // set.
         nb.model.focus = FocusField::Passphrase;
         nb.model.passphrase_input.set_text("secreto");
         nb.model.passphrase_input.select_all();
       },
       plus({"edit.paste", "edit.selectall"})},
      {"a cord with no notes cannot be drafted",
       [](Notebook& nb) {
         // Weaving, renaming and unbinding need just the selected cord. Drafting also needs a note
         // tied to it, as the next case shows.
         nb.model.focus = FocusField::None;
         nb.model.selected_cuerda = nb.cord("hilo");
       },
       plus({"cuerda.tejer", "cuerda.renombrar", "cuerda.desatar"})},
      {"a tied cord being woven",
       [](Notebook& nb) {
         // Two rules at once: the tied note enables cuerda.redactar, and weaving this same cord
         // takes cuerda.tejer away. The note is tied but not selected, so the note commands stay
         // disabled.
         nb.model.focus = FocusField::None;
         const auto c = nb.cord("hilo");
         nb.model.store.anudar(nb.note("a"), c);
         nb.model.selected_cuerda = c;
         nb.model.weaving = c;
       },
       plus({"cuerda.redactar", "cuerda.renombrar", "cuerda.desatar"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Notebook nb;
    c.setup(nb);
    EXPECT_EQ(enabled(nb.model), c.expected);
  }
}

TEST(AppMenu, EditFlagsOfTheFocusedField) {
  Notebook nb;
  nb.model.focus = FocusField::None;
  // The flags say that pasting is possible even without a focused field, yet the first case above
  // expects no edit.paste. The menu therefore has to check the focus besides these flags.
  EXPECT_EQ(focused_edit_flags(nb.model), EditFlags{.can_paste = true});

  nb.model.focus = FocusField::Passphrase;
  nb.model.passphrase_input.set_text("x");
  nb.model.passphrase_input.select_all();
  // The selection is reported even though the field is masked. Refusing to cut or copy is up to
  // those who read both flags.
  EXPECT_EQ(focused_edit_flags(nb.model),
            (EditFlags{.has_selection = true, .can_paste = true, .has_text = true, .masked = true}));

  const auto a = nb.note("a", "cuerpo");
  // Selecting a note moves the focus to its body, so the flags now describe the body's editor: it
  // has text, but no selection and nothing to undo.
  vormo_app::estado::select(nb.model, a);
  EXPECT_EQ(nb.model.focus, FocusField::Body);
  EXPECT_EQ(focused_edit_flags(nb.model), (EditFlags{.can_paste = true, .has_text = true}));
}

// The ids are compared with the menu position by position, so an item added, removed or moved in
// the menu has to be changed in this table too.
TEST(AppMenu, EveryCommandIdNamesItsMessage) {
  Notebook nb;
  const auto note = nb.note("a");
  const auto cord = nb.cord("hilo");
  // A note and a cord are selected because several commands take their target from the selection
  // and give no message without one.
  nb.model.selected = note;
  nb.model.selected_cuerda = cord;
  // Edit commands carry the number of their action, which edit_menu_action casts back to the enum.
  // The numbers are not consecutive: paste is 4 and select all is 6. help.about has no message
  // because menu_command answers it itself.
  const std::vector<std::pair<std::string, std::optional<Msg>>> expected = {
      {"note.captura", msg::Focus{FocusField::Capture}},
      {"note.dibujar", msg::OpenDrawing{note}},
      {"note.delete", msg::DeleteSelected{}},
      {"share.export", msg::Export{}},
      {"share.import", msg::Import{}},
      {"edit.undo", msg::EditMenuAction{0}},
      {"edit.redo", msg::EditMenuAction{1}},
      {"edit.cut", msg::EditMenuAction{2}},
      {"edit.copy", msg::EditMenuAction{3}},
      {"edit.paste", msg::EditMenuAction{4}},
      {"edit.selectall", msg::EditMenuAction{6}},
      {"cuerda.tejer", msg::WeaveCuerda{cord}},
      {"cuerda.redactar", msg::DraftCuerda{cord}},
      {"cuerda.renombrar", msg::OpenRename{cord}},
      {"cuerda.desatar", msg::UnbindCuerda{cord}},
      {"share.publish", msg::Publish{}},
      {"share.receive", msg::OpenReceive{}},
      {"view.search", msg::Focus{FocusField::Search}},
      {"help.about", std::nullopt},
  };
  std::vector<std::string> menu_ids;
  for (const auto& menu : app_menu(nb.model).menus) {
    for (const auto& it : menu.items) menu_ids.push_back(it.command);
  }
  // An assertion that stops the test, since the loop indexes menu_ids by the positions of
  // `expected`.
  ASSERT_EQ(menu_ids.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(menu_ids[i], expected[i].first);
    EXPECT_EQ(menu_command_message(nb.model, expected[i].first), expected[i].second);
  }

  // With the selections gone, the commands that need a target must give no message, just like an
  // unknown or empty id.
  nb.model.selected.reset();
  nb.model.selected_cuerda.reset();
  for (const char* id : {"note.dibujar", "cuerda.tejer", "cuerda.redactar", "cuerda.renombrar",
                         "cuerda.desatar", "no.existe", ""}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(menu_command_message(nb.model, id).has_value());
  }
  // Deleting needs no condition of its own: its handler ignores no selection.
  EXPECT_EQ(menu_command_message(nb.model, "note.delete"), Msg{msg::DeleteSelected{}});
}

TEST(AppMenu, TheMenubarDescriptionMakesTheShellsMessages) {
  Notebook nb;
  // Menu indexes count from zero, so 3 is Compartir.
  nb.model.menubar_open = 3;
  const auto bar = app_menu(nb.model);
  const auto spec = vormo_app::menubar_spec(bar, nb.model, nb.model.theme, 1280, 760);
  EXPECT_EQ(spec.open, std::optional<std::size_t>{3});
  // Compares addresses: the description refers to the caller's menu instead of copying it, so
  // `bar` has to outlive `spec`.
  EXPECT_EQ(&spec.menus, &bar);
  EXPECT_EQ(spec.bar_height, 30.0f);
  EXPECT_EQ(spec.bounds_width, 1280.0f);
  EXPECT_EQ(spec.bounds_height, 760.0f);
  // Both forms of the argument must pass through unchanged: an index opens that menu, and nullopt
  // is what makes the OpenMenubar handler close the bar.
  EXPECT_EQ(spec.on_open(std::optional<std::size_t>{1}), Msg{msg::OpenMenubar{1}});
  EXPECT_EQ(spec.on_open(std::nullopt), Msg{msg::OpenMenubar{std::nullopt}});
  EXPECT_EQ(spec.on_command("help.about"), Msg{msg::MenuCommand{"help.about"}});
}

}  // namespace
