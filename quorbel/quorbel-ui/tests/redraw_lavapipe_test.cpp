// The frame pipeline's passes on Mesa's software Vulkan driver, without a window:
// what a frame presents is read back from its texture.

#include <gtest/gtest.h>

#include "app_escenario.hpp"
#include "caja_vista.hpp"
#include "gpu_sin_ventana.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/runtime.hpp"

namespace {

using namespace quorbel_ui::eventloop;
using V = quorbel_compositor::ViewNode;
using Pixel = std::array<std::uint8_t, 4>;
using quorbel_prueba::caja_absoluta;

constexpr std::uint32_t ANCHO = 256, ALTO = 192;

scene::Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return scene::Color::from_rgba8(r, g, b);
}

class CuadroLavapipe : public ::testing::Test {
 protected:
  void SetUp() override {
    quorbel_prueba::ESCENARIO = &escenario_;
    presentado_ = std::make_shared<quorbel_prueba::Presentado>();
  }
  void TearDown() override {
    loop_.reset();
    quorbel_prueba::ESCENARIO = nullptr;
  }
  // The resume that builds the stack and runs the first frame. (g++ 12 sees the other
  // alternatives of the event variant as maybe uninitialised here; they are not.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  void reanudar() {
    auto backend = std::make_unique<FakeBackend>();
    backend_ = backend.get();
    loop_ = std::make_unique<EventLoop>(
        std::move(backend), quorbel_ui::erase_app<quorbel_prueba::AppDePrueba>(),
        std::make_unique<quorbel_prueba::GpuSinVentana>(quorbel_hal::TamanoFisico{ANCHO, ALTO}, presentado_));
    backend_->empujar(BackendEvent{backend_event::Resumed{}});
    loop_->pasada();
    ASSERT_TRUE(loop_->runtime().state());
    ASSERT_FALSE(estado().hal.vacio()) << "sin device Vulkan (paquete mesa-vulkan-drivers)";
    ASSERT_EQ(presentado_->cuadros, 1);
  }
#pragma GCC diagnostic pop
  quorbel_ui::RuntimeState& estado() {
    return *loop_->runtime().state();
  }
  quorbel_ui::FrameState& frame() {
    return estado().frame;
  }
  Pixel visto(std::uint32_t x, std::uint32_t y) const {
    return presentado_->pixel(x, y);
  }

  quorbel_prueba::Escenario escenario_;
  std::shared_ptr<quorbel_prueba::Presentado> presentado_;
  FakeBackend* backend_ = nullptr;
  std::unique_ptr<EventLoop> loop_;
};

// Source over on straight alpha, as the over layers stack on the frame.
Pixel encima(Pixel fondo, Pixel fuente) {
  const double a = fuente[3] / 255.0;
  Pixel out{};
  for (std::size_t c = 0; c < 3; ++c) {
    out[c] = static_cast<std::uint8_t>(std::lround(fuente[c] * a + fondo[c] * (1.0 - a)));
  }
  out[3] = static_cast<std::uint8_t>(std::lround(fuente[3] + fondo[3] * (1.0 - a)));
  return out;
}

