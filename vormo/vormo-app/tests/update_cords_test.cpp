// Tying notes into cords, renaming and unbinding cords, weaving, and the
// cords canvas's clicks and scrolling, through the update step.

#include <gtest/gtest.h>

#include "notebook.hpp"
#include "test_bus.hpp"
#include "vormo_app/cuerdas.hpp"

namespace {

using namespace vormo_test;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Msg;
using vormo_app::modelo::Resonancia;
using vormo_core::note::EstadoNudo;
namespace msg = vormo_app::modelo::msg;
namespace estado = vormo_app::estado;

// Falls on 2023-11-14 at 22:13:20 UTC, so T and T + 1 show the same date in the woven prompt.
constexpr std::uint64_t T = 1'700'000'000;

TEST(Ties, NewCordFromAPairTiesBothAndNamesIt) {
  Notebook nb;
  const auto a = nb.note("jardín de lluvia");
  const auto b = nb.note("lluvia en el jardín");
  // The panel is opened by hand on the first note, so the checks below can tell that making the
  // cord closes it.
  nb.model.resonancia = Resonancia{{{b, 0.9f}}, a, false};
  nb.send(msg::NewCuerdaFromPair{a, b});

  ASSERT_EQ(nb.model.store.cuerdas().size(), 1u);
  const auto& [id, cuerda] = *nb.model.store.cuerdas().begin();
  EXPECT_EQ(nb.model.store.nudos_de(id).size(), 2u);
  EXPECT_EQ(nb.model.selected_cuerda, id);
  EXPECT_FALSE(nb.model.resonancia.has_value());
  // The name is made up from the notes, so the expected status takes it from the store instead of
  // fixing its wording.
  EXPECT_EQ(nb.model.status,
            "cuerda nueva «" + cuerda.nombre + "» — renombrala si el nombre no te dice nada");
}

TEST(Ties, ACordIsMadeOnlyOfNotesThatExist) {
  Notebook nb;
  const auto a = nb.note("sola");
  // The unknown note is tried in both places of the pair. A refusal has to come before any change:
  // no cord, no status, and the existing note left loose.
  for (const Msg& m : {Msg{msg::NewCuerdaFromPair{a, 99}}, Msg{msg::NewCuerdaFromPair{99, a}},
                       Msg{msg::NewCuerdaFromNote{99}}}) {
    nb.send(m);
    EXPECT_TRUE(nb.model.store.cuerdas().empty()) << m.index();
    EXPECT_FALSE(nb.model.status.has_value());
  }
  EXPECT_FALSE(nb.model.store.get(a)->cuerda.has_value());

  nb.send(msg::NewCuerdaFromNote{a});
  ASSERT_EQ(nb.model.store.cuerdas().size(), 1u);
  // A cord made from a single note is announced without the hint about renaming it.
  EXPECT_EQ(nb.model.status, "cuerda nueva «" + nb.model.store.cuerdas().begin()->second.nombre + "»");
}

TEST(Ties, TieUntieAndMarks) {
  Notebook nb;
  const auto a = nb.note("a");
  const auto c = nb.cord("hilo");
  nb.model.resonancia = Resonancia{{}, a, true};
  // A refused tie leaves the panel open, while the successful one below closes it.
  nb.send(msg::TieToCuerda{a, 77});  // no such cord
  EXPECT_FALSE(nb.model.status.has_value());
  EXPECT_TRUE(nb.model.resonancia.has_value());

  nb.send(msg::TieToCuerda{a, c});
  EXPECT_EQ(nb.model.status, "anudado a «hilo»");
  EXPECT_EQ(nb.model.store.get(a)->cuerda, c);
  EXPECT_EQ(nb.model.selected_cuerda, c);
  EXPECT_FALSE(nb.model.resonancia.has_value());

  nb.send(msg::Untie{a});
  EXPECT_EQ(nb.model.status, "nudo suelto de nuevo");
  // Cleared by hand, since the text of the first untie would otherwise hide whether the second one
  // wrote anything.
  nb.model.status.reset();
  nb.send(msg::Untie{a});  // already loose
  EXPECT_FALSE(nb.model.status.has_value());

  // The note starts unmarked, so three steps go once round and end where they began.
  const EstadoNudo marks[] = {EstadoNudo::Pendiente, EstadoNudo::Hecho, EstadoNudo::Ninguno};
  for (const auto mark : marks) {
    nb.send(msg::CycleMark{a});
    EXPECT_EQ(nb.model.store.get(a)->estado, mark);
  }
  // No result is checked for an unknown note; the step only has to return.
  nb.send(msg::CycleMark{99});
}

TEST(Resonate, OpensThePanelOrSaysNothingResonates) {
  Notebook nb;
  const auto a = nb.note("a");
  const auto b = nb.note("b");
  // Both notes get the same vector under the current embedder's label, so each is the other's
  // closest match.
  nb.model.field.insert_etiquetado(a, std::vector<float>(16, 1.0f), nb.model.embedder.label());
  nb.model.field.insert_etiquetado(b, std::vector<float>(16, 1.0f), nb.model.embedder.label());
  const auto c = nb.note("c");  // no vector yet

  // Set on another note beforehand, to show that a search without results leaves an open panel as
  // it was.
  nb.model.resonancia = Resonancia{{}, b, true};
  nb.send(msg::Resonate{c});
  EXPECT_EQ(nb.model.status, "no resuena con nada todavía");
  EXPECT_EQ(nb.model.resonancia, (Resonancia{{}, b, true}));

  nb.send(msg::Resonate{a});
  ASSERT_TRUE(nb.model.resonancia.has_value());
  EXPECT_EQ(nb.model.resonancia->nota, a);
  EXPECT_FALSE(nb.model.resonancia->buscando);
  // One echo only: the note asked about is not its own echo, and the one without a vector cannot
  // appear.
  ASSERT_EQ(nb.model.resonancia->ecos.size(), 1u);
  EXPECT_EQ(nb.model.resonancia->ecos[0].first, b);

  nb.send(msg::CloseResonance{});
  EXPECT_FALSE(nb.model.resonancia.has_value());
}

TEST(Rename, ConfirmTrimsCancelAndEmptyKeepTheName) {
  Notebook nb;
  const auto c = nb.cord("viejo");
  nb.send(msg::OpenRename{99});
  EXPECT_FALSE(nb.model.renaming.has_value());

  nb.send(msg::OpenRename{c});
  EXPECT_EQ(nb.model.renaming, c);
  EXPECT_EQ(nb.model.focus, FocusField::Rename);
  EXPECT_EQ(nb.model.rename_input.text(), "viejo");
  // The surrounding blanks are dropped on confirming, so "  nuevo " is stored as "nuevo".
  nb.model.rename_input.set_text("  nuevo ");
  nb.send(msg::ConfirmRename{});
  EXPECT_EQ(nb.model.store.cuerda(c)->nombre, "nuevo");
  EXPECT_FALSE(nb.model.renaming.has_value());
  EXPECT_EQ(nb.model.rename_input.text(), "");
  EXPECT_EQ(nb.model.focus, FocusField::None);

  for (const Msg& close : {Msg{msg::ConfirmRename{}}, Msg{msg::CancelRename{}}}) {
    nb.send(msg::OpenRename{c});
    // Index 10 is the place of ConfirmRename among the alternatives of Msg. Confirming gets a
    // blank text and cancelling a real one, and neither may change the name. If the alternatives
    // are reordered, this number has to follow, or confirming would store "otro".
    nb.model.rename_input.set_text(close.index() == 10 ? "   " : "otro");
    nb.send(close);
    EXPECT_EQ(nb.model.store.cuerda(c)->nombre, "nuevo");
    EXPECT_FALSE(nb.model.renaming.has_value());
    EXPECT_EQ(nb.model.rename_input.text(), "");
    EXPECT_EQ(nb.model.focus, FocusField::None);
  }
}

TEST(Unbind, TheNotesStayLooseAndTheSelectionGoes) {
  Notebook nb;
  const auto a = nb.note("a");
  const auto c = nb.cord("hilo");
  // Tied and selected directly in the model, so no earlier message leaves a status behind.
  nb.model.store.anudar(a, c);
  nb.model.selected_cuerda = c;
  nb.send(msg::UnbindCuerda{c});
  EXPECT_TRUE(nb.model.store.cuerdas().empty());
  EXPECT_FALSE(nb.model.store.get(a)->cuerda.has_value());
  EXPECT_FALSE(nb.model.selected_cuerda.has_value());
  EXPECT_EQ(nb.model.status, "cuerda desatada — sus nudos quedaron sueltos");
  nb.model.status.reset();
  // The cord is gone by now, and unbinding it again says nothing.
  nb.send(msg::UnbindCuerda{c});
  EXPECT_FALSE(nb.model.status.has_value());
}

// Weaving through the environment's mock client, its heartbeat files kept in a private folder.
struct Weaving : Notebook {
  // Must come before scope, which reads its path. Members are destroyed in reverse, so the fake
  // environment is lifted before the folder goes.
  drumon_test::RuntimeDir runtime;
  env::ScopedEnv scope{
      env::FakeEnv{{"DRAVO_LLM_BACKEND", "mock"}, {"XDG_RUNTIME_DIR", runtime.path().string()}}};
  std::uint64_t c = cord("lluvia");

