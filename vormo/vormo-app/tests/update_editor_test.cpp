// The note editor, focus, the text fields, the editor body's clicks and the Esc
// cascade, through the update step.

#include <gtest/gtest.h>

#include "notebook.hpp"

namespace {

using namespace vormo_test;
using quorbel_entrada::Character;
using quorbel_entrada::KeyEvent;
using quorbel_entrada::Modifiers;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Resonancia;
namespace msg = vormo_app::modelo::msg;
namespace input_event = quorbel_widget_text_input::input_event;
namespace estado = vormo_app::estado;

// Only `ctrl` is named in the initializer, so the other members of Modifiers keep their defaults
// and the event is a plain ctrl chord.
KeyEvent ctrl(std::string letter) {
  KeyEvent key;
  key.key = Character{letter};
  key.modifiers = Modifiers{.ctrl = true};
  return key;
}

// Everything Esc can close is open at once, then Escape goes out one at a time. After each step
// the next thing in line is checked to be still open, which pins both the order and the rule that
// one press closes one thing.
TEST(Escape, TheFirstOpenThingCloses) {
  Notebook nb;
  const auto a = nb.note("a");
  const auto c = *nb.model.store.crear_cuerda("hilo", 1);
  nb.model.renaming = c;
  nb.model.rename_input.set_text("h");
  nb.model.focus = FocusField::Rename;
  nb.model.resonancia = Resonancia{{}, a, true};
  // Selecting loads the note's title into the title input, so it has to come before the edited
  // title is set, or the edit would be overwritten.
  estado::select(nb.model, a);
  nb.model.title_input.set_text("a editada");
  nb.model.show_list = true;
  nb.model.selected_cuerda = c;

  nb.send(msg::Escape{});  // the rename field
  EXPECT_FALSE(nb.model.renaming.has_value());
  EXPECT_EQ(nb.model.rename_input.text(), "");
  EXPECT_EQ(nb.model.focus, FocusField::None);
  EXPECT_TRUE(nb.model.resonancia.has_value());

  nb.send(msg::Escape{});  // the resonance panel
  EXPECT_FALSE(nb.model.resonancia.has_value());
  EXPECT_EQ(nb.model.selected, a);

  // The new title was only in the title input until now, so finding it in the store proves that
  // closing by Esc commits first.
  nb.send(msg::Escape{});  // the editor, saving what it holds
  EXPECT_FALSE(nb.model.selected.has_value());
  EXPECT_EQ(nb.model.store.get(a)->title, "a editada");
  EXPECT_TRUE(nb.model.show_list);

  nb.send(msg::Escape{});  // the note list
  EXPECT_FALSE(nb.model.show_list);
  EXPECT_EQ(nb.model.selected_cuerda, c);

  // The first Escape left the focus at None. Setting it again shows that an open cord is closed
  // before a focused field is let go.
  nb.model.focus = FocusField::Search;
  nb.send(msg::Escape{});  // the selected cord; the focus stays
  EXPECT_FALSE(nb.model.selected_cuerda.has_value());
  EXPECT_EQ(nb.model.focus, FocusField::Search);

  nb.send(msg::Escape{});  // nothing open: only the focus goes
  EXPECT_EQ(nb.model.focus, FocusField::None);
}

TEST(Editor, SelectCommitAndDelete) {
  Notebook nb;
  const auto c = *nb.model.store.crear_cuerda("hilo", 1);
  const auto a = nb.note("a");
  const auto b = nb.note("b");
  // Only b is tied, so selecting it must bring the cord along, while selecting a must leave no
  // cord selected.
  nb.model.store.anudar(b, c);

  nb.send(msg::SelectNote{a});
  EXPECT_EQ(nb.model.selected, a);
  EXPECT_FALSE(nb.model.selected_cuerda.has_value());
  nb.model.title_input.set_text("a2");
  // The switch has an order to keep: a's edit is saved as "a2" before b's title replaces it in the
  // input. The other way round, a would be stored with the title "b" or lose its edit.
  nb.send(msg::SelectNote{b});
  EXPECT_EQ(nb.model.store.get(a)->title, "a2");
  EXPECT_EQ(nb.model.selected_cuerda, c);
  EXPECT_EQ(nb.model.title_input.text(), "b");

  nb.model.resonancia = Resonancia{{}, b, false};
  nb.model.title_input.set_text("b sin guardar");
  // Deleting must also clear the note's vector, so one of 16 floats is put in the index first,
  // under the embedder's own label. Without it the later `contains` check would pass with nothing
  // removed.
  nb.model.field.insert_etiquetado(b, std::vector<float>(16, 1.0f), nb.model.embedder.label());
  // The same 9 comes back in the late EmbeddingReady below, so that message cannot be turned away
  // merely for carrying a different number.
  nb.model.pending[b] = 9;
  nb.send(msg::DeleteSelected{});
  EXPECT_EQ(nb.model.store.get(b), nullptr);
  EXPECT_EQ(nb.model.order, std::vector<std::uint64_t>{a});
  EXPECT_FALSE(nb.model.field.index()->contains(b));
  EXPECT_FALSE(nb.model.resonancia.has_value());
  EXPECT_FALSE(nb.model.selected.has_value());
  EXPECT_EQ(nb.model.focus, FocusField::None);

  // The late embedding of the deleted note finds nothing to land on.
  nb.send(msg::EmbeddingReady{b, 9, std::vector<float>(16, 1.0f)});
  EXPECT_FALSE(nb.model.field.index()->contains(b));

  // Note a is still in the store, so a count of one shows that a delete without a selection does
  // not fall on the note that remains.
  nb.send(msg::DeleteSelected{});  // nothing selected
  EXPECT_EQ(nb.model.store.notes().size(), 1u);

  nb.send(msg::SelectNote{a});
  nb.model.title_input.set_text("a3");
  nb.send(msg::CommitAndClose{});
  EXPECT_EQ(nb.model.store.get(a)->title, "a3");
  EXPECT_FALSE(nb.model.selected.has_value());

  nb.send(msg::ToggleList{});
  EXPECT_TRUE(nb.model.show_list);
  nb.send(msg::ToggleList{});
  EXPECT_FALSE(nb.model.show_list);
}

TEST(Fields, AClickIntoAnotherFieldCommitsFirst) {
  Notebook nb;
  const auto a = nb.note("a");
  estado::select(nb.model, a);
  nb.send(msg::Focus{FocusField::Title});
  // A TextInput names its own field and a Key goes to the focused one. They also differ in saving:
  // this one leaves the store alone, while a Key handled in the tags below commits at once.
  nb.send(msg::TextInput{input_event::Key{typed_key("!")}, FocusField::Title});
  EXPECT_EQ(nb.model.title_input.text(), "a!");
  EXPECT_EQ(nb.model.store.get(a)->title, "a");  // a field event alone commits nothing

  nb.send(msg::TextInput{input_event::Click{0, 0}, FocusField::Search});
  EXPECT_EQ(nb.model.store.get(a)->title, "a!");
  EXPECT_EQ(nb.model.focus, FocusField::Search);

  nb.send(msg::Key{typed_key("x")});
  EXPECT_EQ(nb.model.search_input.text(), "x");
  // The focus is on the search at this point, and neither event may reach the body through the
  // field it names.
  nb.send(msg::TextInput{input_event::Key{typed_key("y")}, FocusField::Body});  // the body takes no field events
  nb.send(msg::TextInput{input_event::Key{typed_key("y")}, FocusField::None});
  EXPECT_EQ(nb.model.body_editor.text(), "");

  nb.send(msg::Focus{FocusField::Tags});
  nb.send(msg::Key{typed_key("t")});  // a handled key in the tags commits
  EXPECT_EQ(nb.model.store.get(a)->tags, std::vector<std::string>{"t"});

  // Without a focus a key is dropped. It does not fall through to the capture, which takes the
  // same key once it is focused.
  nb.model.focus = FocusField::None;
  nb.send(msg::Key{typed_key("z")});
  EXPECT_EQ(nb.model.capture.text(), "");
  nb.model.focus = FocusField::Capture;
  nb.send(msg::Key{typed_key("z")});
  EXPECT_EQ(nb.model.capture.text(), "z");
}

TEST(Fields, ARightClickFocusesTheFieldThenOpensTheEditMenuOnIt) {
  Notebook nb;
  const auto a = nb.note("a");
  estado::select(nb.model, a);
  nb.send(msg::Focus{FocusField::Title});
  nb.send(msg::Key{typed_key("!")});
  // The store is put back to "a" while the title input still holds "a!". The "a!" expected after
  // the right click can then only come from the commit that the click itself makes.
  nb.model.store.get_mut(a)->title = "a";  // the edit not yet committed
  nb.model.clipboard.set("pegado");

  nb.send(msg::TextInput{input_event::RightClick{300, 90}, FocusField::Search});
  EXPECT_EQ(nb.model.store.get(a)->title, "a!");  // committed before the focus moved
  EXPECT_EQ(nb.model.focus, FocusField::Search);
  EXPECT_EQ(nb.model.edit_menu_at, (std::pair{300.0f, 90.0f}));
  nb.send(msg::EditMenuAction{4});  // paste
  EXPECT_EQ(nb.model.search_input.text(), "pegado");

  // The body is no text field: its frame names it.
  nb.send(msg::OpenEditMenu{10, 400, FocusField::Body});
  EXPECT_EQ(nb.model.focus, FocusField::Body);
  nb.send(msg::EditMenuAction{4});
  EXPECT_EQ(nb.model.body_editor.text(), "pegado");

  // Elsewhere the focus stays.
  nb.send(msg::OpenEditMenu{700, 600});
  EXPECT_EQ(nb.model.focus, FocusField::Body);
}

TEST(Fields, ThePasteOfSeveralLinesKeepsItsBreakInTheCaptureUntilSubmitted) {
  Notebook nb;
  nb.model.focus = FocusField::Capture;
  nb.model.clipboard.set("  idea\r\n  detalle ");
  nb.send(msg::Key{ctrl("v")});
  EXPECT_EQ(nb.model.capture.text(), "  idea\n  detalle ");
  // The break shows as one space beside the two that indent the second line, hence three between
  // the words. The stored text keeps the break, which the submit needs to tell title from body.
  EXPECT_EQ(nb.model.capture.display_text(), "  idea   detalle ");  // one line, one character per character
  nb.send(msg::CaptureSubmit{});
  ASSERT_EQ(nb.model.order.size(), 1u);
  // Submitting splits at the break and trims both parts: "  idea" gives the title and "  detalle "
  // the body.
  EXPECT_EQ(nb.model.store.get(nb.model.order[0])->title, "idea");
  EXPECT_EQ(nb.model.store.get(nb.model.order[0])->body, "detalle");

  // Other single-line fields still make a paste one line.
  nb.model.focus = FocusField::Search;
  nb.send(msg::Key{ctrl("v")});
  EXPECT_EQ(nb.model.search_input.text(), "  idea    detalle ");  // each of CR and LF a space
}

TEST(Fields, SearchingShowsTheListOverTheReceivePanel) {
  Notebook nb;
  // Both panels start in the opposite state to the one expected, so focusing the search has to
  // change each of them.
  nb.model.receive_open = true;
  nb.model.show_list = false;
  nb.send(msg::Focus{FocusField::Search});
  EXPECT_EQ(nb.model.focus, FocusField::Search);
  EXPECT_TRUE(nb.model.show_list);
  EXPECT_FALSE(nb.model.receive_open);
  nb.send(msg::Focus{FocusField::Capture});  // other fields leave the panels as they are
  EXPECT_TRUE(nb.model.show_list);
}

TEST(Body, KeysEditAndCommitWithTheSharedClipboard) {
  Notebook nb;
  const auto a = nb.note("a", "hola mundo");
  estado::select(nb.model, a);
  // Columns 4 to 10 of "hola mundo" are " mundo", with its leading space. No focus is set by hand:
  // after the select the keys already reach the body.
  nb.model.body_editor.set_caret_at(0, 4);
  nb.model.body_editor.extend_selection_to(0, 10);
  nb.send(msg::Key{ctrl("x")});
  EXPECT_EQ(nb.model.store.get(a)->body, "hola");
  EXPECT_EQ(nb.model.clipboard.get(), " mundo");

  // The paste goes in where the cut left the caret, after "hola", and takes whatever the shared
  // clipboard holds by then, not the text that was cut.
  nb.model.clipboard.set(" otra vez");
  nb.send(msg::Key{ctrl("v")});
  EXPECT_EQ(nb.model.store.get(a)->body, "hola otra vez");
  EXPECT_EQ(nb.model.focus, FocusField::Body);
}

TEST(Body, ClicksPlaceTheCaretOnTheTextGrid) {
  struct Case {
    float x, y;
    std::size_t line, column;
  };
  const Case cases[] = {
      {10, 7, 2, 0},  {12, 7, 2, 0},    {16, 7, 2, 1},
      {16, 30, 3, 1}, {-40, -40, 2, 0}, {10 + 7.8f * 3, 7 + 18.2f * 2 + 1, 4, 3},
  };
  for (const auto& c : cases) {
    Notebook nb;
    const auto a = nb.note("a", "0123456789\n0123456789\n0123456789\n0123456789\n0123456789\n0123456789");
    estado::select(nb.model, a);
    nb.model.body_editor.primera_fila = 2;  // scrolled down two lines
    // The focus is moved away first, so that finding it on the body afterwards is the click's
    // doing.
    nb.model.focus = FocusField::Search;
    nb.send(msg::EditorClick{false, c.x, c.y, 0, 0});
    EXPECT_EQ(nb.model.body_editor.cursor.pos().line, c.line) << c.x << ", " << c.y;
    EXPECT_EQ(nb.model.body_editor.cursor.pos().col, c.column) << c.x << ", " << c.y;
    EXPECT_FALSE(nb.model.body_editor.has_selection());
    EXPECT_EQ(nb.model.focus, FocusField::Body);
  }

  Notebook nb;
  const auto a = nb.note("a", "0123456789\n0123456789");
  estado::select(nb.model, a);
  nb.send(msg::EditorClick{true, 10 + 7.8f, 7, 7.8f * 3, 20});
  EXPECT_EQ(nb.model.body_editor.selected_text(), "123456789\n0123");
}

}  // namespace
