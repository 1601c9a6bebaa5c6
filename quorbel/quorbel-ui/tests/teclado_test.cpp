// The main window's keys: Tab traversal, copying selected text, repeat arming and
// release, the probe line, and what reaches `on_key`.

#include <gtest/gtest.h>

#include "entrada_fixture.hpp"
#include "quorbel_clipboard/system_clipboard.hpp"
#include "quorbel_text/layout.hpp"
#include "quorbel_ui/eventloop/helpers_entrada.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorbel_prueba;
namespace we = quorbel_ui::eventloop::window_event;
namespace helpers = quorbel_ui::eventloop::helpers;
using quorbel_entrada::Character;
using quorbel_entrada::Key;
using quorbel_entrada::Modifiers;
using quorbel_entrada::Named;
using quorbel_entrada::NamedKeyCode;
using T = quorbel_ui::eventloop::TeclaVentana;

using Teclado = Entrada;

constexpr std::uint32_t TAB = 43, C = 6, A = 4, B = 5, ARRIBA = 82;
const Modifiers CTRL{false, true, false, false};
const Modifiers SHIFT{true, false, false, false};

void tab(Entrada& e, bool pulsada) {
  e.tecla(T::Nombrada{"Tab"}, pulsada, TAB, pulsada ? std::optional<std::string>("\t") : std::nullopt);
}

TEST_F(Teclado, TabMovesTheFocusInTreeOrderAndWraps) {
  guion_.view = [] {
    return raiz(caja(0, 0, 10, 10).focusable(1), caja(20, 0, 10, 10).focusable(2),
                caja(40, 0, 10, 10).focusable(3));
  };
  iniciar();
  struct Paso {
    Modifiers mods;
    std::optional<std::uint64_t> desde;
    std::uint64_t hasta;
  };
  for (const Paso p : {Paso{{}, 2, 3}, Paso{SHIFT, 2, 1}, Paso{{}, std::nullopt, 1},
                       Paso{SHIFT, std::nullopt, 3}, Paso{{}, 3, 1}}) {
    modificadores(p.mods);
    estado().focus = p.desde;
    tab(*this, true);
    EXPECT_EQ(estado().focus, p.hasta);
    pasada();
  }
  EXPECT_TRUE(guion_.teclas.empty());  // the presses were consumed
  tab(*this, false);
  ASSERT_EQ(guion_.teclas.size(), 1u);
  EXPECT_TRUE(guion_.teclas[0].released);
  EXPECT_EQ(guion_.teclas[0].key, Key(Named{NamedKeyCode::Tab}));
}

// With no focusable node Tab is the application's key; a Tab typed within a frame
// of a change, the render cache dropped, still moves the focus (the cache is
// rebuilt first) rather than reach the application as a key.
TEST_F(Teclado, TabWithoutFocusableNodesReachesOnKeyAndADroppedCacheIsRebuiltFirst) {
  guion_.view = [] { return raiz(caja(0, 0, 10, 10)); };
  iniciar();
  tab(*this, true);
  ASSERT_EQ(guion_.teclas.size(), 1u);
  EXPECT_EQ(guion_.teclas[0].key, Key(Named{NamedKeyCode::Tab}));
  EXPECT_EQ(estado().focus, std::nullopt);
  guion_.view = [] { return raiz(caja(0, 0, 10, 10).focusable(1)); };
  quorbel_ui::invalidar_render(estado().frame);
  ASSERT_FALSE(hay_cache());
  tab(*this, true);
  EXPECT_EQ(guion_.teclas.size(), 1u);
  EXPECT_EQ(estado().focus, 1u);
}

