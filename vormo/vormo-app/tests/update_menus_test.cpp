// The menubar, the edit menu and the passphrase overlay through the update step.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "notebook.hpp"
#include "quorbel_theme/motion.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "vormo_app/panels.hpp"
#include "vormo_app/app_menu.hpp"
#include "vormo_app/unlock.hpp"

namespace {

using namespace vormo_test;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Msg;
using vormo_app::modelo::NO_INDEX;
namespace msg = vormo_app::modelo::msg;
namespace estado = vormo_app::estado;
namespace panels = vormo_app::panels;
using namespace std::chrono_literals;

// The two menus exclude each other: opening either one closes the other, clears its own highlight
// and starts its own tween. The stale position and highlight set first give the opening something
// to clear.
TEST(Menus, OpeningOneMenuClosesTheOtherAndAnimates) {
  Notebook nb;
  nb.model.edit_menu_at = std::pair{5.0f, 5.0f};
  nb.model.menubar_hover = 2;
  // Read before the send, so the tween's start can be bounded from below. The comparison allows
  // equality because two steady clock readings may be the same.
  const auto before = std::chrono::steady_clock::now();
  nb.send(msg::OpenMenubar{1});
  EXPECT_EQ(nb.model.menubar_open, std::optional<std::size_t>{1});
  EXPECT_EQ(nb.model.menubar_hover, NO_INDEX);
  EXPECT_FALSE(nb.model.edit_menu_at);
  EXPECT_GE(nb.model.menubar_anim.start, before);
  EXPECT_EQ(nb.model.menubar_anim.duration, 80ms);
  EXPECT_EQ(nb.model.menubar_anim.easing, quorbel_theme::motion::ease_out_cubic);
  // Opening also posts a frame message to the sink. It is only a wake-up, as the frame sent
  // further down leaves the menu where it was.
  EXPECT_TRUE(nb.sink.first_of<msg::AnimationFrame>().has_value());

  nb.send(msg::OpenEditMenu{40, 50});
  EXPECT_EQ(nb.model.edit_menu_at, (std::pair{40.0f, 50.0f}));
  EXPECT_EQ(nb.model.edit_menu_hover, NO_INDEX);
  EXPECT_FALSE(nb.model.menubar_open);
  EXPECT_GE(nb.model.edit_menu_anim.start, nb.model.menubar_anim.start);

  nb.send(msg::AnimationFrame{});  // a frame changes nothing
  EXPECT_EQ(nb.model.edit_menu_at, (std::pair{40.0f, 50.0f}));

  nb.send(msg::OpenMenubar{0});
  // Opening the menubar has already closed the edit menu, yet a highlight is left on both here.
  // CloseMenus must reset all four fields, not just those of the menu that is open.
  nb.model.menubar_hover = 1;
  nb.model.edit_menu_hover = 3;
  nb.send(msg::CloseMenus{});
  EXPECT_FALSE(nb.model.menubar_open);
  EXPECT_EQ(nb.model.menubar_hover, NO_INDEX);
  EXPECT_FALSE(nb.model.edit_menu_at);
  EXPECT_EQ(nb.model.edit_menu_hover, NO_INDEX);
}

TEST(Menus, TheOpeningTweenEasesFromNothingToWhole) {
  env::FakeClock clock;
  const auto tween = vormo_app::opening_tween(clock);
  EXPECT_EQ(vormo_app::tween_value(tween, clock), 0.0f);
  // Half of the 80 ms has passed, so the eased value is 0.875 and not 0.5. The next advance goes
  // far beyond the end, where the value must stay at exactly 1.
  clock.advance(40ms);
  EXPECT_FLOAT_EQ(vormo_app::tween_value(tween, clock), 0.875f);  // 1 - 0.5^3
  clock.advance(200ms);
  EXPECT_EQ(vormo_app::tween_value(tween, clock), 1.0f);
  Notebook nb;  // a model starts with both menus' tweens finished
  EXPECT_EQ(vormo_app::menubar_progress(nb.model), 1.0f);
  EXPECT_EQ(vormo_app::edit_menu_progress(nb.model), 1.0f);
}

TEST(Menus, TheKeyboardWalksTheOpenMenuAndRunsTheHighlightedCommand) {
  Notebook nb;
  nb.send(msg::MenubarNav{+1});  // no menu open
  EXPECT_EQ(nb.model.menubar_hover, NO_INDEX);

  nb.send(msg::OpenMenubar{0});  // Archivo; no note selected: rows 1, 2 disabled, 3 a separator
  nb.send(msg::MenubarActivate{});
  EXPECT_EQ(nb.model.menubar_open, std::optional<std::size_t>{0});  // no highlight runs nothing
  nb.send(msg::MenubarNav{+1});
  EXPECT_EQ(nb.model.menubar_hover, 0u);
  // From row 0 the step passes the disabled rows 1 and 2 and the separator 3, and lands on 4.
  nb.send(msg::MenubarNav{+1});
  EXPECT_EQ(nb.model.menubar_hover, 4u);
  // Two steps back: from 4 over the same three rows to 0, then from 0 round to the last row, 5.
  nb.send(msg::MenubarNav{-1});
  nb.send(msg::MenubarNav{-1});
  EXPECT_EQ(nb.model.menubar_hover, 5u);  // wrapped past the top

  // Opening another menu clears the highlight left at 5. A step back from no highlight still lands
  // on a row, here the one whose command writes the status checked below.
  nb.send(msg::OpenMenubar{4});
  nb.send(msg::MenubarNav{-1});
  nb.model.focus = FocusField::Body;
  nb.send(msg::MenubarActivate{});
  EXPECT_EQ(nb.model.status, "vormo · cuaderno de resonancia P2P soberano");
  EXPECT_FALSE(nb.model.menubar_open);
  EXPECT_EQ(nb.model.focus, FocusField::Body);  // about changes only the status
}

TEST(Menus, CommandsRunInsideTheUpdateAndCloseTheMenu) {
  Notebook nb;
  const auto a = nb.note("a");
  nb.model.focus = FocusField::None;

  // The open menu is set directly, since this test is about what a command does and not about how
  // the menu came to be open.
  nb.model.menubar_open = 0;
  nb.send(msg::MenuCommand{"note.dibujar"});  // nothing selected
  EXPECT_FALSE(nb.model.menubar_open);
  EXPECT_FALSE(nb.model.dibujo);

  nb.model.menubar_open = 2;
  nb.model.status = "antes";
  // An unknown command still closes the menu but reports nothing. The status set just before would
  // show any message written over it.
  nb.send(msg::MenuCommand{"no.existe"});
  EXPECT_FALSE(nb.model.menubar_open);
  EXPECT_EQ(nb.model.status, "antes");

  nb.send(msg::MenuCommand{"view.search"});
  EXPECT_EQ(nb.model.focus, FocusField::Search);
  nb.send(msg::MenuCommand{"note.captura"});
  EXPECT_EQ(nb.model.focus, FocusField::Capture);

  nb.model.selected = a;
  nb.send(msg::MenuCommand{"note.dibujar"});
  ASSERT_TRUE(nb.model.dibujo);
  EXPECT_EQ(nb.model.dibujo->nota, a);
  nb.send(msg::CloseDrawing{});

  const auto c = nb.cord("hilo");
  nb.model.selected_cuerda = c;
  nb.send(msg::MenuCommand{"cuerda.renombrar"});
  EXPECT_EQ(nb.model.renaming, c);
  // The cord is untied while its rename is still open, and it must be gone from the store all the
  // same.
  nb.send(msg::MenuCommand{"cuerda.desatar"});
  EXPECT_EQ(nb.model.store.cuerda(c), nullptr);

  // The delete acts on `selected`, which has stayed on a through the drawing and cord commands.
  nb.send(msg::MenuCommand{"note.delete"});
  EXPECT_EQ(nb.model.store.get(a), nullptr);
}

TEST(EditActions, CutFromTheMenubarSavesTheNoteAndPasteFromTheEditMenu) {
  Notebook nb;
  const auto a = nb.note("a", "hola mundo");
  estado::select(nb.model, a);
  nb.model.body_editor.set_caret_at(0, 4);
  nb.model.body_editor.extend_selection_to(0, 10);
  nb.send(msg::MenuCommand{"edit.cut"});
  EXPECT_EQ(nb.model.store.get(a)->body, "hola");
  EXPECT_EQ(nb.model.clipboard.get(), " mundo");

  // The cut leaves something to undo, a filled clipboard and no selection, and these decide which
  // rows the steps below can stop on.
  nb.send(msg::OpenEditMenu{1, 1});
  nb.send(msg::EditMenuStep{+1});  // undo is the first enabled row
  EXPECT_EQ(nb.model.edit_menu_hover, 0u);
  nb.send(msg::EditMenuStep{-1});
  EXPECT_EQ(nb.model.edit_menu_hover, 8u);  // select all, wrapped
  // Going back from 8 passes rows 7 and 6. Paste is row 5 here but action 4 in EditMenuAction, so
  // a row index must not be sent as an action number.
  nb.send(msg::EditMenuStep{-1});
  EXPECT_EQ(nb.model.edit_menu_hover, 5u);  // paste: no selection left to delete
  // The caret is still where the cut was made, so pasting " mundo" restores the body, and the
  // store shows that the edit menu's paste commits too.
  nb.send(msg::EditMenuActivate{});
  EXPECT_FALSE(nb.model.edit_menu_at);
  EXPECT_EQ(nb.model.store.get(a)->body, "hola mundo");
}

TEST(EditActions, WithoutAFieldOnlyTheMenuCloses) {
  Notebook nb;
  nb.model.focus = FocusField::None;
  nb.model.clipboard.set("pegado");
  nb.send(msg::OpenEditMenu{1, 1});
  nb.send(msg::EditMenuStep{+1});
  // Paste is offered because the clipboard has text, even though no field has the focus. Running
  // it closes the menu and must not drop the text into the capture as a fallback.
  EXPECT_EQ(nb.model.edit_menu_hover, 5u);  // only paste is offered
  nb.send(msg::EditMenuActivate{});
  EXPECT_FALSE(nb.model.edit_menu_at);
  EXPECT_EQ(nb.model.capture.text(), "");

  nb.send(msg::OpenEditMenu{1, 1});
  nb.send(msg::EditMenuActivate{});  // no highlight: nothing, the menu stays
  EXPECT_TRUE(nb.model.edit_menu_at);
}

TEST(EditActions, APassphraseNeverReachesTheClipboard) {
  Notebook nb;
  nb.model.clipboard.set("antes");
  nb.model.focus = FocusField::Passphrase;
  nb.model.passphrase_input.set_text("secreto");
  // The whole passphrase is selected so that a copy or cut would have something to take. The old
  // clipboard text then serves as the witness that neither did.
  nb.model.passphrase_input.select_all();
  nb.send(msg::EditMenuAction{3});
  nb.send(msg::MenuCommand{"edit.cut"});
  EXPECT_EQ(nb.model.clipboard.get(), "antes");
  // The cut is refused as a whole: it does not remove the text either, which would lose it without
  // a copy.
  EXPECT_EQ(nb.model.passphrase_input.text(), "secreto");
  nb.send(msg::EditMenuAction{5});  // deleting stays possible
  EXPECT_EQ(nb.model.passphrase_input.text(), "");
  nb.send(msg::EditMenuAction{200});  // no such action
  // Pasting into the passphrase is allowed. Since the field was just emptied, "antes" is exactly
  // what the clipboard held.
  nb.send(msg::EditMenuAction{4});
  EXPECT_EQ(nb.model.passphrase_input.text(), "antes");
}

// ---- the passphrase overlay ----

constexpr const char* PASSPHRASE = "zafiro-secreto-93";

// Counts whole messages by equality instead of looking for the first, so an Export posted twice is
// caught.
std::size_t count_of_exports(const std::vector<Msg>& messages) {
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), Msg{msg::Export{}}));
}

