// The key map: one row per rule, giving the message or none.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "notebook.hpp"

namespace {

using namespace vormo_test;
using quorbel_entrada::Character;
using quorbel_entrada::KeyEvent;
using quorbel_entrada::Modifiers;
using quorbel_entrada::Named;
using quorbel_entrada::NamedKeyCode;
using vormo_app::VormoApp;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;

// The phases of a key. The map treats them differently: a held key repeats in a menu but must not
// submit twice, and a release triggers no command.
enum Kind { Press, Repeat, Release };

// A plain press leaves both flags false; the two are not set together.
KeyEvent named(NamedKeyCode code, Kind kind = Press) {
  KeyEvent key;
  key.key = Named{code};
  key.repeat = kind == Repeat;
  key.released = kind == Release;
  return key;
}

// The text is given as it would be typed, so a shifted letter is passed in upper case along with
// its modifier. It may be longer than one byte, which one row uses.
KeyEvent letter(std::string text, Modifiers mods = {}, Kind kind = Press) {
  KeyEvent key;
  key.key = Character{text};
  key.text = text;
  key.modifiers = mods;
  key.repeat = kind == Repeat;
  key.released = kind == Release;
  return key;
}

constexpr Modifiers CTRL{.ctrl = true};
// Designated initializers must follow the order in which the members are declared, so shift has to
// stay before ctrl.
constexpr Modifiers CTRL_SHIFT{.shift = true, .ctrl = true};

const auto ENTER = named(NamedKeyCode::Enter);
const auto ESCAPE = named(NamedKeyCode::Escape);
const auto UP = named(NamedKeyCode::ArrowUp);
const auto DOWN = named(NamedKeyCode::ArrowDown);
const auto LEFT = named(NamedKeyCode::ArrowLeft);
const auto RIGHT = named(NamedKeyCode::ArrowRight);

// No expected message means the key is swallowed. That differs from a msg::Key, which hands the
// key on to the focused field.
struct Row {
  const char* name;
  std::function<void(Model&)> setup;
  KeyEvent key;
  std::optional<Msg> expected;
};

// For rows where no rule claims the key: the expected message carries the very same event, so a
// changed flag or modifier would fail the row.
Row key_row(const char* name, std::function<void(Model&)> setup, KeyEvent key) {
  return {name, std::move(setup), key, Msg{msg::Key{key}}};
}

// Each row gets a fresh notebook, so no state leaks from one to the next. Only the choice of
// message is checked; it is not sent to the model.
void check(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Notebook nb;
    row.setup(nb.model);
    const auto got = VormoApp::on_key(nb.model, row.key);
    // A mismatch here leaves the whole function, so the rows after it are not run. It also guards
    // the dereferences below.
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (got) {
      // Compared first so that a failure tells a wrong kind of message from a right kind with
      // wrong contents.
      EXPECT_EQ(got->index(), row.expected->index());
    }
    EXPECT_EQ(got, row.expected);
  }
}

auto menu_open(std::size_t i) {
  return [i](Model& m) { m.menubar_open = i; };
}
// The menu counts as open because a position is set; the coordinates themselves play no part in
// these rows.
auto edit_menu_open = [](Model& m) { m.edit_menu_at = std::pair{10.0f, 20.0f}; };
// The focus is set along with the flag, as the overlay's keys are meant for its own field.
auto unlock_open = [](Model& m) {
  m.unlock_open = true;
  m.focus = FocusField::Passphrase;
};
auto focused(FocusField field) {
  return [field](Model& m) { m.focus = field; };
}