TEST_F(CuadroLavapipe, OverLayersLandOnTheRasterAtTheirRegion) {
  escenario_.view = [] {
    V raiz = caja_absoluta(0, 0, ANCHO, ALTO, rgb(0, 0, 255));
    // Rounded: its edge pixels are partly covered.
    V capa = caja_absoluta(40, 40, 20, 20, rgb(255, 0, 0));
    capa.corner_radius = 7;
    capa.over_layer = true;
    raiz.children.push_back(std::move(capa));
    V otra = caja_absoluta(150, 100, 30, 30, scene::Color{1, 1, 0, 0.5f});
    otra.over_layer = true;
    raiz.children.push_back(std::move(otra));
    return raiz;
  };
  reanudar();
  EXPECT_EQ(frame().last_frame.gpu_passes, true);
  ASSERT_TRUE(frame().over_scratch);
  const quorbel_ui::OverScratch& over = *frame().over_scratch;
  // The two boxes grown by 8 snap to (32, 32)–(192, 160).
  ASSERT_EQ(over.width, 160u);
  ASSERT_EQ(over.height, 128u);
  EXPECT_EQ(visto(50, 50), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(visto(10, 10), (Pixel{0, 0, 255, 255}));
  // The whole picture: the raster, with the over layers' raster over it at (32, 32).
  const scene::RgbaImage& raster = frame().raster;
  int lejos = 0;
  for (std::uint32_t y = 0; y < ALTO; ++y) {
    for (std::uint32_t x = 0; x < ANCHO; ++x) {
      Pixel want = raster.pixel(x, y);
      if (x >= 32 && x < 192 && y >= 32 && y < 160) {
        // The scratch was premultiplied for the blend; undo it for the reference.
        Pixel s = over.pixels.pixel(x - 32, y - 32);
        if (s[3] != 0 && s[3] != 255) {
          for (std::size_t c = 0; c < 3; ++c)
            s[c] = static_cast<std::uint8_t>(std::min(255L, std::lround(s[c] * 255.0 / s[3])));
        }
        want = encima(want, s);
      }
      const Pixel got = visto(x, y);
      for (std::size_t c = 0; c < 4; ++c) lejos += std::abs(int{got[c]} - int{want[c]}) > 2;
    }
  }
  EXPECT_EQ(lejos, 0);
  // Half-covering yellow over blue.
  EXPECT_NEAR(visto(165, 115)[0], 128, 1);
  EXPECT_NEAR(visto(165, 115)[2], 127, 1);
}

// Black on the left, white from x = 128, and a panel blurred with sigma 4 across the
// edge, (96, 40)–(160, 104), the root's last child.
V panel_sobre_un_borde() {
  V raiz = caja_absoluta(0, 0, ANCHO, ALTO, rgb(0, 0, 0));
  raiz.children.push_back(caja_absoluta(128, 0, 128, ALTO, rgb(255, 255, 255)));
  V panel = caja_absoluta(96, 40, 64, 64);
  panel.rare_mut().backdrop_blur = 4.0f;
  raiz.children.push_back(std::move(panel));
  return raiz;
}

TEST_F(CuadroLavapipe, ABackdropBlurSoftensOnlyItsPanel) {
  escenario_.view = [] {
    V raiz = panel_sobre_un_borde();
    // Inside a blurred panel: not blurred again.
    V dentro = caja_absoluta(100, 44, 8, 8);
    dentro.rare_mut().backdrop_blur = 30.0f;
    raiz.children.back().children.push_back(std::move(dentro));
    return raiz;
  };
  reanudar();
  EXPECT_EQ(frame().last_frame.gpu_passes, true);
  // Across the edge inside the panel: a ramp; outside it, the hard edge.
  const Pixel izq = visto(126, 70), der = visto(129, 70);
  EXPECT_GT(izq[0], 20);
  EXPECT_LT(izq[0], 128);
  EXPECT_GT(der[0], 128);
  EXPECT_LT(der[0], 235);
  EXPECT_EQ(visto(127, 30), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(visto(128, 110), (Pixel{255, 255, 255, 255}));
  // Far from the edge, and so the small sigma's reach: unchanged, the inner node too.
  EXPECT_EQ(visto(100, 70), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(visto(104, 48), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(visto(156, 70), (Pixel{255, 255, 255, 255}));
}

TEST_F(CuadroLavapipe, EffectsApplyTheirBlurAndColourMatrixToTheNodesRectangle) {
  escenario_.view = [] {
    V raiz = caja_absoluta(0, 0, ANCHO, ALTO, rgb(0, 0, 255));
    V rojo = caja_absoluta(20, 20, 40, 30, rgb(0, 255, 0));
    quorbel_compositor::ColorMatrix m;
    m.m = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    rojo.rare_mut().effects = {quorbel_compositor::Blur{2}, m};
    raiz.children.push_back(std::move(rojo));
    return raiz;
  };
  reanudar();
  EXPECT_EQ(visto(40, 35), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(visto(20, 20), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(visto(59, 49), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(visto(19, 20), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(visto(60, 49), (Pixel{0, 0, 255, 255}));
}

// With a GPU painter in the main tree the overlay is rendered apart and composited
// over everything, the over layers included.
TEST_F(CuadroLavapipe, AnOverlayRenderedApartLiesOverTheOverLayers) {
  escenario_.view = [] {
    V raiz = caja_absoluta(0, 0, ANCHO, ALTO, rgb(0, 0, 255));
    V pintor = caja_absoluta(0, 0, 8, 8);
    pintor.rare_mut().gpu_painter = quorbel_compositor::GpuPainter(
        [](const quorbel_hal::GpuPaintTarget&, const quorbel_layout::Rect&, std::uint32_t, std::uint32_t) {});
    raiz.children.push_back(std::move(pintor));
    V capa = caja_absoluta(32, 32, 64, 64, rgb(255, 0, 0));
    capa.over_layer = true;
    raiz.children.push_back(std::move(capa));
    return raiz;
  };
  escenario_.overlay = [] {
    V raiz = caja_absoluta(0, 0, ANCHO, ALTO);
    raiz.children.push_back(caja_absoluta(48, 48, 16, 16, rgb(255, 255, 0)));
    raiz.children.push_back(caja_absoluta(120, 120, 16, 16, scene::Color{0, 1, 0, 0.5f}));
    return std::optional(std::move(raiz));
  };
  reanudar();
  EXPECT_EQ(visto(40, 40), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(visto(56, 56), (Pixel{255, 255, 0, 255}));
  EXPECT_EQ(visto(200, 20), (Pixel{0, 0, 255, 255}));
  const Pixel medio = visto(128, 128);
  EXPECT_NEAR(medio[1], 128, 1);
  EXPECT_NEAR(medio[2], 127, 1);
  EXPECT_EQ(medio[3], 255);
}

TEST_F(CuadroLavapipe, AfterARebuildTheSamePictureIsPresentedWithNewScratches) {
  escenario_.view = [] {
    V raiz = panel_sobre_un_borde();
    V capa = caja_absoluta(10, 10, 20, 20, rgb(255, 0, 0));
    capa.over_layer = true;
    raiz.children.push_back(std::move(capa));
    return raiz;
  };
  reanudar();
  const std::vector<std::uint8_t> antes = presentado_->pixeles;
  const quorbel_hal::Textura* scratch = estado().compositores->blur.scratch().get();
  ASSERT_NE(scratch, nullptr);
  estado().gpu_rebuild = true;
  quorbel_ui::rebuild_gpu_after_device_loss(loop_->runtime(), *loop_);
  EXPECT_FALSE(estado().gpu_rebuild);
  EXPECT_FALSE(estado().compositores->blur.scratch());
  EXPECT_FALSE(frame().over_scratch);
  // The rebuild asks for the redraw.
  loop_->pasada();
  EXPECT_EQ(presentado_->cuadros, 2);
  EXPECT_TRUE(estado().compositores->blur.scratch());
  EXPECT_EQ(presentado_->pixeles, antes);
}

// An over layer moving between frames while the raster under it changes elsewhere:
// each frame uploads only what changed and where the over layers last were, and the
// picture is the one a whole upload shows, without a trace of the layer's old place.
TEST_F(CuadroLavapipe, AMovingOverLayerLeavesNoTraceWhereItWas) {
  struct Paso {
    float x, y;          // the red over layer's corner, 20 × 20
    std::uint8_t verde;  // the green of the raster's box at (200, 20), 16 × 16
  };
  const Paso pasos[] = {{10, 10, 0}, {150, 100, 0}, {150, 100, 255}, {12, 10, 255}, {12, 10, 0}};
  Paso ahora = pasos[0];
  escenario_.view = [&ahora] {
    V raiz = caja_absoluta(0, 0, ANCHO, ALTO, rgb(0, 0, 255));
    raiz.children.push_back(caja_absoluta(200, 20, 16, 16, rgb(0, ahora.verde, 0)));
    V capa = caja_absoluta(ahora.x, ahora.y, 20, 20, rgb(255, 0, 0));
    capa.over_layer = true;
    raiz.children.push_back(std::move(capa));
    return raiz;
  };
  auto esperado = [](const Paso& p, std::uint32_t x, std::uint32_t y) {
    if (x >= p.x && x < p.x + 20 && y >= p.y && y < p.y + 20) return Pixel{255, 0, 0, 255};
    if (x >= 200 && x < 216 && y >= 20 && y < 36) return Pixel{0, p.verde, 0, 255};
    return Pixel{0, 0, 255, 255};
  };
  reanudar();
  for (std::size_t k = 0; k < std::size(pasos); ++k) {
    ahora = pasos[k];
    if (k > 0) {
      backend_->evento(estado().window->id(), window_event::RedrawRequested{});
      loop_->pasada();
      // Past the first frame the texture keeps the raster and only the over region is redone.
      ASSERT_TRUE(frame().texture_holds && frame().texture_holds->over) << k;
    }
    int distintos = 0;
    for (std::uint32_t y = 0; y < ALTO; ++y) {
      for (std::uint32_t x = 0; x < ANCHO; ++x) distintos += visto(x, y) != esperado(ahora, x, y);
    }
    EXPECT_EQ(distintos, 0) << "frame " << k;
  }
  EXPECT_EQ(presentado_->cuadros, static_cast<int>(std::size(pasos)));
}

// The passes after layout visit only the nodes of the tree's marked list; memoised rows
// bring theirs from when they were built. Frames where a painter comes or goes,
// inside the memo or outside it, and where the memo moves, is remounted, rebuilt or kept:
// the marked list always equals one taken over the whole tree, every GPU painter is called
// at its node's rectangle, the over painter's red box shows where its row is, and the
// rows' rectangles stand where the placeholder puts them.
TEST_F(CuadroLavapipe, PaintersInKeptRowsAndAroundThemAreFoundEveryFrame) {
  struct Paso {
    int antes;         // spacers before the memo: another count remounts
    float baja;        // the memo moved down this far
    bool pintores;     // the memo's second row has an over painter and a GPU painter
    bool gpu_fuera;    // a box outside the memo has a GPU painter
  };
  const Paso pasos[] = {{1, 0, true, false},  {1, 0, true, false},  {1, 0, true, true},   {1, 6, true, true},
                        {1, 6, true, true},   {2, 6, true, true},   {2, 6, true, true},   {2, 6, false, true},
                        {2, 0, false, false}, {2, 0, false, false}, {2, 0, true, false},  {1, 0, true, false}};
  Paso ahora = pasos[0];
  auto llamados = std::make_shared<std::vector<quorbel_layout::Rect>>();
  const quorbel_compositor::GpuPainter gpu(
      [llamados](const quorbel_hal::GpuPaintTarget&, const quorbel_layout::Rect& r, std::uint32_t, std::uint32_t) {
        llamados->push_back(r);
      });
  const quorbel_compositor::Painter over([](scene::Scene& s, quorbel_text::Typesetter&, const quorbel_layout::Rect& r) {
    s.fill(scene::Fill::NonZero, geometry::Affine::identity(), rgb(255, 0, 0), std::nullopt,
           geometry::Rect{r.x + 2, r.y + 2, r.x + r.w - 2, r.y + r.h - 2});
  });
  escenario_.view = [&] {
    V raiz = caja_absoluta(0, 0, ANCHO, ALTO, rgb(0, 0, 255));
    for (int i = 0; i < ahora.antes; ++i) raiz.children.push_back(caja_absoluta(0, 4.0f * i, 4, 4));
    V memo = caja_absoluta(20, 30.0f + 20.0f * ahora.antes + ahora.baja, 100, 80);
    const bool pintores = ahora.pintores;
    memo.rare_mut().memo = quorbel_compositor::MemoNode{
        5, pintores ? 1u : 2u, quorbel_compositor::NodeBuilder([pintores, gpu, over] {
          V filas = caja_absoluta(0, 0, 100, 80);
          for (int i = 0; i < 4; ++i) {
            V fila = caja_absoluta(0, 20.0f * i, 100, 20, rgb(0, 200, 0));
            if (i == 1 && pintores) {
              fila.rare_mut().gpu_painter = gpu;
              fila.rare_mut().paint_over = over;
            }
            filas.children.push_back(std::move(fila));
          }
          return filas;
        })};
    raiz.children.push_back(std::move(memo));
    V fuera = caja_absoluta(200, 150, 10, 10, rgb(255, 255, 255));
    if (ahora.gpu_fuera) fuera.rare_mut().gpu_painter = gpu;
    raiz.children.push_back(std::move(fuera));
    return raiz;
  };
  reanudar();
  for (std::size_t k = 0; k < std::size(pasos); ++k) {
    ahora = pasos[k];
    llamados->clear();
    quorbel_ui::Handle<quorbel_prueba::AppDePrueba::Msg>(loop_->runtime().handle())
        .dispatch(quorbel_prueba::AppDePrueba::Tocar{});
    backend_->empujar(BackendEvent{backend_event::Despertar{}});
    loop_->pasada();
    ASSERT_TRUE(frame().render_cache) << k;
    const quorbel_ui::RenderCache& cache = *frame().render_cache;

    quorbel_compositor::Mounted entero = cache.mounted;
    entero.marked.reset();
    quorbel_compositor::list_marked(entero);
    ASSERT_TRUE(cache.mounted.marked) << k;
    EXPECT_EQ(*cache.mounted.marked, *entero.marked) << k;

    std::vector<quorbel_layout::Rect> esperados;
    for (const quorbel_compositor::MountedNode& n : cache.mounted.nodes) {
      if (n.rare_fields().gpu_painter) esperados.push_back(*cache.layout.get(n.layout_id));
    }
    EXPECT_EQ(*llamados, esperados) << k;
    EXPECT_EQ(esperados.size(), std::size_t{ahora.pintores} + std::size_t{ahora.gpu_fuera}) << k;

    // The rows: after the spacers and the placeholder, each laid out where it stands.
    const float y0 = 30.0f + 20.0f * ahora.antes + ahora.baja;
    const std::size_t primera = static_cast<std::size_t>(ahora.antes) + 3;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(cache.layout.get(cache.mounted.nodes[primera + i].layout_id),
                (quorbel_layout::Rect{20, y0 + 20.0f * i, 100, 20}))
          << k << " " << i;
    }
    const auto y_fila = static_cast<std::uint32_t>(y0 + 30);
    EXPECT_EQ(visto(60, y_fila), ahora.pintores ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 200, 0, 255})) << k;
    EXPECT_EQ(visto(60, static_cast<std::uint32_t>(y0 + 10)), (Pixel{0, 200, 0, 255})) << k;
  }
}

// The program's provider starts its stack before the loop: the first `hal_aparte` takes
// that one, a later one makes another, and a provider whose stack was never taken lets
// it go when dropped.
TEST(GpuVulkanLavapipe, AStackStartedAheadIsTakenOnceAndOneNeverTakenIsLetGo) {
  auto gpu = gpu_vulkan();
  gpu->empezar_hal();
  gpu->empezar_hal();  // a second start changes nothing
  auto primera = gpu->hal_aparte().get();
  ASSERT_TRUE(primera) << quorbel_hal::to_string(primera.error());
  auto segunda = gpu->hal_aparte().get();
  ASSERT_TRUE(segunda) << quorbel_hal::to_string(segunda.error());
  EXPECT_FALSE(primera->vacio());
  EXPECT_NE(primera->device(), segunda->device());
  auto sin_tomar = gpu_vulkan();
  sin_tomar->empezar_hal();
  sin_tomar.reset();
}

}  // namespace