// An application that keeps its own focus says where in its view (`focused`) and
// hears where Tab took it (`on_focus`); the runtime moves on from the held node,
// not from wherever its own focus was left.
TEST_F(Teclado, TabMovesOnFromTheHeldFocusAndTellsTheApplicationWhereItWent) {
  guion_.view = [] {
    return raiz(caja(0, 0, 10, 10).focusable(1).on_focus(Msg{"en 1"}),
                caja(20, 0, 10, 10).focusable(2).on_focus(Msg{"en 2"}).focused(true),
                caja(40, 0, 10, 10).focusable(3).on_focus(Msg{"en 3"}), caja(60, 0, 10, 10).focusable(4));
  };
  iniciar();
  struct Paso {
    Modifiers mods;
    std::uint64_t hasta;
    Lineas mensajes;
  };
  for (const Paso& p : {Paso{{}, 3, {"en 3"}}, Paso{SHIFT, 1, {"en 1"}}}) {
    guion_.mensajes.clear();
    estado().focus = 4;  // left elsewhere by a press, say
    modificadores(p.mods);
    tab(*this, true);
    EXPECT_EQ(estado().focus, p.hasta);
    EXPECT_EQ(guion_.mensajes, p.mensajes);
    pasada();
  }
  // Nothing held: from the runtime's own focus; a node without a message tells nothing.
  guion_.view = [] {
    return raiz(caja(0, 0, 10, 10).focusable(1), caja(20, 0, 10, 10).focusable(2).on_focus(Msg{"en 2"}));
  };
  quorbel_ui::invalidar_render(estado().frame);
  ev(quorbel_ui::eventloop::window_event::RedrawRequested{});
  pasada();
  ASSERT_TRUE(hay_cache());
  guion_.mensajes.clear();
  modificadores({});
  estado().focus = 2;
  tab(*this, true);
  EXPECT_EQ(estado().focus, 1u);
  EXPECT_TRUE(guion_.mensajes.empty());
  EXPECT_TRUE(guion_.teclas.empty());
}