// There are five menus, 0 to 4, and the sideways arrows wrap: from 2 they open 1 or 3, right from
// 4 gives 0 and left from 0 gives 4. Repetitions count as presses here, but releases pass through.
TEST(KeyMap, AnOpenMenubarMenuTakesPressesAndRepetitions) {
  check({
      {"enter activates", menu_open(2), ENTER, msg::MenubarActivate{}},
      {"held enter activates", menu_open(2), named(NamedKeyCode::Enter, Repeat), msg::MenubarActivate{}},
      {"escape closes", menu_open(2), ESCAPE, msg::CloseMenus{}},
      {"up", menu_open(2), UP, msg::MenubarNav{-1}},
      {"held down moves on every repetition", menu_open(2), named(NamedKeyCode::ArrowDown, Repeat),
       msg::MenubarNav{+1}},
      {"left", menu_open(2), LEFT, msg::OpenMenubar{1}},
      {"right", menu_open(2), RIGHT, msg::OpenMenubar{3}},
      {"right on the last opens the first", menu_open(4), RIGHT, msg::OpenMenubar{0}},
      {"left on the first opens the last", menu_open(0), LEFT, msg::OpenMenubar{4}},
      {"a letter is swallowed", menu_open(2), letter("a"), std::nullopt},
      {"ctrl+f is swallowed", menu_open(2), letter("f", CTRL), std::nullopt},
      {"the menu wins over the edit menu and the overlay",
       [](Model& m) {
         // All three are open at once, so the result depends on which is asked first. Escape
         // closing the menus instead of cancelling the unlock shows the menubar comes before the
         // overlay.
         m.menubar_open = 1;
         edit_menu_open(m);
         unlock_open(m);
       },
       ESCAPE, msg::CloseMenus{}},
      key_row("a release goes on to the focused field", menu_open(2), named(NamedKeyCode::Enter, Release)),
  });
}

// This menu has no neighbours to move to, so left is swallowed rather than passed to the field
// behind it.
TEST(KeyMap, AnOpenEditMenuTakesPressesAndRepetitions) {
  check({
      {"enter activates", edit_menu_open, ENTER, msg::EditMenuActivate{}},
      {"escape closes", edit_menu_open, ESCAPE, msg::CloseMenus{}},
      {"up", edit_menu_open, named(NamedKeyCode::ArrowUp, Repeat), msg::EditMenuStep{-1}},
      {"down", edit_menu_open, DOWN, msg::EditMenuStep{+1}},
      {"left is swallowed", edit_menu_open, LEFT, std::nullopt},
      {"a letter is swallowed", edit_menu_open, letter("x"), std::nullopt},
      key_row("a release goes on", edit_menu_open, named(NamedKeyCode::Escape, Release)),
  });
}

// Only a fresh Enter or Escape is a command. A held Enter goes to the field, so one long press
// does not submit the passphrase repeatedly, and the search shortcut cannot take the focus away.
TEST(KeyMap, ThePassphraseOverlayTakesEveryOtherKeyForItsField) {
  check({
      {"enter submits", unlock_open, ENTER, msg::UnlockSubmit{}},
      {"escape cancels", unlock_open, ESCAPE, msg::UnlockCancel{}},
      key_row("a letter", unlock_open, letter("s")),
      key_row("held enter", unlock_open, named(NamedKeyCode::Enter, Repeat)),
      key_row("a release", unlock_open, named(NamedKeyCode::Escape, Release)),
      key_row("ctrl+f stays in the field", unlock_open, letter("f", CTRL)),
      {"with a menu open the menu still decides",
       [](Model& m) {
         unlock_open(m);
         // Index 0 is an open menu like the others; a check that took zero for "none" would let
         // the letter through to the field.
         m.menubar_open = 0;
       },
       letter("s"), std::nullopt},
  });
}

TEST(KeyMap, TheReceivePanelAnswersOnlyWhileItsFieldIsFocusedAndLetsTheFocusShortcutsThrough) {
  const auto receiving = [](FocusField field) {
    // The field is captured by value because the setup runs later, inside check, when this call's
    // parameter is gone.
    return [field](Model& m) {
      m.receive_open = true;
      m.focus = field;
    };
  };
  check({
      {"enter fetches", receiving(FocusField::Receive), ENTER, msg::ReceiveSubmit{}},
      {"escape cancels", receiving(FocusField::Receive), ESCAPE, msg::CancelReceive{}},
      key_row("a letter", receiving(FocusField::Receive), letter("7")),
      {"ctrl+f goes to the search", receiving(FocusField::Receive), letter("f", CTRL),
       msg::Focus{FocusField::Search}},
      {"ctrl+shift+n goes to the capture", receiving(FocusField::Receive), letter("N", CTRL_SHIFT),
       msg::Focus{FocusField::Capture}},
      key_row("another ctrl letter stays in the field", receiving(FocusField::Receive), letter("a", CTRL)),
      key_row("a held ctrl+f stays in the field", receiving(FocusField::Receive), letter("f", CTRL, Repeat)),
      {"another focus falls through", receiving(FocusField::Capture), ENTER, msg::CaptureSubmit{}},
  });
}