// Whether the passphrase overlay, laid out, shows `text`.
bool overlay_shows(const vormo_app::modelo::Model& model, std::string_view text) {
  auto view = panels::unlock_view(model, vormo_app::modelo::text_input_palette(model.theme));
  return quorbel_widget_testing::lay_out(std::move(view).into_node(), 1280, 760).find(text).has_value();
}

// Fills the input directly, with no key events, so only the submit goes through the update step.
void type_passphrase(Notebook& nb, std::string_view text) {
  nb.model.passphrase_input.set_text(text);
}

// The derivation runs off the update step: the overlay says so until its
// outcome comes back, and a second request meanwhile starts nothing.
TEST(Unlock, SuccessUnlocksAndRunsTheKeptMessageOnce) {
  // Declared before the notebook, so it is set up first and destroyed last.
  DataHome home;
  Notebook nb;
  estado::start_unlock(nb.model, msg::Export{});
  type_passphrase(nb, PASSPHRASE);
  // Both streams are captured from before the submit until the outcome has arrived, so the search
  // for the passphrase covers what is logged while the key is derived.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  nb.send(msg::UnlockSubmit{});
  EXPECT_EQ(nb.model.status, estado::UNLOCKING_STATUS);
  EXPECT_TRUE(nb.model.unlock_open);
  EXPECT_TRUE(overlay_shows(nb.model, "desbloqueando…"));
  nb.send(msg::UnlockSubmit{});
  const auto unlocked = nb.sink.first_of<msg::Unlocked>();
  const auto logged = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  EXPECT_EQ(logged.find(PASSPHRASE), std::string::npos);
  ASSERT_TRUE(unlocked && unlocked->key);
  // The outcome waiting in the sink changes nothing by itself. The identity is set only when the
  // message is sent back through the update step.
  EXPECT_FALSE(nb.model.identity);
  nb.send(*unlocked);

  ASSERT_TRUE(nb.model.identity);
  const auto hex = vormo_share::hex8(nb.model.identity->public_key());
  EXPECT_EQ(hex.size(), 8u);
  EXPECT_EQ(nb.model.status, "identidad desbloqueada · " + hex);
  EXPECT_FALSE(nb.model.unlock_open);
  EXPECT_TRUE(nb.model.passphrase_input.is_empty());
  EXPECT_EQ(nb.model.focus, FocusField::None);
  EXPECT_FALSE(nb.model.after_unlock);
  // Posted through the handle rather than run here, exactly once.
  ASSERT_TRUE(nb.sink.first_of<msg::Export>());
  EXPECT_EQ(count_of_exports(nb.sink.messages()), 1u);
  // The second request derived nothing, and a late copy of the outcome does nothing.
  EXPECT_FALSE(nb.sink.nth_of<msg::Unlocked>(2, std::chrono::seconds{2}));
  // The request ended with the first delivery, so a second one must not post the kept Export
  // again.
  nb.send(*unlocked);
  EXPECT_EQ(count_of_exports(nb.sink.messages()), 1u);
}