// Enter and Space press the button the application holds focused, as assistive
// technology would; every other case leaves the key to `on_key`.
TEST_F(Teclado, EnterOrSpacePressTheHeldButtonOnly) {
  const auto boton = [](bool held) {
    return caja(0, 0, 40, 20)
        .role(quorbel_compositor::Role::Button)
        .focusable(7)
        .focused(held)
        .children(V().text("botar", 11, {1, 1, 1, 1}).on_click(Msg{"pulsado"}));
  };
  constexpr std::uint32_t ENTER = 40, SPACE = 44;
  struct Caso {
    const char* que;
    std::function<V()> view;
    std::function<std::optional<V>()> overlay;
    Modifiers mods;
    bool repeticion;
    std::string tecla;
    bool pulsa;
  };
  const Caso casos[] = {
      {"enter", [&] { return raiz(boton(true)); }, nullptr, {}, false, "Enter", true},
      {"space", [&] { return raiz(boton(true)); }, nullptr, {}, false, "Space", true},
      {"held by the runtime only", [&] { return raiz(boton(false)); }, nullptr, {}, false, "Enter", false},
      {"ctrl+enter", [&] { return raiz(boton(true)); }, nullptr, CTRL, false, "Enter", false},
      {"a repeat", [&] { return raiz(boton(true)); }, nullptr, {}, true, "Enter", false},
      {"a menu open", [&] { return raiz(boton(true)); }, [] { return std::optional<V>(raiz(caja(200, 0, 10, 10))); },
       {}, false, "Enter", false},
      {"a held field",
       [] { return raiz(caja(0, 0, 40, 20).focusable(7).focused(true).on_click(Msg{"pulsado"})); }, nullptr, {},
       false, "Enter", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    TearDown();
    guion_ = Guion{};
    SetUp();
    guion_.view = c.view;
    guion_.overlay = c.overlay;
    iniciar();
    estado().focus = 7;
    modificadores(c.mods);
    quorbel_ui::eventloop::TeclaVentana t;
    t.logica = T::Nombrada{c.tecla};
    t.fisica = c.tecla == "Enter" ? ENTER : SPACE;
    t.presionada = true;
    t.repeticion = c.repeticion;
    if (c.tecla == "Space") t.texto = " ";
    ev(quorbel_ui::eventloop::window_event::Keyboard{t});
    pasada();
    EXPECT_EQ(guion_.mensajes, c.pulsa ? Lineas{"pulsado"} : Lineas{});
    EXPECT_EQ(guion_.teclas.size(), c.pulsa ? 0u : 1u);
  }
  // Pressed within a frame of a change, the render cache dropped: still the button's.
  TearDown();
  guion_ = Guion{};
  SetUp();
  guion_.view = [&] { return raiz(boton(true)); };
  iniciar();
  quorbel_ui::invalidar_render(estado().frame);
  ASSERT_FALSE(hay_cache());
  quorbel_ui::eventloop::TeclaVentana t;
  t.logica = T::Nombrada{"Enter"};
  t.fisica = ENTER;
  t.presionada = true;
  ev(quorbel_ui::eventloop::window_event::Keyboard{t});
  pasada();
  EXPECT_EQ(guion_.mensajes, Lineas{"pulsado"});
  EXPECT_TRUE(guion_.teclas.empty());
}

class Copia : public Entrada {
 protected:
  // "hola mundo" selectable at (10, 10), selected from its start to its end.
  void seleccionar_todo() {
    guion_.view = [] {
      return raiz(caja(10, 10, 300, 40).text("hola mundo", 16, {1, 1, 1, 1}).selectable(5));
    };
    iniciar();
    mover(10, 20);
    pulsar();
    pasada();  // the frame after the press, as the loop runs it
    mover(300, 20);
    soltar();
    ASSERT_TRUE(estado().text_selection);
    EXPECT_FALSE(estado().text_selection->selecting);
    pasada();
  }
  std::optional<std::string> portapapeles() { return quorbel_clipboard::SystemClipboard().get(); }
  void SetUp() override {
    Entrada::SetUp();
    quorbel_clipboard::SystemClipboard().set("antes");
  }
};

TEST_F(Copia, ControlCCopiesTheSelectionAndOnlyItsReleaseReachesOnKey) {
  struct Caso {
    Modifiers mods;
    std::string caracter;
    bool copia;
  };
  for (const Caso& c : {Caso{CTRL, "c", true}, Caso{{true, true, false, false}, "C", true},
                        Caso{{false, false, false, true}, "c", true}, Caso{CTRL, "cx", true},
                        Caso{{false, false, true, false}, "c", false}, Caso{CTRL, "x", false}}) {
    SCOPED_TRACE(c.caracter);
    TearDown();
    guion_ = Guion{};
    SetUp();
    seleccionar_todo();
    modificadores(c.mods);
    tecla(T::Caracter{c.caracter}, true, C, c.caracter);
    tecla(T::Caracter{c.caracter}, false, C);
    EXPECT_EQ(portapapeles(), c.copia ? "hola mundo" : "antes");
    ASSERT_EQ(guion_.teclas.size(), c.copia ? 1u : 2u);
    EXPECT_TRUE(guion_.teclas.back().released);
  }
}

// Events that arrive together, while a frame renders, are handled before the next
// frame: the drag's moves and the copy then find the render cache dropped by the
// extension before them, and neither is lost.
TEST_F(Copia, ADragAndACopyBeforeTheNextFrameStillSelectAndCopyEverything) {
  guion_.view = [] { return raiz(caja(10, 10, 300, 40).text("hola mundo", 16, {1, 1, 1, 1}).selectable(5)); };
  iniciar();
  mover(10, 20);
  pulsar();
  mover(60, 20);
  mover(300, 20);
  soltar();
  modificadores(CTRL);
  tecla(T::Caracter{"c"}, true, C, "c");
  EXPECT_EQ(portapapeles(), "hola mundo");
  EXPECT_TRUE(guion_.teclas.empty());
}

// Quick moves of a drag build no trees: the next frame extends the selection once,
// to where the pointer is by then.
TEST_F(Copia, ADragExtendsTheSelectionAtTheNextFrameWithoutRebuildingTreesPerMove) {
  guion_.view = [] { return raiz(caja(10, 10, 300, 40).text("hola mundo", 16, {1, 1, 1, 1}).selectable(5)); };
  iniciar();
  mover(10, 20);
  pulsar();
  pasada();
  const int views = guion_.views;
  for (int x = 20; x <= 300; x += 14) mover(x, 20);
  EXPECT_EQ(guion_.views, views);
  pasada();
  EXPECT_EQ(guion_.views, views + 1);
  ASSERT_TRUE(estado().text_selection);
  EXPECT_EQ(estado().text_selection->selection.text_range(), (quorbel_text::ByteRange{0, 10}));
  // Nothing left pending: a redraw without a message is the retained one again.
  pasada();
  EXPECT_EQ(guion_.views, views + 1);
}

TEST_F(Copia, NothingIsCopiedFromACollapsedSelectionOrAVanishedNode) {
  seleccionar_todo();
  modificadores(CTRL);
  // A press elsewhere on the text leaves a collapsed selection.
  mover(20, 20);
  pulsar();
  soltar();
  tecla(T::Caracter{"c"}, true, C, "c");
  EXPECT_EQ(portapapeles(), "antes");

  mover(10, 20);
  pulsar();
  pasada();
  mover(300, 20);
  soltar();
  guion_.view = [] { return raiz(caja(10, 10, 300, 40).text("hola mundo", 16, {1, 1, 1, 1})); };
  quorbel_ui::invalidar_render(estado().frame);
  pasada();
  ASSERT_TRUE(estado().text_selection);  // kept, though its node is gone
  tecla(T::Caracter{"c"}, true, C, "c");
  EXPECT_EQ(portapapeles(), "antes");
  EXPECT_EQ(guion_.teclas.size(), 2u);
}

TEST_F(Copia, AnOverlayNodeWithTheSameKeyIsCopiedFrom) {
  guion_.view = [] {
    return raiz(caja(10, 10, 300, 40).text("del principal", 16, {1, 1, 1, 1}).selectable(5));
  };
  guion_.overlay = [] {
    return std::optional<V>(raiz(caja(10, 10, 300, 40).text("del overlay", 16, {1, 1, 1, 1}).selectable(5)));
  };
  iniciar();
  mover(10, 20);
  pulsar();
  pasada();
  mover(300, 20);
  soltar();
  pasada();
  ASSERT_TRUE(estado().text_selection);
  modificadores(CTRL);
  tecla(T::Caracter{"c"}, true, C, "c");
  EXPECT_EQ(portapapeles(), "del overlay");
}

TEST_F(Teclado, RepeatArmingAndReleaseByThePhysicalKey) {
  iniciar();
  modificadores(CTRL);
  tecla(T::Nombrada{"ArrowUp"}, true, ARRIBA);
  EXPECT_TRUE(estado().key_repeat);  // Control+ArrowUp arms
  tecla(T::Caracter{"a"}, true, A, "a");
  EXPECT_FALSE(estado().key_repeat);  // Control+A does not, and removes it
  modificadores({});

  tecla(T::Caracter{"a"}, true, A, "a");
  tecla(T::Caracter{"b"}, true, B, "b");
  tecla(T::Caracter{"a"}, false, A);
  ASSERT_TRUE(estado().key_repeat);
  EXPECT_EQ(estado().key_repeat->held.fisica, B);
  tecla(T::Caracter{"b"}, false, B);
  EXPECT_FALSE(estado().key_repeat);

  // Shift let go before the key: the release names another character but is the
  // same key, and the repeat ends.
  modificadores(SHIFT);
  tecla(T::Caracter{"A"}, true, A, "A");
  modificadores({});
  tecla(T::Caracter{"a"}, false, A);
  EXPECT_FALSE(estado().key_repeat);

  // Losing the focus ends a repeat whose release will go to another window.
  tecla(T::Nombrada{"Backspace"}, true, 42, "\b");
  ASSERT_TRUE(estado().key_repeat);
  ev(we::Focused{false});
  EXPECT_FALSE(estado().key_repeat);
  avanzar(2s);
  pasada();
  pasada();
  EXPECT_EQ(std::count_if(guion_.teclas.begin(), guion_.teclas.end(), [](const auto& k) { return k.repeat; }),
            0);
}

TEST_F(Teclado, KeysReachOnKeyWithTheirTextAndTheCurrentModifiers) {
  iniciar();
  const auto redibujos = gpu_->surfaces[0]->presentados;
  modificadores({true, false, true, false});
  pasada();
  EXPECT_EQ(gpu_->surfaces[0]->presentados, redibujos);  // modifiers alone: no redraw, nothing sent
  EXPECT_TRUE(guion_.teclas.empty());
  tecla(T::Muerta{U'^'}, true, 47);
  tecla(T::Nombrada{"AltGraph"}, true, 100);
  tecla(T::Nombrada{"F13"}, true, 191, "x");
  tecla(T::NoIdentificada{300}, true, 0);
  ASSERT_EQ(guion_.teclas.size(), 4u);
  for (const auto& k : guion_.teclas) {
    EXPECT_EQ(k.key, Key(Named{NamedKeyCode::Other}));
    EXPECT_EQ(k.modifiers, (Modifiers{true, false, true, false}));
  }
  EXPECT_EQ(guion_.teclas[2].text, "x");
}

TEST(KeyIsChar, FirstCharacterWithAsciiCapitalsFolded) {
  struct Caso {
    Key key;
    char32_t c;
    bool si;
  };
  for (const Caso& c : {Caso{Character{"c"}, U'c', true}, Caso{Character{"C"}, U'c', true},
                        Caso{Character{"cosa"}, U'c', true}, Caso{Character{""}, U'c', false},
                        Caso{Character{"ç"}, U'c', false}, Caso{Named{NamedKeyCode::Other}, U'c', false},
                        Caso{Character{"É"}, U'é', false}}) {
    EXPECT_EQ(helpers::key_is_char(c.key, c.c), c.si);
  }
}

TEST(SondaTeclas, TheProbeLineNeverShowsTypedText) {
  T t;
  t.logica = T::Caracter{"s3cr3t"};
  t.texto = "s3cr3t";
  const auto epoca = std::chrono::system_clock::time_point{std::chrono::milliseconds(1700000000123)};
  EXPECT_EQ(
      helpers::linea_sonda(t, CTRL, epoca),
      "quorbel-key: t=1700000000123 state=Pressed repeat=false logical=Character(<oculto: 6 car.>) "
      "text=Some(<oculto: 6 car.>) text_all_mods=None mods=Some(Modifiers { shift: false, ctrl: true, alt: "
      "false, meta: false })");
  T r;
  r.logica = T::Nombrada{"ArrowUp"};
  r.presionada = false;
  r.repeticion = true;
  EXPECT_EQ(helpers::linea_sonda(r, {}, std::chrono::system_clock::time_point{} - std::chrono::seconds(5)),
            "quorbel-key: t=0 state=Released repeat=true logical=Named(ArrowUp) text=None text_all_mods=None "
            "mods=Some(Modifiers { shift: false, ctrl: false, alt: false, meta: false })");
  T d;
  d.logica = T::Muerta{U'´'};
  EXPECT_NE(helpers::linea_sonda(d, {}, epoca).find("logical=Dead(Some(<oculto: 1 car.>))"),
            std::string::npos);
}

TEST(TextoSeleccionado, OnlyARangeThatFitsTheTextOnCharacterBoundaries) {
  using quorbel_text::Cursor;
  using quorbel_text::Selection;
  const std::string texto = "añil";  // a, ñ (2 bytes), i, l
  struct Caso {
    std::size_t a, b;
    std::optional<std::string> esperado;
  };
  for (const Caso& c : {Caso{0, 3, "añ"}, Caso{3, 0, "añ"}, Caso{0, 2, std::nullopt},
                        Caso{3, 9, std::nullopt}, Caso{5, 5, ""}}) {
    const auto r = helpers::texto_seleccionado(texto, Selection(Cursor{c.a}, Cursor{c.b}));
    EXPECT_EQ(r ? std::optional<std::string>(*r) : std::nullopt, c.esperado) << c.a << "-" << c.b;
  }
}

}  // namespace
