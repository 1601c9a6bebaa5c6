/*
 * Checks the edit menu from its flags up to the drawn view. The first tests use hand-written flags
 * to fix the row order, enabled states, highlight steps and action lookup. Later ones drive a real
 * editor with an in-memory clipboard, reading flags from it and applying actions whose results
 * build on one another. The last two build the whole menu, checking the message each pick yields
 * and which glyphs are drawn as icons.
 */
#include "quorbel_widget_edit_menu/edit_menu.hpp"

#include <gtest/gtest.h>

#include "text-editor-core/clipboard.hpp"
#include "text-editor/state.hpp"

namespace {
using namespace quorbel_widget_edit_menu;

using quorbel_widget_context_menu::NO_INDEX;
using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor::state::KeyResult;
using quorbel_widget_text_editor_core::clipboard::MemClipboard;
using A = EditMenuAction;

// Positional, in the order selection, undo, redo, paste, text, masked. The last is false because
// masking would turn cut and copy off.
constexpr EditFlags ALL{true, true, true, true, true, false};

std::vector<bool> enabled(EditFlags f) {
  std::vector<bool> out;
  for (const ContextMenuItem& item : edit_menu_items(f)) out.push_back(item.enabled);
  return out;
}

TEST(EditMenuEntries, NineRowsInTheirFixedOrder) {
  const EditEntries e = entries(ALL);
  ASSERT_EQ(e.items.size(), 9u);
  const struct {
    const char* label;
    const char* glyph;
    const char* shortcut;
  } rows[] = {{"Deshacer", "↩", "Ctrl+Z"}, {"Rehacer", "↪", "Ctrl+Y"},  {nullptr, nullptr, nullptr},
              {"Cortar", "✂", "Ctrl+X"},   {"Copiar", "⧉", "Ctrl+C"},   {"Pegar", "⎘", "Ctrl+V"},
              {"Eliminar", "✗", "Supr"},   {nullptr, nullptr, nullptr}, {"Seleccionar todo", "❐", "Ctrl+A"}};
  for (std::size_t i = 0; i < 9; ++i) {
    const ContextMenuItem& item = e.items[i];
    // Checked ahead of the separator branch, so these two expectations cover all nine rows.
    EXPECT_TRUE(item.submenu.empty());
    EXPECT_FALSE(item.checked);
    // A null label marks a separator. The continue also keeps the null pointers away from the
    // string comparisons below, where they would be undefined behaviour.
    if (!rows[i].label) {
      EXPECT_TRUE(item.separator) << i;
      continue;
    }
    EXPECT_EQ(item.label, rows[i].label);
    EXPECT_EQ(item.glyph, rows[i].glyph);
    EXPECT_EQ(item.shortcut, rows[i].shortcut);
    EXPECT_EQ(item.danger, i == 6) << i;
  }
  // The SelectAll entries at 2 and 7 are the separators' filler; the one at 8 is the real action.
  EXPECT_EQ(e.actions, (std::vector<A>{A::Undo, A::Redo, A::SelectAll, A::Cut, A::Copy, A::Paste, A::Delete,
                                       A::SelectAll, A::SelectAll}));
}

TEST(EditMenuEntries, EnabledForTheEditorsState) {
  // Each list of ones and zeros follows the row order, so positions 2 and 7 are 0 in every case.
  // In the masked case the selection still enables row 6 while rows 3 and 4 stay off.
  const struct {
    const char* what;
    EditFlags flags;
    std::vector<bool> enabled;
  } cases[] = {
      {"everything", ALL, {1, 1, 0, 1, 1, 1, 1, 0, 1}},
      {"masked selection: no cut or copy, delete stays",
       {true, false, false, true, true, true},
       {0, 0, 0, 0, 0, 1, 1, 0, 1}},
      {"nothing but paste", {false, false, false, true, false, false}, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"undo without redo", {false, true, false, false, true, false}, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(enabled(c.flags), c.enabled) << c.what;
}

TEST(EditMenuStep, SkipsSeparatorsAndDisabledRowsAndWraps) {
  // Only row 5 is enabled, so a step in either direction from no highlight lands there, and a step
  // from 5 goes all the way round and back to it.
  const EditFlags paste_only{false, false, false, true, false, false};
  EXPECT_EQ(edit_menu_step(paste_only, NO_INDEX, 1), 5u);
  EXPECT_EQ(edit_menu_step(paste_only, NO_INDEX, -1), 5u);
  EXPECT_EQ(edit_menu_step(paste_only, 5, 1), 5u);
  // From 1 the step passes separator 2 to reach 3, and from 6 it passes separator 7 to reach 8.
  // Going on from 8 wraps to 0, and back from 0 wraps to 8.
  EXPECT_EQ(edit_menu_step(ALL, 1, 1), 3u);
  EXPECT_EQ(edit_menu_step(ALL, 6, 1), 8u);
  EXPECT_EQ(edit_menu_step(ALL, 8, 1), 0u);
  EXPECT_EQ(edit_menu_step(ALL, 0, -1), 8u);
  // With no row enabled there is nowhere to land, so the result is empty and not the current
  // index.
  EXPECT_EQ(edit_menu_step({false, false, false, false, false, false}, NO_INDEX, 1), std::nullopt);
}

TEST(EditMenuActionAt, NoneForSeparatorsDisabledRowsAndPastTheEnd) {
  // Row 1 is off because there is nothing to redo, while row 4 is off through masking alone, since
  // a selection exists. Row 6 shows that delete survives masking.
  const EditFlags masked{true, true, false, true, true, true};
  const struct {
    EditFlags flags;
    std::size_t row;
    A action;
  } cases[] = {
      {ALL, 0, A::Undo},    {ALL, 2, A::None},      {ALL, 3, A::Cut},       {ALL, 6, A::Delete},
      {ALL, 7, A::None},    {ALL, 8, A::SelectAll}, {ALL, 9, A::None},      {ALL, NO_INDEX, A::None},
      {masked, 1, A::None}, {masked, 4, A::None},   {masked, 6, A::Delete},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_menu_action_at(c.flags, c.row), c.action) << c.row;
}

TEST(CtrlChar, PressingTheLetterWithCtrlOnly) {
  const quorbel_entrada::KeyEvent key = ctrl_char('z');
  EXPECT_EQ(key.key, (quorbel_entrada::Key{quorbel_entrada::Character{"z"}}));
  EXPECT_EQ(key.text, "z");
  // The second position is ctrl; the other three modifiers must stay unset.
  EXPECT_EQ(key.modifiers, (quorbel_entrada::Modifiers{false, true, false, false}));
  EXPECT_FALSE(key.released);
  EXPECT_FALSE(key.repeat);
}

// A key press with no modifiers, which the editor takes as text input, unlike the letters made by
// ctrl_char.
quorbel_entrada::KeyEvent typed(const char* text) {
  quorbel_entrada::KeyEvent key;
  key.key = quorbel_entrada::Character{text};
  key.text = text;
  return key;
}

TEST(EditFlags, ReadFromTheEditor) {
  EditorState editor;
  // A new editor still offers paste because from_editor passes true without consulting a
  // clipboard. The variant below takes the caller's false instead.
  EXPECT_EQ(EditFlags::from_editor(editor, false), (EditFlags{false, false, false, true, false, false}));
  EXPECT_EQ(EditFlags::from_editor_with_paste(editor, true, false),
            (EditFlags{false, false, false, false, false, true}));

  // Asserted because the flags that follow only make sense if the letter went in and left an undo
  // step.
  ASSERT_EQ(editor.apply_key(typed("a")), KeyResult::Changed);
  EXPECT_EQ(EditFlags::from_editor(editor, false), (EditFlags{false, true, false, true, true, false}));
  editor.select_all();
  ASSERT_EQ(editor.apply_key(ctrl_char('z')), KeyResult::Changed);
  const EditFlags undone = EditFlags::from_editor(editor, false);
  EXPECT_FALSE(undone.can_undo);
  EXPECT_TRUE(undone.can_redo);
  EXPECT_FALSE(undone.has_text);

  editor.set_text("hola");
  editor.select_all();
  // Both history flags are false: the redo step seen just before is gone after set_text. The
  // selection is still reported although the field is masked.
  EXPECT_EQ(EditFlags::from_editor(editor, true), (EditFlags{true, false, false, true, true, true}));
}

TEST(EditMenuApply, ActionsGoThroughTheEditorsKeysAndClipboard) {
  EditorState editor;
  MemClipboard clipboard;
  EXPECT_EQ(apply(editor, A::SelectAll, clipboard), KeyResult::Handled);  // empty editor

  // Pasting from an empty clipboard reports what Ctrl+V itself reports.
  EditorState twin;
  MemClipboard empty;
  // The expected value comes from a second editor given the key directly, so the test requires the
  // two routes to agree without fixing which result that is.
  EXPECT_EQ(apply(editor, A::Paste, clipboard), twin.apply_key_with_clipboard(ctrl_char('v'), empty));

  editor.set_text("hola mundo");
  EXPECT_EQ(apply(editor, A::SelectAll, clipboard), KeyResult::Handled);
  EXPECT_TRUE(editor.has_selection());
  EXPECT_EQ(apply(editor, A::Copy, clipboard), KeyResult::Handled);
  EXPECT_EQ(clipboard.text, "hola mundo");
  // Nothing is selected again after the copy, so this also relies on copying to leave the
  // selection in place.
  EXPECT_EQ(apply(editor, A::Cut, clipboard), KeyResult::Changed);
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(apply(editor, A::Undo, clipboard), KeyResult::Changed);
  EXPECT_EQ(editor.text(), "hola mundo");
  EXPECT_EQ(apply(editor, A::Redo, clipboard), KeyResult::Changed);
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(apply(editor, A::Paste, clipboard), KeyResult::Changed);
  EXPECT_EQ(editor.text(), "hola mundo");
  // Selects the pasted text again so that the delete removes all of it.
  apply(editor, A::SelectAll, clipboard);
  EXPECT_EQ(apply(editor, A::Delete, clipboard), KeyResult::Changed);
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(clipboard.text, "hola mundo");  // delete leaves the clipboard alone
  EXPECT_EQ(apply(editor, A::None, clipboard), KeyResult::Unhandled);
}

TEST(EditContextMenu, TitledMenuWhosePicksCarryTheRowsAction) {
  const quorbel_theme::Theme theme = quorbel_theme::Theme::dark();
  const auto spec =
      edit_context_menu<int>([](A a) { return 100 + int(a); }, 30, 40, 800, 600, theme, ALL, -1);
  EXPECT_EQ(spec.title, "Edición");
  EXPECT_EQ(spec.items, entries(ALL).items);
  EXPECT_EQ(spec.on_dismiss, -1);
  EXPECT_EQ(spec.highlight, NO_INDEX);
  EXPECT_EQ(spec.x, 30);
  EXPECT_EQ(spec.y, 40);
  EXPECT_EQ(spec.bounds_width, 800);
  EXPECT_EQ(spec.bounds_height, 600);
  EXPECT_EQ(spec.style.highlight_bg,
            quorbel_widget_context_menu::ContextMenuStyle::from_theme(theme).highlight_bg);
  // The callback returns 100 plus the action's code, so row 3 gives Cut, 2, and 102, while row 6
  // gives Delete, 5, and 105. Row numbers and codes differ because the separators take up rows.
  EXPECT_EQ(spec.on_pick(0), 100);
  EXPECT_EQ(spec.on_pick(3), 102);
  EXPECT_EQ(spec.on_pick(6), 105);
  EXPECT_EQ(spec.on_pick(8), 106);
  // Past the last row a pick falls back to SelectAll, 6, hence 106, whereas edit_menu_action_at
  // returns None there.
  EXPECT_EQ(spec.on_pick(40), 106);
}

TEST(EditContextMenu, CopyPasteAndDeleteGlyphsAreDrawnAsIcons) {
  const quorbel_theme::Theme theme = quorbel_theme::Theme::dark();
  const auto view = quorbel_widget_context_menu::context_menu_view_ex(
      edit_context_menu<int>([](A a) { return int(a); }, 30, 40, 800, 600, theme, ALL, -1), {});
  // overlay -> panel -> painted box -> title, then the nine rows; a row's second cell holds the glyph.
  const auto& rows = view.node().children.at(0).children.at(0).children;
  // Asserted because the loop below indexes this list unchecked. The title takes position 0, so
  // menu row r is at 1 + r.
  ASSERT_EQ(rows.size(), 10u);
  const struct {
    std::size_t row;
    bool icon;
  } cases[] = {{0, false}, {1, false}, {3, false}, {4, true}, {5, true}, {6, true}, {8, false}};
  for (const auto& c : cases) {
    const auto& glyph = rows[1 + c.row].children.at(1);
    // An icon shows as a glyph cell with no text and at least one child; a glyph drawn as a
    // character fails that test.
    EXPECT_EQ(!glyph.text && !glyph.children.empty(), c.icon) << c.row;
  }
}

}  // namespace
