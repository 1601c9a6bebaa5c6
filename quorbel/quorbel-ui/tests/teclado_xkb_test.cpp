// Keys through the keyboard layout: a real xkbcommon keymap compiled from the
// system's layout data (German, with AltGr and dead keys), X keycodes (evdev + 8).

#include "teclado_xkb.hpp"

#include <gtest/gtest.h>

#include "quorbel_ui/runtime.hpp"

namespace {

using quorbel_ui::eventloop::TecladoXkb;
using T = quorbel_ui::eventloop::TeclaVentana;
using quorbel_entrada::NamedKeyCode;

// Bits of the X modifier state passed with each key. MOD5 is the one AltGr sets: with it keycode
// 24, plain q, gives "@" in the German layout.
constexpr std::uint32_t SHIFT = 1, LOCK = 2, CTRL = 4, MOD5 = 0x80;

class Xkb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without layout data the factory yields nothing and the test is skipped here, before its body
    // runs, so the bodies may use teclado_ unchecked.
    auto t = TecladoXkb::de_nombres("de", "", "", "en_US.UTF-8");
    if (!t) GTEST_SKIP() << "sin datos de distribuciones de teclado (xkb-data)";
    teclado_.emplace(std::move(*t));
  }
  TecladoXkb::Traduccion pulsar(std::uint32_t keycode, std::uint32_t estado = 0) {
    return teclado_->traducir(keycode, estado, true);
  }
  // Built anew for each test, so a dead key left pending in one cannot change the text of another.
  std::optional<TecladoXkb> teclado_;
};

TEST_F(Xkb, CharacterKeysAreShiftedAndCarryTheirText) {
  struct Caso {
    std::uint32_t keycode, estado;
    std::string logica;
  };
  // Keycodes are evdev + 8: 38 is A (30 + 8) and 54 is C (46 + 8). Caps Lock alone gives the
  // capital, and Control leaves the case to Shift.
  for (const Caso& c :
       {Caso{38, 0, "a"}, Caso{38, SHIFT, "A"}, Caso{38, LOCK, "A"}, Caso{54, SHIFT | CTRL, "C"},
        Caso{54, CTRL, "c"}, Caso{24, MOD5, "@"}, Caso{47, 0, "ö"}}) {
    const auto t = pulsar(c.keycode, c.estado);
    EXPECT_EQ(t.logica, (decltype(t.logica){T::Caracter{c.logica}})) << c.keycode << " " << c.estado;
    EXPECT_EQ(t.texto, c.logica);  // Control does not turn the text into a control character
  }
  const auto soltada = teclado_->traducir(38, SHIFT, false);
  EXPECT_EQ(soltada.logica, (decltype(soltada.logica){T::Caracter{"A"}}));
  EXPECT_EQ(soltada.texto, std::nullopt);  // releases carry no text
}

TEST_F(Xkb, AltGraphF13AndTheLogoKeyAreNamedKeysOutsideTheTable) {
  struct Caso {
    std::uint32_t keycode;
    std::string nombre;
    NamedKeyCode codigo;
    std::optional<std::string> texto;
  };
  for (const Caso& c :
       {Caso{108, "AltGraph", NamedKeyCode::Other, std::nullopt},
        Caso{191, "F13", NamedKeyCode::Other, std::nullopt},
        Caso{133, "Super", NamedKeyCode::Other, std::nullopt}, Caso{36, "Enter", NamedKeyCode::Enter, "\r"},
        Caso{65, "Space", NamedKeyCode::Space, " "}, Caso{22, "Backspace", NamedKeyCode::Backspace, "\b"},
        Caso{111, "ArrowUp", NamedKeyCode::ArrowUp, std::nullopt},
        Caso{67, "F1", NamedKeyCode::F1, std::nullopt}}) {
    // Only the logical key is filled in; the other fields keep their defaults for the conversion
    // below.
    T t;
    const auto tr = pulsar(c.keycode);
    t.logica = tr.logica;
    EXPECT_EQ(tr.logica, (decltype(tr.logica){T::Nombrada{c.nombre}})) << c.keycode;
    EXPECT_EQ(tr.texto, c.texto) << c.keycode;
    // AltGraph, F13 and Super keep their own names in the translation but all become Other here.
    EXPECT_EQ(quorbel_ui::tecla_de_ventana(t), quorbel_entrada::Key(quorbel_entrada::Named{c.codigo}));
  }
}

TEST_F(Xkb, ADeadKeyHasNoTextAndComposesWithTheNextKey) {
  const auto muerta = pulsar(49);  // ^ on a German keyboard
  EXPECT_EQ(muerta.logica, (decltype(muerta.logica){T::Muerta{U'^'}}));
  EXPECT_EQ(muerta.texto, std::nullopt);
  T t;
  t.logica = muerta.logica;
  EXPECT_EQ(quorbel_ui::tecla_de_ventana(t),
            quorbel_entrada::Key(quorbel_entrada::Named{NamedKeyCode::Other}));
  // Its release changes nothing of the sequence.
  teclado_->traducir(49, 0, false);
  // The logical key stays the plain "e"; only the text takes the accent. The pending ^ is used up
  // by this press, so the second press gives "e" again.
  const auto e = pulsar(26);
  EXPECT_EQ(e.logica, (decltype(e.logica){T::Caracter{"e"}}));
  EXPECT_EQ(e.texto, "ê");
  EXPECT_EQ(pulsar(26).texto, "e");  // the sequence is over
}

}  // namespace
