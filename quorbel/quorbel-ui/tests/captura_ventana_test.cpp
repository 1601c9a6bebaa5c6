// Input end to end in a real X server (Xvfb, no window manager): xdotool types into
// the example's window, clicks its button and selects a row's text; the example
// prints every message it handles, and xclip reads what Control+C put on the clipboard.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../../examples/ejemplo_app.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {

using namespace std::chrono_literals;

// The example with its standard output and error in one pipe.
class Demo {
 public:
  explicit Demo(const std::vector<std::string>& entorno) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDERR_FILENO);
    std::vector<char*> a{const_cast<char*>(QUORBEL_EJEMPLO), nullptr};
    std::vector<char*> e;
    for (const auto& s : entorno) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    if (::posix_spawn(&pid_, a[0], &acciones, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    lectura_ = tubo[0];
  }
  ~Demo() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (lectura_ >= 0) ::close(lectura_);
  }
  bool vivo() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool espera(std::string_view texto, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (salida_.find(texto) == std::string::npos) {
      const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (falta.count() <= 0) return false;
      pollfd p{lectura_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(falta.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(lectura_, buf, sizeof buf);
      if (n <= 0) return false;
      salida_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& salida() const { return salida_; }

 private:
  pid_t pid_ = -1;
  int lectura_ = -1;
  std::string salida_;
};

std::optional<std::string> herramienta(const std::vector<std::string>& argv) {
  auto r = outside_tool::run_tool(argv);
  if (r.exit_code != 0) return std::nullopt;
  return r.out;
}

// Where the example's first frame puts the node that `elige` picks.
std::optional<quorbel_layout::Rect> rect_de(bool (*elige)(const quorbel_compositor::MountedNode&)) {
  quorbel_text::Typesetter ts;
  quorbel_layout::LayoutTree arbol;
  const quorbel_compositor::Mounted m =
      quorbel_compositor::render::montaje::mount(arbol, quorbel_ejemplo::Ejemplo::view({}).into_node());
  quorbel_compositor::render::medicion::TypesetterMeasurer medidor(ts);
  auto layout = arbol.compute_with_measure_reciclando(
      m.root, 1280, 760, quorbel_compositor::render::medicion::MountMeasure(m, medidor), std::nullopt);
  if (!layout) return std::nullopt;
  for (const auto& n : m.nodes) {
    if (elige(n)) return layout->get(n.layout_id);
  }
  return std::nullopt;
}

std::string entero(float v) { return std::to_string(static_cast<int>(std::lround(v))); }

class CapturaTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quorbel_prueba::real("DISPLAY")) GTEST_SKIP() << "sin display";
    demo_ = std::make_unique<Demo>(quorbel_prueba::entorno_hijo(true, {"QUORBEL_TIMING=1"}, config_.path()));
    ASSERT_TRUE(demo_->vivo());
    ASSERT_TRUE(demo_->espera("primer-present", 60s)) << demo_->salida();
    const auto ids = herramienta({"xdotool", "search", "--all", "--pid", std::to_string(demo_->pid()), "--name", "^vormo$"});
    ASSERT_TRUE(ids);
    ventana_ = ids->substr(0, ids->find('\n'));
    // No window manager gives it the focus: the test does.
    ASSERT_TRUE(herramienta({"xdotool", "windowfocus", "--sync", ventana_}));
  }
  void TearDown() override {
    if (!demo_) return;
    herramienta({"xdotool", "windowfocus", "--sync", ventana_});
    herramienta({"xdotool", "key", "Escape"});
    EXPECT_TRUE(demo_->espera("salir", 30s)) << demo_->salida();
  }
  // The pointer to (x, y) of the window.
  void mover(float x, float y) {
    ASSERT_TRUE(herramienta({"xdotool", "mousemove", "--sync", "--window", ventana_, entero(x), entero(y)}));
  }
  outside_tool::ScratchDir config_{TEST_BINARY_DIR};
  std::unique_ptr<Demo> demo_;
  std::string ventana_;
};

TEST_F(CapturaTiming, TypedTextIsCapturedWithReturn) {
  // Typed through XTEST into the focused window, as a keyboard does.
  ASSERT_TRUE(herramienta({"xdotool", "type", "--delay", "15", "hola mundo"}));
  ASSERT_TRUE(herramienta({"xdotool", "key", "Return"}));
  EXPECT_TRUE(demo_->espera("capturado \"hola mundo\"\n", 30s)) << demo_->salida();
}

// Capitals and letters the layout lacks come through the keyboard layout with their
// text. xdotool types the latter by mapping them onto a spare key, one the toolkit's
// windowing library has no scancode for, and maps it back after its delay: the delay
// gives the program time to read the keymap while the letter is on it.
TEST_F(CapturaTiming, ShiftedAndRemappedKeysCarryTheirText) {
  ASSERT_TRUE(herramienta({"xdotool", "type", "--delay", "150", "Hola ñandú"}));
  ASSERT_TRUE(herramienta({"xdotool", "key", "Return"}));
  EXPECT_TRUE(demo_->espera("capturado \"Hola ñandú\"\n", 30s)) << demo_->salida();
}

TEST_F(CapturaTiming, AClickOnTheButtonSendsItsMessage) {
  const auto boton = rect_de([](const quorbel_compositor::MountedNode& n) { return n.on_click.has_value(); });
  ASSERT_TRUE(boton);
  mover(boton->x + boton->w / 2, boton->y + boton->h / 2);
  ASSERT_TRUE(herramienta({"xdotool", "click", "1"}));
  EXPECT_TRUE(demo_->espera("pulsado 1\n", 30s)) << demo_->salida();
}

TEST_F(CapturaTiming, ControlCCopiesSelectedTextToTheClipboard) {
  const auto fila = rect_de([](const quorbel_compositor::MountedNode& n) {
    return n.selectable == quorbel_ejemplo::Ejemplo::CLAVE_FILA;
  });
  ASSERT_TRUE(fila);
  const float y = fila->y + fila->h / 2;
  mover(fila->x + 1, y);
  ASSERT_TRUE(herramienta({"xdotool", "mousedown", "1"}));
  mover(fila->x + fila->w / 2, y);
  mover(fila->x + fila->w + 40, y);
  ASSERT_TRUE(herramienta({"xdotool", "mouseup", "1"}));
  ASSERT_TRUE(herramienta({"xdotool", "key", "ctrl+c"}));
  std::optional<std::string> copiado;
  for (int i = 0; i < 50 && copiado != "1. una idea suelta"; ++i) {
    std::this_thread::sleep_for(100ms);
    copiado = herramienta({"timeout", "10", "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  }
  if (copiado != "1. una idea suelta") demo_->espera("\x01", 500ms);  // what it printed, for the message
  EXPECT_EQ(copiado, "1. una idea suelta") << demo_->salida();
}

}  // namespace
