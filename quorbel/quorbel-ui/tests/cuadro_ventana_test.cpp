// The frame pipeline in a real X server (Xvfb, no window manager): the example's
// window shows what the headless raster of the same view shows, the performance
// report prints its line, and an exposure without a message is re-presented.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <thread>

#include "../../examples/ejemplo_app.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "ventana_ejemplo.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_raster/renderer.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {

using namespace std::chrono_literals;
using quorbel_prueba::Hijo;

using quorbel_prueba::salida;
using quorbel_prueba::ventana_de;

// The example's first frame as the pipeline paints it, rasterised here.
scene::RgbaImage raster_del_ejemplo() {
  quorbel_text::Typesetter ts;
  quorbel_layout::LayoutTree arbol;
  const quorbel_ejemplo::Ejemplo::Model modelo;
  const quorbel_compositor::Mounted m =
      quorbel_compositor::render::montaje::mount(arbol, quorbel_ejemplo::Ejemplo::view(modelo).into_node());
  quorbel_compositor::render::medicion::TypesetterMeasurer medidor(ts);
  auto layout = arbol.compute_with_measure_reciclando(
      m.root, 1280, 760, quorbel_compositor::render::medicion::MountMeasure(m, medidor), std::nullopt);
  EXPECT_TRUE(layout);
  scene::Scene s;
  quorbel_compositor::render::rango::paint_range(s, m.nodes, *layout, ts, std::nullopt, std::nullopt, 0,
                                                 m.nodes.size(), geometry::Affine::identity());
  auto r = quorbel_raster::Renderer::create();
  scene::RgbaImage img;
  EXPECT_TRUE(r && r->render_to_view(s, img, 1280, 760, {0, 0, 0, 1}));
  return img;
}

// Pixels whose largest channel difference exceeds 8 (the copy to the screen should be exact).
std::size_t diferentes(const scene::RgbaImage& a, const std::string& rgba) {
  if (rgba.size() != a.pixels.size()) return a.pixels.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    int peor = 0;
    for (int c = 0; c < 3; ++c) {
      peor = std::max(peor,
                      std::abs(static_cast<int>(static_cast<std::uint8_t>(rgba[i + c])) - a.pixels[i + c]));
    }
    n += peor > 8;
  }
  return n;
}

class Cuadro : public ::testing::Test {
 protected:
  bool hay_display() const { return quorbel_prueba::real("DISPLAY").has_value(); }
  std::unique_ptr<Hijo> lanzar(const std::vector<std::string>& extra) {
    return std::make_unique<Hijo>(std::vector<std::string>{QUORBEL_EJEMPLO},
                                  quorbel_prueba::entorno_hijo(true, extra, config_.path()));
  }
  void salir(Hijo& hijo, const std::string& id) {
    ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", id, "key", "Escape"}).has_value());
    EXPECT_EQ(hijo.espera_salida(30s), 0) << hijo.err();
  }
  outside_tool::ScratchDir config_{TEST_BINARY_DIR};
};
// Windows of other tests would cover the pixels read back: these run alone.
using CuadroTiming = Cuadro;

TEST_F(CuadroTiming, TheWindowShowsTheHeadlessRasterOfTheSameView) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  const scene::RgbaImage esperado = raster_del_ejemplo();
  // The headless raster has nothing under the pointer: an earlier test may have left
  // it over a row or the button, which would show their hover.
  ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "1919", "1079"}).has_value());
  auto hijo = lanzar({"QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  // Presentation reaches the server a moment after the present.
  std::size_t malos = esperado.pixels.size();
  for (int i = 0; i < 100 && malos != 0; ++i) {
    std::this_thread::sleep_for(50ms);
    const auto captura = salida({"import", "-window", id, "-depth", "8", "rgba:-"});
    if (captura) malos = diferentes(esperado, *captura);
  }
  EXPECT_EQ(malos, 0u);
  salir(*hijo, id);
}

TEST_F(CuadroTiming, ThePerformanceLineCountsExposuresServedByTheRetainedRoad) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  auto hijo = lanzar({"QUORBEL_PERF=30", "QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  // Each Enter is a message, and a full frame; the exposures in between are not.
  ASSERT_TRUE(
      salida({"xdotool", "windowfocus", "--sync", id, "key", "--delay", "30", "--repeat", "10", "Return"}));
  // Exposures while no key is pending: the frames of those keys are done first.
  std::this_thread::sleep_for(1500ms);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(salida({"xrefresh"}).has_value());
    std::this_thread::sleep_for(300ms);
  }
  // Keys that arrive within one pass make one frame: press on until 30 frames were made.
  bool linea = false;
  for (int ronda = 0; ronda < 30 && !linea; ++ronda) {
    ASSERT_TRUE(
        salida({"xdotool", "windowfocus", "--sync", id, "key", "--delay", "40", "--repeat", "10", "Return"}));
    linea = hijo->espera_texto("[quorbel-perf] n=30 ", 2s);
  }
  ASSERT_TRUE(linea) << hijo->err();
  std::smatch m;
  const std::string err = hijo->err();
  ASSERT_TRUE(
      std::regex_search(err, m, std::regex(R"(\[quorbel-perf\] n=30 nodes=(\d+) [^\n]* retenidos (\d+))")))
      << err;
  EXPECT_EQ(m[1], "16");  // root, title, column, five rows of two, button and its label, count
  EXPECT_GE(std::stoi(m[2]), 1) << m[0];
  // The example has no over layers: the line has no over segment. Its submission
  // (the copy to the screen) takes time of its own, apart from the present.
  const std::string linea_entera = err.substr(static_cast<std::size_t>(m.position(0)),
                                              err.find('\n', static_cast<std::size_t>(m.position(0))) -
                                                  static_cast<std::size_t>(m.position(0)));
  EXPECT_EQ(linea_entera.find(" | over-paint"), std::string::npos) << linea_entera;
  std::smatch envio;
  ASSERT_TRUE(std::regex_search(linea_entera, envio, std::regex(R"( submit (\d+)/(\d+) present )"))) << linea_entera;
  EXPECT_GE(std::stoi(envio[1]), 1) << linea_entera;
  std::cout << m[0] << "\n";
  salir(*hijo, id);
}

}  // namespace