  void tie(std::uint64_t id) { model.store.anudar(id, c); }
  // Starts a weave and waits for its result in the sink, without applying it: the caller sends the
  // result to the model itself. It picks the first result the sink ever received, so it suits one
  // weave per test. On a timeout the check fails and an empty result lets the test run on.
  msg::WeaveResult weave() {
    send(msg::WeaveCuerda{c});
    auto result = sink.first_of<msg::WeaveResult>();
    EXPECT_TRUE(result.has_value());
    return result.value_or(msg::WeaveResult{});
  }
};

TEST(Weave, AWovenNoteIsTiedSelectedAndLaterRewritten) {
  Weaving w;
  w.tie(w.note("uno", "", T));
  w.tie(w.note("dos", "", T + 1));
  const auto result = w.weave();
  // Still marked as weaving, because the result has reached the sink but not yet the model.
  EXPECT_EQ(w.model.weaving, w.c);
  EXPECT_EQ(w.model.status, "tejiendo «lluvia»…");
  ASSERT_TRUE(result.texto.has_value());
  // The mock answers with "mock:: " and the prompt it was given, so this also checks what was
  // sent.
  EXPECT_EQ(
      *result.texto,
      "mock:: Cuerda: «lluvia»\n\nNudos, en orden de captura:\n- [2023-11-14] uno\n- [2023-11-14] dos\n");
  w.send(result);

  EXPECT_FALSE(w.model.weaving.has_value());
  const auto woven = w.model.store.cuerda(w.c)->tejido;
  ASSERT_TRUE(woven.has_value());
  const auto* note = w.model.store.get(*woven);
  EXPECT_EQ(note->title, "tejido · lluvia");
  EXPECT_EQ(note->body, *result.texto);
  EXPECT_EQ(note->tags, std::vector<std::string>{"tejido"});
  EXPECT_EQ(note->cuerda, w.c);
  EXPECT_EQ(w.model.order.back(), *woven);
  EXPECT_EQ(w.model.selected, *woven);
  EXPECT_TRUE(w.model.pending.contains(*woven));
  EXPECT_EQ(w.model.status, "tejida «lluvia» — el encuadre es un nudo editable");

  const auto notes = w.model.store.notes().size();
  // A second result for the same cord rewrites the body of its woven note, so the number of notes
  // stays the same.
  w.send(msg::WeaveResult{w.c, "otro encuadre"});
  EXPECT_EQ(w.model.store.notes().size(), notes);
  EXPECT_EQ(w.model.store.get(*woven)->body, "otro encuadre");
}

TEST(Weave, TwoNotesOfMaterialAndOneWeaveAtATime) {
  Weaving w;
  w.tie(w.note("uno", "", T));
  w.model.weaving.reset();
  // A result is applied even though no weave is marked as running, which sets up the woven note
  // without a client.
  w.send(msg::WeaveResult{w.c, "encuadre"});  // the cord now has a woven note and one of material
  w.model.status.reset();
  // Two notes are tied to the cord by now, but the woven one does not count as material, which
  // leaves one and the weave is refused.
  w.send(msg::WeaveCuerda{w.c});
  EXPECT_EQ(w.model.status, "una cuerda se teje con al menos dos nudos de materia");
  EXPECT_FALSE(w.model.weaving.has_value());

  w.tie(w.note("dos", "", T));
  // The id need not belong to a cord: a value of any kind here means busy, and the request is
  // dropped without a word.
  w.model.weaving = 42;  // another weave runs
  w.model.status.reset();
  w.send(msg::WeaveCuerda{w.c});
  EXPECT_EQ(w.model.weaving, 42u);
  EXPECT_FALSE(w.model.status.has_value());
  w.model.weaving.reset();
  w.send(msg::WeaveCuerda{99});
  EXPECT_FALSE(w.model.weaving.has_value());
}

TEST(Weave, ErrorsAreShownAndLateTextsForGoneCordsDropped) {
  Notebook nb;
  const auto c = nb.cord("hilo");
  nb.model.weaving = c;
  // A failure ends the weave and its text becomes the status unchanged; no note is created.
  nb.send(msg::WeaveResult{c, std::unexpected(std::string("falló el tejido: error de red: caída"))});
  EXPECT_FALSE(nb.model.weaving.has_value());
  EXPECT_EQ(nb.model.status, "falló el tejido: error de red: caída");
  EXPECT_TRUE(nb.model.store.notes().empty());

  nb.model.status.reset();
  // The cord may have been unbound while the model was answering, so a text without a cord is
  // dropped.
  nb.send(msg::WeaveResult{99, "texto"});
  EXPECT_TRUE(nb.model.store.notes().empty());
  EXPECT_FALSE(nb.model.status.has_value());
}

TEST(Weave, TheEditorsUnsavedTextIsKeptBeforeTheWovenNoteOpens) {
  Notebook nb;
  const auto a = nb.note("a");
  const auto c = nb.cord("hilo");
  estado::select(nb.model, a);
  // The new title lives only in the input, which opening the woven note refills; it has to be
  // committed first.
  nb.model.title_input.set_text("a, corregida");  // typed, not committed yet
  nb.send(msg::WeaveResult{c, "encuadre"});
  EXPECT_EQ(nb.model.store.get(a)->title, "a, corregida");
  EXPECT_NE(nb.model.selected, a);
}

TEST(Canvas, ClicksSelectCordsAndKnots) {
  Notebook nb;
  const auto c = nb.cord("hilo");
  const auto a = nb.note("a");
  const auto b = nb.note("b");
  nb.model.store.anudar(a, c);
  nb.model.store.anudar(b, c);
  estado::select(nb.model, a);
  nb.model.title_input.set_text("a2");

  // The message carries the point and then the canvas size, which the model keeps. A second click
  // on the same header takes the selection away again.
  nb.send(msg::CanvasClick{90, 40, 800, 500});  // the header band
  EXPECT_EQ(nb.model.selected_cuerda, c);
  EXPECT_EQ(nb.model.canvas_size.width, 800.0f);
  EXPECT_EQ(nb.model.canvas_size.height, 500.0f);
  nb.send(msg::CanvasClick{90, 40, 800, 500});
  EXPECT_FALSE(nb.model.selected_cuerda.has_value());

  // Five off on each axis still hits the knot. The cord was deselected just above, so the click on
  // the knot is what selects it again.
  nb.send(msg::CanvasClick{90 + 5, 124 + 5, 800, 500});  // the second knot
  EXPECT_EQ(nb.model.selected, b);
  EXPECT_EQ(nb.model.selected_cuerda, c);
  EXPECT_EQ(nb.model.store.get(a)->title, "a2");  // committed before switching

  nb.send(msg::CanvasClick{400, 300, 800, 500});  // nothing there
  EXPECT_EQ(nb.model.selected, b);
  EXPECT_EQ(nb.model.selected_cuerda, c);
}

TEST(Canvas, ScrollStaysWithinTheColumns) {
  struct Case {
    int cords;
    float width;
    float delta;
    float expected;
  };
  // Ten cords reach 990 beyond a view 1000 wide: a scroll of 5000 stops at 990, 300 passes
  // unchanged and -50 stops at 0. Two cords fit within the view, so they do not scroll at all.
  const Case cases[] = {
      {10, 1000, 5000, 990}, {10, 1000, -50, 0}, {10, 1000, 300, 300}, {2, 1000, 100, 0}, {0, 1280, 10, 0},
  };
  for (const auto& c : cases) {
    Notebook nb;
    for (int i = 0; i < c.cords; ++i) nb.cord("c");
    nb.model.canvas_size.width = c.width;
    nb.send(msg::CanvasScroll{c.delta});
    EXPECT_EQ(nb.model.canvas_scroll, c.expected) << c.cords << " " << c.delta;
    // Every comparison with NaN is false, so a plain clamp could let it through, and adding later
    // movements to it would never give a number again. Such a scroll is ignored.
    nb.send(msg::CanvasScroll{std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(nb.model.canvas_scroll, c.expected);
  }
}

}  // namespace