TEST(Unlock, AWrongPassphraseKeepsTheOverlayForAnotherTry) {
  DataHome home;
  crypto::SeededRandom random(7);
  // Creates the keystore with the right passphrase first. With none there, the first passphrase
  // given would be accepted, as in the test above, and the wrong one could not fail.
  ASSERT_TRUE(estado::unlock_identity(PASSPHRASE, random));  // the keystore exists
  Notebook nb;
  estado::start_unlock(nb.model, msg::Export{});
  type_passphrase(nb, "equivocada-41");
  testing::internal::CaptureStderr();
  nb.send(msg::UnlockSubmit{});
  const auto unlocked = nb.sink.first_of<msg::Unlocked>();
  ASSERT_TRUE(unlocked);
  EXPECT_FALSE(unlocked->key);
  // The failure is handled before the captured output is read, so what the handling logs is
  // searched as well.
  nb.send(*unlocked);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("equivocada-41"), std::string::npos);
  EXPECT_EQ(nb.model.status, "passphrase incorrecta o sin acceso al keystore");
  EXPECT_TRUE(nb.model.unlock_open);
  EXPECT_EQ(nb.model.passphrase_input.text(), "equivocada-41");
  EXPECT_EQ(nb.model.focus, FocusField::Passphrase);
  EXPECT_FALSE(nb.model.identity);
  // The kept message outlives the failure, so a later success can still run it. The typed text
  // stays too and can be corrected.
  EXPECT_EQ(nb.model.after_unlock, Msg{msg::Export{}});
  EXPECT_TRUE(overlay_shows(nb.model, "desbloquear (Enter)"));
  // Another try starts another derivation.
  nb.model.passphrase_input.set_text(PASSPHRASE);
  nb.send(msg::UnlockSubmit{});
  // The sink keeps the failed outcome, so the new one is the second Unlocked.
  const auto again = nb.sink.nth_of<msg::Unlocked>(2);
  ASSERT_TRUE(again && again->key);
  nb.send(*again);
  EXPECT_TRUE(nb.model.identity);
}

