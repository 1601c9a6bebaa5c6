// The example program in a real X server (the test run has one: Xvfb, with no window
// manager): its window, its first frame, its start-up milestones, the layers it loads,
// and the exit without a display.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/env.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "quorbel_hal/hal.hpp"
#include "ventana_ejemplo.hpp"

// Last: Xlib's macros (None, Bool, True) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quorbel_prueba::Hijo;
using quorbel_prueba::entorno_hijo;
using quorbel_prueba::real;

using quorbel_prueba::salida;
using quorbel_prueba::ventana_de;

// The window tests run alone (a "Timing" suite runs serially): windows of other tests
// would cover the pixels read back, and keys go to the focused window.
class Ejemplo : public ::testing::Test {
 protected:
  bool hay_display() const { return real("DISPLAY").has_value(); }
  std::unique_ptr<Hijo> lanzar(const std::vector<std::string>& extra, bool con_display = true) {
    return std::make_unique<Hijo>(std::vector<std::string>{QUORBEL_EJEMPLO}, entorno_hijo(con_display, extra, config_.path()));
  }
  // The child's configuration folder.
  outside_tool::ScratchDir config_{TEST_BINARY_DIR};
};
using EjemploSinDisplay = Ejemplo;
using EjemploTiming = Ejemplo;
using EjemploCapas = Ejemplo;

// What a process has mapped, one line per mapping.
std::string mapa_de(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(EjemploSinDisplay, WithoutADisplayItSaysSoAndExitsWithCode3) {
  auto hijo = lanzar({}, false);
  ASSERT_TRUE(hijo->vivo());
  EXPECT_EQ(hijo->espera_salida(30s), 3);
  const std::regex linea(
      "quorbel-ui · no pude crear el event loop \\([^\n]+\\): no hay compositor/display accesible\\. Salgo sin "
      "panichear\\.\n");
  EXPECT_TRUE(std::regex_match(hijo->err(), linea)) << hijo->err();
}

TEST_F(EjemploTiming, ItsWindowIsVormoAt1280x760AndShowsTheClearColour) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  auto hijo = lanzar({"QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->vivo());
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  const auto geometria = salida({"xdotool", "getwindowgeometry", id});
  ASSERT_TRUE(geometria.has_value());
  EXPECT_NE(geometria->find("Geometry: 1280x760"), std::string::npos) << *geometria;

  // Mailbox presentation reaches the server a moment later.
  std::string pixel;
  for (int i = 0; i < 100 && pixel.find("#181A20") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    pixel = salida({"import", "-window", id, "-crop", "1x1+640+380", "-depth", "8", "txt:-"}).value_or("");
  }
  EXPECT_NE(pixel.find("#181A20"), std::string::npos) << pixel;

  // Escape is the example's own way out: the loop ends and the program returns 0.
  ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", id, "key", "Escape"}).has_value());
  EXPECT_EQ(hijo->espera_salida(30s), 0);

  std::vector<std::string> hitos;
  std::istringstream lineas(hijo->err());
  for (std::string l; std::getline(lineas, l);) {
    std::smatch m;
    if (std::regex_match(l, m, std::regex(R"(\[quorbel-timing\] (\S+) epoch_ms=\d+)"))) hitos.push_back(m[1]);
  }
  EXPECT_EQ(hitos, (std::vector<std::string>{"run:entrada", "resumed:entrada", "resumed:antes-de-Hal",
                                             "resumed:Hal-listo", "resumed:renderer-listo", "primer-present"}))
      << hijo->err();
}

// The layer costs start-up time and memory: only Debug builds load it.
TEST_F(EjemploCapas, OnlyDebugBuildsLoadTheValidationLayer) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  auto hijo = lanzar({"QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string mapa = mapa_de(hijo->pid());
  ASSERT_NE(mapa.find("libvulkan"), std::string::npos) << mapa;
  const bool cargada = mapa.find("libVkLayer_khronos_validation") != std::string::npos;
#ifdef NDEBUG
  EXPECT_FALSE(cargada);
#else
  if (!quorbel_hal::con_capa_de_validacion()) GTEST_SKIP() << "la capa de validación no está instalada";
  EXPECT_TRUE(cargada);
#endif
}

TEST_F(EjemploTiming, ASimulatedDeviceLossIsRebuiltAndTheWindowKeepsPresenting) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  // Every second acquisition is lost: the first frame presents, the next one rebuilds.
  auto hijo = lanzar({"QUORBEL_SIMULATE_DEVICE_LOSS=2", "QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  // An exposure asks for redraws: resizing the window does.
  ASSERT_TRUE(salida({"xdotool", "windowsize", id, "800", "600"}).has_value());
  EXPECT_TRUE(hijo->espera_texto("stack GPU reconstruido tras DeviceLost", 60s)) << hijo->err();
  ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", id, "key", "Escape"}).has_value());
  EXPECT_EQ(hijo->espera_salida(30s), 0) << hijo->err();
  EXPECT_EQ(hijo->err().find("rebuild de device tras DeviceLost falló"), std::string::npos) << hijo->err();
}

// The frosted panel's pixels as the X server shows them, once two reads agree (mailbox
// presentation reaches the server a moment later).
std::string panel_de(const std::string& id) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return {};
  const auto ventana = static_cast<::Window>(std::stoul(id));
  std::string antes;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(50ms);
    std::string ahora;
    if (XImage* img = XGetImage(d, ventana, 20, 40, 400, 160, AllPlanes, ZPixmap)) {
      ahora.assign(img->data, static_cast<std::size_t>(img->bytes_per_line) * 160);
      XDestroyImage(img);
    }
    if (!ahora.empty() && ahora == antes) break;
    antes = std::move(ahora);
  }
  XCloseDisplay(d);
  return antes;
}

TEST_F(EjemploTiming, ABlurredPanelLooksTheSameAfterTheRebuildOfALostDevice) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  // Every fifth acquisition is lost.
  auto hijo = lanzar({"QUORBEL_SIMULATE_DEVICE_LOSS=5", "QUORBEL_EJEMPLO_PANEL=1", "QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  const std::string antes = panel_de(id);
  ASSERT_FALSE(antes.empty());
  // Typing and erasing a letter ends where it started; it takes one or two full frames
  // (keys of one pass share a redraw), so a few rounds reach the fifth acquisition.
  bool reconstruido = false;
  for (int i = 0; i < 20 && !reconstruido; ++i) {
    ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", id, "key", "a", "BackSpace"}).has_value());
    reconstruido = hijo->espera_texto("stack GPU reconstruido tras DeviceLost", 400ms);
  }
  EXPECT_TRUE(reconstruido) << hijo->err();
  std::string despues;
  for (int i = 0; i < 20 && despues != antes; ++i) despues = panel_de(id);
  EXPECT_TRUE(despues == antes) << "el panel cambió tras la reconstrucción";
  ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", id, "key", "Escape"}).has_value());
  EXPECT_EQ(hijo->espera_salida(30s), 0) << hijo->err();
  EXPECT_EQ(hijo->err().find("rebuild de device tras DeviceLost falló"), std::string::npos) << hijo->err();
}

}  // namespace
