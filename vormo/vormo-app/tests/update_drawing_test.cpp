// The drawing panel: opening, the board's gestures, undo and redo, the text
// popup and closing, through the update step.

#include <gtest/gtest.h>

#include "drumon_core/proto.hpp"
#include "notebook.hpp"
#include "test_bus.hpp"
#include "vormo_app/dibujo.hpp"
#include "vormo_app/notes_file.hpp"

namespace {

using namespace vormo_test;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Resonancia;
namespace msg = vormo_app::modelo::msg;
namespace estado = vormo_app::estado;
namespace tool = tolmena_quorbel::tool;

struct Board : Notebook {
  std::uint64_t a = note("a");
  std::uint64_t b = note("b");

  // A pen stroke of three reports: two movements and the release.
  void stroke(float x, float y) {
    // The movements are 10, 0 and then 10, 5, while x and y stay the same in all three reports.
    // The last value is 0 while moving and 1 on release.
    send(msg::DrawingDrag{10, 0, x, y, 0});
    send(msg::DrawingDrag{10, 5, x, y, 0});
    send(msg::DrawingDrag{0, 0, x, y, 1});
  }
  // A note without a drawing and one whose drawing is empty both count as 0.
  std::size_t live_in_note(std::uint64_t id) const {
    const auto* doc = model.store.dibujo(id);
    return doc ? doc->len() : 0;
  }
};

// The same board over a notebook saved in a private data folder.
struct SavedBoard : Board {
  DataHome home;
  SavedBoard() {
    // DataHome only names this folder and does not make it, so it has to exist before anything is
    // saved there.
    fs::create_directories(home.folder());
    saving_to(home.notes());
  }
  // Reads the file again on each call, so it sees what was really written. A read that yields no
  // saved state counts as 0, like a note without a drawing. `read` has to outlive the pointers
  // taken into it.
  std::size_t live_on_disk(std::uint64_t id) const {
    const auto read = estado::load_state(home.notes());
    const auto* state = std::get_if<estado::PersistedState>(&read);
    if (!state) return 0;
    const auto* doc = state->store.dibujo(id);
    return doc ? doc->len() : 0;
  }
};

TEST(Drawing, OpeningClosesWhatWasOverIt) {
  Board board;
  // An unknown note opens nothing.
  board.send(msg::OpenDrawing{99});
  EXPECT_FALSE(board.model.dibujo.has_value());

  // Everything that can lie over the canvas is switched on first, along with a leftover text and a
  // focus, so that each check below has something to see cleared.
  board.model.show_list = true;
  board.model.resonancia = Resonancia{{}, board.a, true};
  board.model.menubar_open = 1;
  board.model.edit_menu_at = std::pair{1.0f, 2.0f};
  board.model.texto_input.set_text("resto");
  board.model.focus = FocusField::Capture;
  board.send(msg::OpenDrawing{board.a});
  ASSERT_TRUE(board.model.dibujo.has_value());
  const auto& open = *board.model.dibujo;
  EXPECT_EQ(open.nota, board.a);
  EXPECT_EQ(open.tablero.doc().len(), 0u);
  EXPECT_EQ(open.tablero.actor(), 1u);
  EXPECT_EQ(open.ui, tolmena_quorbel::TolmenaUiState{});
  EXPECT_FALSE(open.cambiado);
  EXPECT_FALSE(board.model.show_list || board.model.resonancia || board.model.menubar_open ||
               board.model.edit_menu_at);
  EXPECT_EQ(board.model.texto_input.text(), "");
  EXPECT_EQ(board.model.focus, FocusField::None);
}

TEST(Drawing, EveryStrokeReachesTheFileAtOnce) {
  SavedBoard board;
  board.send(msg::OpenDrawing{board.a});
  board.stroke(20, 20);
  // The flag does not mean unsaved: the stroke is on disk already. It records that this opening
  // changed the drawing, which closing uses to decide on its announcement.
  EXPECT_TRUE(board.model.dibujo->cambiado);
  EXPECT_EQ(board.live_in_note(board.a), 1u);
  EXPECT_EQ(board.live_on_disk(board.a), 1u);

  // Another drawing opened over it loses nothing.
  board.send(msg::OpenDrawing{board.b});
  // No close was sent in between, so the stroke was kept by the saving after each gesture.
  EXPECT_EQ(board.live_on_disk(board.a), 1u);
  board.send(msg::OpenDrawing{board.a});
  EXPECT_EQ(board.model.dibujo->tablero.doc().len(), 1u);
  board.stroke(60, 60);
  EXPECT_EQ(board.live_on_disk(board.a), 2u);
  // One stroke was read back and one was added. A counter restarted on opening would stand at 1
  // here and could hand out an identity already in use.
  EXPECT_EQ(board.model.dibujo->tablero.contador(), 2u);  // the counters resumed

  // The history starts with the opening: only the new stroke can be undone.
  board.send(msg::DrawingUndo{});
  // The second undo finds nothing, so the stroke from before the opening stays: the count goes
  // from 2 to 1, not to 0.
  board.send(msg::DrawingUndo{});
  EXPECT_EQ(board.live_on_disk(board.a), 1u);

  // An undone stroke is a change too: the note keeps only what is live.
  board.send(msg::OpenDrawing{board.b});
  board.stroke(20, 20);
  board.send(msg::DrawingUndo{});
  EXPECT_TRUE(board.model.dibujo->cambiado);
  // With its only stroke undone the note no longer counts as drawn on, though the panel can still
  // redo it.
  EXPECT_FALSE(board.model.store.get(board.b)->dibujado());
  EXPECT_EQ(board.live_on_disk(board.b), 0u);
  board.send(msg::DrawingRedo{});
  EXPECT_EQ(board.live_on_disk(board.b), 1u);

  board.send(msg::CloseDrawing{});
  EXPECT_FALSE(board.model.dibujo.has_value());
  EXPECT_EQ(board.live_on_disk(board.b), 1u);
}

TEST(Drawing, UndoWithNothingToUndoIsNoChange) {
  Board board;
  board.send(msg::OpenDrawing{board.a});
  // An undo or redo that moves nothing must not set the flag, or closing would announce a change
  // that never happened.
  board.send(msg::DrawingUndo{});
  board.send(msg::DrawingRedo{});
  EXPECT_FALSE(board.model.dibujo->cambiado);
  board.send(msg::DrawingClick{5, 5});  // the pen ignores clicks
  EXPECT_FALSE(board.model.dibujo->cambiado);
}

TEST(Drawing, TheTextPopupPlacesTrimmedTexts) {
  Board board;
  board.send(msg::OpenDrawing{board.a});
  board.send(msg::DrawingTool{tool::TEXT});
  // Left in the input so the click can be seen to empty it before the popup opens.
  board.model.texto_input.set_text("viejo");
  board.send(msg::DrawingClick{50, 60});
  ASSERT_TRUE(board.model.dibujo->texto_en.has_value());
  EXPECT_EQ(*board.model.dibujo->texto_en, (std::pair{50.0f, 60.0f}));
  EXPECT_EQ(board.model.focus, FocusField::DrawingText);
  EXPECT_EQ(board.model.texto_input.text(), "");
  EXPECT_FALSE(board.model.dibujo->cambiado);  // a request alone changes nothing

  // Confirming only blanks closes the popup as cancelling would, with no text placed and no change
  // recorded.
  board.model.texto_input.set_text("   ");
  board.send(msg::ConfirmDrawingText{});
  EXPECT_FALSE(board.model.dibujo->texto_en.has_value());
  EXPECT_FALSE(board.model.dibujo->cambiado);
  EXPECT_EQ(board.model.focus, FocusField::None);

  board.send(msg::DrawingClick{50, 60});
  board.model.texto_input.set_text("  hola \n");
  board.send(msg::ConfirmDrawingText{});
  EXPECT_TRUE(board.model.dibujo->cambiado);
  // Asserted and not just expected, since the next line dereferences the first entry and needs one
  // to exist.
  ASSERT_EQ(board.live_in_note(board.a), 1u);
  const auto& [id, slot] = *board.model.store.dibujo(board.a)->entries().begin();
  const auto* texto = std::get_if<tolmena_core::Texto>(&*slot.value);
  ASSERT_NE(texto, nullptr);
  EXPECT_EQ(texto->texto, "hola");
  EXPECT_EQ(texto->tamano, 18.0f);
  EXPECT_EQ(texto->pos, (tolmena_core::Punto{50, 60}));
  EXPECT_EQ(texto->color, board.model.dibujo->ui.color);
  EXPECT_EQ(board.model.texto_input.text(), "");

  board.send(msg::DrawingClick{1, 1});
  board.send(msg::CancelDrawingText{});
  EXPECT_FALSE(board.model.dibujo->texto_en.has_value());
  EXPECT_EQ(board.model.focus, FocusField::None);
}

TEST(Drawing, ToolsKeepTheSelectionOnlyForTheSelectionTool) {
  Board board;
  board.send(msg::DrawingTool{tool::ARROW});  // nothing open: only the focus moves
  // The first message already ran with nothing open; the focus is now set so the second one can be
  // seen to clear it.
  board.model.focus = FocusField::Capture;
  board.send(msg::DrawingTool{tool::ARROW});
  EXPECT_EQ(board.model.focus, FocusField::None);

  board.send(msg::OpenDrawing{board.a});
  board.stroke(20, 20);
  board.send(msg::DrawingTool{tool::SELECTION});
  board.send(msg::DrawingClick{30, 22});
  // An assert, because the checks on keeping the selection mean nothing unless the click really
  // hit the stroke.
  ASSERT_TRUE(board.model.dibujo->ui.seleccion.has_value());
  // A text request set by hand: choosing a tool drops it, even when that tool is already the
  // current one.
  board.model.dibujo->texto_en = std::pair{1.0f, 1.0f};
  board.send(msg::DrawingTool{tool::SELECTION});
  EXPECT_TRUE(board.model.dibujo->ui.seleccion.has_value());
  EXPECT_FALSE(board.model.dibujo->texto_en.has_value());
  board.send(msg::DrawingTool{tool::PEN});
  EXPECT_FALSE(board.model.dibujo->ui.seleccion.has_value());
  EXPECT_EQ(board.model.dibujo->ui.herramienta, tool::PEN);
}

TEST(Drawing, TheWheelZoomsAboutThePointer) {
  Board board;
  board.send(msg::DrawingScroll{1});  // nothing open
  board.send(msg::OpenDrawing{board.a});
  // The scroll message carries no position, so the pointer has to be reported before the wheel
  // turns.
  board.send(msg::DrawingPointer{100, 50});
  board.send(msg::DrawingScroll{1});
  const auto& vista = board.model.dibujo->ui.vista;
  EXPECT_FLOAT_EQ(vista.zoom, 1.12f);
  // The point under the pointer stays put: with the zoom going from 1 to 1.12, x shifts by 100 -
  // 112 = -12 and y by 50 - 56 = -6. Moving the view does not count as a change to the drawing.
  EXPECT_FLOAT_EQ(vista.traslado.x, 100 - 100 * 1.12f);
  EXPECT_FLOAT_EQ(vista.traslado.y, 50 - 50 * 1.12f);
  EXPECT_FALSE(board.model.dibujo->cambiado);
}

TEST(Drawing, ClosingAChangedDrawingAnnouncesItOnce) {
  namespace proto = drumon_core::proto;
  // Set up before the board so that the announcement finds it; it answers each request with the
  // same reply.
  drumon_test::TestBus bus([](const compact::Bytes&) -> std::optional<compact::Bytes> {
    return drumon_test::frame_of(compact::encode_compact(proto::Respuesta{proto::respuesta::Hecho{}}));
  });
  Board board;
  board.send(msg::OpenDrawing{board.a});
  board.send(msg::CloseDrawing{});  // unchanged: nothing announced
  board.send(msg::OpenDrawing{board.a});
  board.stroke(20, 20);
  board.stroke(40, 40);
  board.model.texto_input.set_text("x");
  board.send(msg::CloseDrawing{});
  EXPECT_EQ(board.model.texto_input.text(), "");
  EXPECT_EQ(board.model.focus, FocusField::None);
  board.send(msg::CloseDrawing{});  // nothing open any more
  // Stopped before its requests are counted, so that the count is final.
  bus.stop();
  // Three closes and two strokes give one request: the announcement goes with closing a changed
  // drawing, not with each stroke.
  EXPECT_EQ(bus.requests().size(), 1u);
  EXPECT_EQ(board.live_in_note(board.a), 2u);
}

}  // namespace