// Cancelled while its derivation runs, the request's outcome is dropped.
TEST(Unlock, CancelDropsTheKeptMessageAndTheRunningDerivation) {
  DataHome home;
  Notebook nb;
  estado::start_unlock(nb.model, msg::Publish{});
  type_passphrase(nb, PASSPHRASE);
  nb.send(msg::UnlockSubmit{});
  nb.send(msg::UnlockCancel{});
  EXPECT_EQ(nb.model.status, "desbloqueo cancelado");
  EXPECT_FALSE(nb.model.unlock_open);
  EXPECT_FALSE(nb.model.after_unlock);
  EXPECT_TRUE(nb.model.passphrase_input.is_empty());
  EXPECT_EQ(nb.model.focus, FocusField::None);
  // Cancelling does not stop the derivation: its outcome still arrives and is delivered here, and
  // it must neither set an identity nor touch the status.
  const auto unlocked = nb.sink.first_of<msg::Unlocked>();
  ASSERT_TRUE(unlocked);
  nb.send(*unlocked);
  EXPECT_FALSE(nb.model.identity);
  EXPECT_EQ(nb.model.status, "desbloqueo cancelado");
  // The one message is the Unlocked itself, so the kept Publish was never posted.
  EXPECT_EQ(nb.sink.messages().size(), 1u);
}

}  // namespace
