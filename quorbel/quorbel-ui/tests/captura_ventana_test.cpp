// Input end to end in a real X server (Xvfb, no window manager): xdotool types into
// the example's window, clicks its button and selects a row's text; the example
// prints every message it handles, and xclip reads what Control+C put on the clipboard.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "layout_ejemplo.hpp"
#include "outside_tool/sanitizer.hpp"
#include "proceso_hijo.hpp"
#include "ventana_ejemplo.hpp"

namespace {

using namespace std::chrono_literals;
using quorbel_prueba::salida;

// Where the example's first frame puts the node that `elige` picks.
std::optional<quorbel_layout::Rect> rect_de(bool (*elige)(const quorbel_compositor::MountedNode&)) {
  const auto e = quorbel_prueba::ejemplo_montado();
  if (!e) return std::nullopt;
  for (const auto& n : e->mounted.nodes) {
    if (elige(n)) return e->layout.get(n.layout_id);
  }
  return std::nullopt;
}

std::string entero(float v) {
  return std::to_string(static_cast<int>(std::lround(v)));
}

class CapturaTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quorbel_prueba::real("DISPLAY")) GTEST_SKIP() << "sin display";
    // Its messages are printed on standard output, read here with its standard error.
    demo_ = std::make_unique<quorbel_prueba::Hijo>(
        std::vector<std::string>{QUORBEL_EJEMPLO},
        quorbel_prueba::entorno_hijo(true, {"QUORBEL_TIMING=1"}, config_.path()),
        quorbel_prueba::Salida::Capturada);
    ASSERT_TRUE(demo_->vivo());
    ASSERT_TRUE(demo_->espera_texto("primer-present", 60s)) << demo_->err();
    ventana_ = quorbel_prueba::ventana_de(*demo_);
    ASSERT_FALSE(ventana_.empty());
    // No window manager gives it the focus: the test does.
    ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", ventana_}));
  }
  void TearDown() override {
    if (!demo_) return;
    salida({"xdotool", "windowfocus", "--sync", ventana_});
    salida({"xdotool", "key", "Escape"});
    EXPECT_TRUE(demo_->espera_texto("salir", 30s)) << demo_->err();
  }
  // The pointer to (x, y) of the window.
  void mover(float x, float y) {
    ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", ventana_, entero(x), entero(y)}));
  }
  outside_tool::ScratchDir config_{TEST_BINARY_DIR};
  std::unique_ptr<quorbel_prueba::Hijo> demo_;
  std::string ventana_;
};

TEST_F(CapturaTiming, TypedTextIsCapturedWithReturn) {
  // Typed through XTEST into the focused window, as a keyboard does.
  ASSERT_TRUE(salida({"xdotool", "type", "--delay", "15", "hola mundo"}));
  ASSERT_TRUE(salida({"xdotool", "key", "Return"}));
  EXPECT_TRUE(demo_->espera_texto("capturado \"hola mundo\"\n", 30s)) << demo_->err();
}

// Capitals and letters the layout lacks come through the keyboard layout with their
// text. xdotool types the latter by mapping them onto a spare key, one the toolkit's
// windowing library has no scancode for, and maps it back after its delay: the delay
// gives the program time to read the keymap while the letter is on it (more of
// it under a sanitizer, whose program reads several times slower).
TEST_F(CapturaTiming, ShiftedAndRemappedKeysCarryTheirText) {
  const char* delay = outside_tool::UNDER_SANITIZER ? "400" : "150";
  ASSERT_TRUE(salida({"xdotool", "type", "--delay", delay, "Hola ñandú"}));
  // Longer than the first repeat's 600 ms: a key whose release went unmatched would type on.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(salida({"xdotool", "key", "Return"}));
  EXPECT_TRUE(demo_->espera_texto("capturado \"Hola ñandú\"\n", 30s)) << demo_->err();
}

// A dead key composes with the next key, on the server's German layout.
TEST_F(CapturaTiming, ADeadKeyComposesWithTheNextKey) {
  if (!salida({"setxkbmap", "-layout", "de"})) GTEST_SKIP() << "setxkbmap no pudo poner el layout alemán";
  ASSERT_TRUE(salida({"xdotool", "key", "--delay", "50", "dead_acute", "e"}));
  std::this_thread::sleep_for(1s);  // no repeat of the composed text
  ASSERT_TRUE(salida({"xdotool", "key", "Return"}));
  const bool visto = demo_->espera_texto("capturado \"é\"\n", 30s);
  salida({"setxkbmap", "-layout", "us"});
  EXPECT_TRUE(visto) << demo_->err();
}

TEST_F(CapturaTiming, AClickOnTheButtonSendsItsMessage) {
  const auto boton = rect_de([](const quorbel_compositor::MountedNode& n) { return n.on_click.has_value(); });
  ASSERT_TRUE(boton);
  mover(boton->x + boton->w / 2, boton->y + boton->h / 2);
  ASSERT_TRUE(salida({"xdotool", "click", "1"}));
  EXPECT_TRUE(demo_->espera_texto("pulsado 1\n", 30s)) << demo_->err();
}

TEST_F(CapturaTiming, ControlCCopiesSelectedTextToTheClipboard) {
  const auto fila = rect_de([](const quorbel_compositor::MountedNode& n) {
    return n.selectable == quorbel_ejemplo::Ejemplo::CLAVE_FILA;
  });
  ASSERT_TRUE(fila);
  const float y = fila->y + fila->h / 2;
  mover(fila->x + 1, y);
  ASSERT_TRUE(salida({"xdotool", "mousedown", "1"}));
  mover(fila->x + fila->w / 2, y);
  mover(fila->x + fila->w + 40, y);
  ASSERT_TRUE(salida({"xdotool", "mouseup", "1"}));
  ASSERT_TRUE(salida({"xdotool", "key", "ctrl+c"}));
  // Run through timeout, which hides a missing xclip behind its own exit code.
  ASSERT_EQ(outside_tool::missing("xclip"), std::nullopt);
  std::optional<std::string> copiado;
  for (int i = 0; i < 50 && copiado != "1. una idea suelta"; ++i) {
    std::this_thread::sleep_for(100ms);
    copiado = salida({"timeout", "10", "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  }
  if (copiado != "1. una idea suelta")
    demo_->espera_texto("\x01", 500ms);  // what it printed, for the message
  EXPECT_EQ(copiado, "1. una idea suelta") << demo_->err();
}

}  // namespace