// A rename takes keys only when one is under way and its field has the focus; either condition
// alone falls through to the ordinary rules. The shortcuts accept both letter cases, with or
// without shift, but not repetitions.
TEST(KeyMap, TheMainScreen) {
  const auto renaming = [](FocusField field) {
    return [field](Model& m) {
      m.renaming = 3;
      m.focus = field;
    };
  };
  // The "fi" row guards against looking at the first byte alone, which would read it as ctrl+f.
  // Enter in the body is passed on, since there it belongs to the text.
  check({
      {"enter confirms a rename", renaming(FocusField::Rename), ENTER, msg::ConfirmRename{}},
      {"escape cancels a rename", renaming(FocusField::Rename), ESCAPE, msg::CancelRename{}},
      key_row("ctrl+f stays in the rename field", renaming(FocusField::Rename), letter("f", CTRL)),
      {"a rename with the focus elsewhere", renaming(FocusField::Capture), ENTER, msg::CaptureSubmit{}},
      key_row("focus 8 without a rename", focused(FocusField::Rename), ENTER),
      {"enter in the capture bar", focused(FocusField::Capture), ENTER, msg::CaptureSubmit{}},
      key_row("held enter submits once", focused(FocusField::Capture), named(NamedKeyCode::Enter, Repeat)),
      key_row("enter in the body", focused(FocusField::Body), ENTER),
      {"ctrl+f", focused(FocusField::Body), letter("f", CTRL), msg::Focus{FocusField::Search}},
      {"ctrl+shift+f is ctrl+f", focused(FocusField::Body), letter("F", CTRL_SHIFT),
       msg::Focus{FocusField::Search}},
      {"ctrl+n", focused(FocusField::Body), letter("n", CTRL), msg::Focus{FocusField::Capture}},
      {"ctrl+N", focused(FocusField::Title), letter("N", CTRL), msg::Focus{FocusField::Capture}},
      key_row("another ctrl letter", focused(FocusField::Body), letter("a", CTRL)),
      key_row("a held ctrl+f", focused(FocusField::Body), letter("f", CTRL, Repeat)),
      key_row("two bytes are no letter", focused(FocusField::Body), letter("fi", CTRL)),
      key_row("f without ctrl", focused(FocusField::Body), letter("f")),
      {"escape in the capture bar", focused(FocusField::Capture), ESCAPE, msg::Escape{}},
      key_row("held escape", focused(FocusField::Capture), named(NamedKeyCode::Escape, Repeat)),
      key_row("a release", focused(FocusField::Capture), named(NamedKeyCode::Escape, Release)),
  });
}

// An open drawing comes before the main screen's rules, and a text waiting to be placed comes
// before the drawing's own: Escape then drops the text and leaves the drawing open, and ctrl+z
// goes to the text.
TEST(KeyMap, AnOpenDrawing) {
  const auto drawing = [](bool text_waiting) {
    return [text_waiting](Model& m) {
      m.dibujo.emplace();
      if (text_waiting) m.dibujo->texto_en = std::pair{1.0f, 2.0f};
      // With the capture bar focused, Enter would submit a capture on the main screen, so these
      // rows show that the drawing suppresses it.
      m.focus = FocusField::Capture;
    };
  };
  check({
      key_row("a release", drawing(false), letter("z", CTRL, Release)),
      key_row("a repetition", drawing(false), named(NamedKeyCode::Escape, Repeat)),
      {"escape closes", drawing(false), ESCAPE, msg::CloseDrawing{}},
      {"ctrl+z undoes", drawing(false), letter("z", CTRL), msg::DrawingUndo{}},
      {"ctrl+shift+z redoes", drawing(false), letter("Z", CTRL_SHIFT), msg::DrawingRedo{}},
      key_row("enter is no capture here", drawing(false), ENTER),
      key_row("ctrl+f is no search here", drawing(false), letter("f", CTRL)),
      {"enter places the waiting text", drawing(true), ENTER, msg::ConfirmDrawingText{}},
      {"escape cancels only the text", drawing(true), ESCAPE, msg::CancelDrawingText{}},
      key_row("ctrl+z types into the text", drawing(true), letter("z", CTRL)),
  });
}

}  // namespace
