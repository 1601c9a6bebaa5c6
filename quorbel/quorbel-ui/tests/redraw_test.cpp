// The frame pipeline over the scripted backend: which road a redraw takes, what a
// full frame leaves behind, and the pixels it uploads.

#include "quorbel_ui/eventloop/redraw.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app_escenario.hpp"
#include "caja_vista.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/runtime.hpp"

namespace {

using namespace quorbel_ui::eventloop;
namespace we = quorbel_ui::eventloop::window_event;

using quorbel_prueba::AppDePrueba;
using quorbel_prueba::ESCENARIO;
using quorbel_prueba::Escenario;

const scene::Color ROJO{1, 0, 0, 1};
const scene::Color AZUL{0, 0, 1, 1};

quorbel_compositor::ViewNode lleno(scene::Color c) {
  quorbel_compositor::ViewNode n;
  n.style_mut().size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
  n.background = c;
  return n;
}

using quorbel_prueba::caja_absoluta;

class Cuadro : public ::testing::Test {
 protected:
  void SetUp() override {
    ESCENARIO = &escenario_;
    nuevo_bucle();
  }
  // A loop not yet resumed, with a new backend and GPU.
  void nuevo_bucle() {
    loop_.reset();
    auto backend = std::make_unique<FakeBackend>();
    backend_ = backend.get();
    gpu_ = std::make_shared<FakeGpu::Registro>();
    loop_ = std::make_unique<EventLoop>(std::move(backend), quorbel_ui::erase_app<AppDePrueba>(),
                                        std::make_unique<FakeGpu>(gpu_));
  }
  void TearDown() override {
    loop_.reset();
    ESCENARIO = nullptr;
  }
  void reanudar() {
    backend_->empujar(backend_event::Resumed{});
    loop_->pasada();
  }
  quorbel_ui::RuntimeState& estado() { return *loop_->runtime().state(); }
  quorbel_ui::FrameState& frame() { return estado().frame; }
  FakeSurface::Registro& surface() { return *gpu_->surfaces.back(); }
  void redibujar() {
    backend_->evento(estado().window->id(), we::RedrawRequested{});
    loop_->pasada();
  }
  void mensaje() {
    quorbel_ui::Handle<AppDePrueba::Msg>(loop_->runtime().handle()).dispatch(AppDePrueba::Tocar{});
    backend_->empujar(backend_event::Despertar{});
    loop_->pasada();
  }
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) { return frame().raster.pixel(x, y); }

  Escenario escenario_;
  FakeBackend* backend_ = nullptr;
  std::shared_ptr<FakeGpu::Registro> gpu_;
  std::unique_ptr<EventLoop> loop_;
};

// The typesetter made ahead on a worker is the frames' typesetter, made with the font
// source its caller had when it asked, not whatever holds when the worker runs.
TEST(FrameState, TheTypesetterMadeAheadIsTheOneTheFramesUse) {
  quorbel_ui::FrameState f;
  {
    quorbel_text::ScopedSystemFonts sin_sistema(quorbel_text::SystemFonts::none());
    f.prepare_typesetter();
  }
  quorbel_text::Typesetter solo_propias(quorbel_text::SystemFonts::none());
  quorbel_text::Typesetter& ts = f.typesetter();
  EXPECT_EQ(ts.familias_disponibles(), solo_propias.familias_disponibles());
  EXPECT_EQ(&f.typesetter(), &ts);
  f.prepare_typesetter();
  EXPECT_EQ(&f.typesetter(), &ts) << "asking again once it is there changes nothing";
}

TEST_F(Cuadro, TheFirstFramePaintsTheViewAndKeepsItsTreeForInput) {
  escenario_.view = [] {
    quorbel_compositor::ViewNode raiz = lleno(AZUL);
    raiz.children.push_back(caja_absoluta(100, 50, 40, 30, ROJO));
    return raiz;
  };
  reanudar();
  EXPECT_EQ(escenario_.views, 1);
  EXPECT_EQ(surface().presentados, 1);
  ASSERT_TRUE(frame().render_cache);
  EXPECT_EQ(frame().render_cache->mounted.nodes.size(), 2u);
  EXPECT_EQ(frame().render_cache->layout.get(frame().render_cache->mounted.nodes[1].layout_id),
            (quorbel_layout::Rect{100, 50, 40, 30}));
  EXPECT_EQ(pixel(120, 60), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(10, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(frame().last_frame.width, 1280u);
  EXPECT_EQ(frame().last_frame.gpu_passes, false);
  EXPECT_TRUE(frame().scene_fingerprint);
}

// The resume builds the first frame while the GPU stack comes up; the frame that
// presents it takes it as it is only when nothing happened in between. Window events
// that arrive after the resume are read by the next pass, after that first present. The
// view here shows blue the first time it is asked and red afterwards, so a frame built
// again shows red.
TEST_F(Cuadro, TheFrameBuiltAtTheResumeIsPresentedOnlyIfNothingHappenedSince) {
  // The GPU set-up waits for the first view: the frame is built ahead while it waits.
  std::promise<void> vista_vista;
  bool soltada = false;
  escenario_.view = [&] {
    if (!soltada) vista_vista.set_value();
    soltada = true;
    return lleno(escenario_.views == 1 ? AZUL : ROJO);
  };
  const std::array<std::uint8_t, 4> azul{0, 0, 255, 255}, rojo{255, 0, 0, 255};
  const WindowId ventana = 1;  // the scripted backend's first window
  struct Caso {
    const char* nombre;
    std::function<void(FakeBackend&)> entre;  // what reaches the loop after the resume
    int views;
    std::array<std::uint8_t, 4> visto;
    int presentados;  // over two passes
  };
  const std::vector<Caso> casos = {
      {"nada", [](FakeBackend&) {}, 1, azul, 1},
      {"un mensaje",
       [this](FakeBackend& b) {
         quorbel_ui::Handle<AppDePrueba::Msg>(loop_->runtime().handle()).dispatch(AppDePrueba::Tocar{});
         b.empujar(backend_event::Despertar{});
       },
       2, rojo, 1},
      {"otro tamaño",
       [&](FakeBackend& b) {
         b.evento(ventana, we::Resized{640, 480});
       },
       2, rojo, 2},
      {"el puntero",
       [&](FakeBackend& b) {
         b.evento(ventana, we::CursorMoved{0, 30, 40});
       },
       1, azul, 1},  // over nothing that hovers: no frame of its own
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    nuevo_bucle();
    escenario_.views = 0;
    vista_vista = std::promise<void>();
    soltada = false;
    gpu_->hal_cuando = vista_vista.get_future().share();
    backend_->empujar(backend_event::Resumed{});
    caso.entre(*backend_);
    loop_->pasada();
    ASSERT_EQ(backend_->ventanas.at(0)->id(), ventana);
    EXPECT_EQ(surface().presentados, 1);
    loop_->pasada();
    EXPECT_EQ(escenario_.views, caso.views);
    EXPECT_EQ(surface().presentados, caso.presentados);
    EXPECT_EQ(pixel(5, 5), caso.visto);
    EXPECT_EQ(frame().last_frame.width, frame().raster.width);
    ASSERT_TRUE(frame().render_cache);
    EXPECT_FALSE(frame().ahead);
  }
}

TEST_F(Cuadro, ARedrawWithoutAMessageRePresentsTheRetainedScene) {
  escenario_.view = [] { return lleno(AZUL); };
  reanudar();
  redibujar();
  redibujar();
  EXPECT_EQ(escenario_.views, 1);
  EXPECT_EQ(surface().presentados, 3);
  // The retained road clears the fingerprint record; the pixels it uploaded stay keyed.
  EXPECT_FALSE(frame().scene_fingerprint);
  EXPECT_TRUE(frame().raster_fingerprint);
}

// The record of what the window's texture holds follows the uploads: a re-present
// keeps it, a frame that moved a box uploads the changed pixels and renews it, a
// new size makes the texture anew.
TEST_F(Cuadro, TheTextureRecordFollowsWhatWasUploaded) {
  float x = 100;
  escenario_.view = [&x] {
    quorbel_compositor::ViewNode raiz = lleno(AZUL);
    raiz.children.push_back(caja_absoluta(x, 50, 40, 30, ROJO));
    return raiz;
  };
  auto sostiene_el_raster = [&] {
    const auto& t = frame().texture_holds;
    return t && t->texture.lock() && frame().raster_fingerprint && t->scene == *frame().raster_fingerprint;
  };
  testing::internal::CaptureStderr();
  reanudar();
  ASSERT_TRUE(sostiene_el_raster());
  const auto textura = frame().texture_holds->texture.lock();
  redibujar();
  EXPECT_EQ(escenario_.views, 1);
  EXPECT_TRUE(sostiene_el_raster());
  EXPECT_EQ(frame().texture_holds->texture.lock(), textura);

  x = 300;
  mensaje();
  EXPECT_EQ(escenario_.views, 2);
  EXPECT_TRUE(sostiene_el_raster());
  EXPECT_EQ(pixel(320, 60), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(120, 60), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("render error"), std::string::npos);

  backend_->evento(estado().window->id(), we::Resized{640, 480});
  loop_->pasada();
  ASSERT_TRUE(sostiene_el_raster());
  EXPECT_NE(frame().texture_holds->texture.lock(), textura);
}

TEST_F(Cuadro, AMessageDropsTheRenderCacheAndTheNextRedrawIsAFullFrame) {
  escenario_.view = [] { return lleno(AZUL); };
  reanudar();
  mensaje();
  // The message path dropped the cache and asked for the redraw that ran in the same pass.
  EXPECT_EQ(escenario_.views, 2);
  EXPECT_EQ(surface().presentados, 2);
  ASSERT_TRUE(frame().render_cache);
  EXPECT_FALSE(frame().mount_recycle);
}

TEST_F(Cuadro, InvalidarRenderKeepsTreeAndLayoutForRecycling) {
  escenario_.view = [] { return lleno(AZUL); };
  reanudar();
  quorbel_ui::invalidar_render(frame());
  EXPECT_FALSE(frame().render_cache);
  ASSERT_TRUE(frame().mount_recycle);
  ASSERT_TRUE(frame().layout_recycle);
  EXPECT_EQ(frame().mount_recycle->nodes.size(), 1u);
  quorbel_ui::invalidar_render(frame());  // nothing left to drop
  EXPECT_TRUE(frame().mount_recycle);
  redibujar();
  EXPECT_EQ(escenario_.views, 2);
  EXPECT_FALSE(frame().mount_recycle);
  EXPECT_FALSE(frame().layout_recycle);
  ASSERT_TRUE(frame().retained);
}

TEST_F(Cuadro, AResizeForcesTheFullFrame) {
  escenario_.view = [] { return lleno(AZUL); };
  reanudar();
  backend_->evento(estado().window->id(), we::Resized{640, 480});
  loop_->pasada();
  EXPECT_EQ(escenario_.views, 2);
  EXPECT_EQ(frame().last_frame.width, 640u);
  EXPECT_EQ(frame().raster.width, 640u);
}

TEST_F(Cuadro, AnOpenOverlayIsPaintedAboveAndForbidsTheRetainedRoad) {
  escenario_.view = [] { return lleno(AZUL); };
  escenario_.overlay = [] {
    quorbel_compositor::ViewNode raiz;
    raiz.style_mut().size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    raiz.children.push_back(caja_absoluta(10, 10, 20, 20, ROJO));
    return std::optional(std::move(raiz));
  };
  reanudar();
  EXPECT_TRUE(frame().last_frame.overlay);
  ASSERT_TRUE(frame().render_cache && frame().render_cache->overlay);
  EXPECT_EQ(pixel(15, 15), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  redibujar();
  EXPECT_EQ(escenario_.views, 2);
  EXPECT_EQ(escenario_.overlays, 2);
}

TEST_F(Cuadro, ATreeWithALayoutBuilderCallsViewTwice) {
  escenario_.view = [] {
    quorbel_compositor::View<AppDePrueba::Msg> v =
        quorbel_compositor::View<AppDePrueba::Msg>()
            .style([](layout::Style& s) {
              s.size = {layout::Dimension::length(300), layout::Dimension::length(20)};
            })
            .layout_builder([](float w, float) {
              return quorbel_compositor::View<AppDePrueba::Msg>(caja_absoluta(0, 0, w / 2, 10, ROJO));
            });
    return std::move(v).into_node();
  };
  reanudar();
  EXPECT_EQ(escenario_.views, 2);
  EXPECT_EQ(pixel(140, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(160, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(Cuadro, OverLayersAreCompositedOverTheFrameAndForbidTheRetainedRoad) {
  escenario_.view = [] {
    quorbel_compositor::ViewNode raiz = lleno(AZUL);
    quorbel_compositor::ViewNode capa = caja_absoluta(40, 40, 20, 20, ROJO);
    capa.over_layer = true;
    raiz.children.push_back(std::move(capa));
    return raiz;
  };
  reanudar();
  // Not in the main raster, but in the over layers' own, composited over it.
  EXPECT_EQ(frame().raster.pixel(50, 50), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(frame().last_frame.gpu_passes, true);
  // The texture holds the raster but where the over layers drew, which the next
  // frame's upload redoes: the layer's own box, the clear rest of the scratch blending
  // to what lay beneath. The scratch covers the box grown by 8, (32, 32)–(68, 68),
  // snapped to the 32-pixel grid: 64 wide.
  ASSERT_TRUE(frame().texture_holds);
  EXPECT_EQ(frame().texture_holds->over, (scene::PixelRect{40, 40, 20, 20}));
  ASSERT_TRUE(frame().over_scratch);
  EXPECT_EQ(frame().over_scratch->width, 64u);
  EXPECT_EQ(frame().over_scratch->pixels.pixel(50 - 32, 50 - 32),
            (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(frame().over_scratch->uploaded);
  redibujar();
  EXPECT_EQ(escenario_.views, 2);
}

// A painter over the main tree (a focused field's caret) lies under an open overlay
// (a menu) where the two meet, and above the frame again once the overlay is gone.
TEST_F(Cuadro, TheMainTreesOverPaintersLieUnderAnOpenOverlay) {
  const auto cuadrado = [](scene::Color c) {
    return [c](scene::Scene& s, quorbel_text::Typesetter&, const quorbel_layout::Rect& r) {
      s.fill(scene::Fill::NonZero, geometry::Affine{}, c, std::nullopt,
             geometry::Rect{r.x, r.y, static_cast<double>(r.x) + r.w, static_cast<double>(r.y) + r.h});
    };
  };
  escenario_.view = [&] {
    quorbel_compositor::ViewNode raiz = lleno(scene::Color{0, 0, 0, 1});
    quorbel_compositor::ViewNode campo = caja_absoluta(40, 40, 20, 20, scene::Color{0, 0, 0, 1});
    campo.rare_mut().paint_over = quorbel_compositor::Painter(cuadrado(ROJO));
    raiz.children.push_back(std::move(campo));
    return raiz;
  };
  bool menu = true;
  escenario_.overlay = [&]() -> std::optional<quorbel_compositor::ViewNode> {
    if (!menu) return std::nullopt;
    quorbel_compositor::ViewNode raiz;
    raiz.style_mut().size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    raiz.children.push_back(caja_absoluta(30, 30, 40, 40, AZUL));
    return raiz;
  };
  // What the window shows at (x, y): the raster with the over layers' scratch over it.
  const auto visto = [&](std::uint32_t x, std::uint32_t y) {
    std::array<std::uint8_t, 4> p = pixel(x, y);
    const auto& region = frame().texture_holds ? frame().texture_holds->over : std::nullopt;
    if (!frame().over_scratch || !region || frame().last_frame.gpu_passes != true) return p;
    const auto& o = *frame().over_scratch;
    // The scratch lies on the 32-pixel grid around the layers' box grown by 8.
    const std::uint32_t ox = (40 - 8) / 32 * 32, oy = (40 - 8) / 32 * 32;
    if (x < ox || y < oy || x - ox >= o.pixels.width || y - oy >= o.pixels.height) return p;
    const auto q = o.pixels.pixel(x - ox, y - oy);
    return q[3] == 0 ? p : q;
  };
  reanudar();
  EXPECT_EQ(visto(50, 50), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "the menu over the caret";
  menu = false;
  mensaje();
  EXPECT_EQ(visto(50, 50), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "the caret over the frame";
}

// Every stage of a frame walks the tree without recursing on the call stack: twenty
// thousand nested nodes are mounted, laid out, hit-tested and painted, twice.
TEST_F(Cuadro, TwentyThousandNestedNodesAreDrawn) {
  escenario_.view = [] {
    quorbel_compositor::ViewNode n = caja_absoluta(0, 0, 30, 20, ROJO);
    n.hover_background = ROJO;
    for (int i = 0; i < 20000; ++i) {
      quorbel_compositor::ViewNode p;
      p.children.push_back(std::move(n));
      n = std::move(p);
    }
    quorbel_compositor::ViewNode raiz = lleno(AZUL);
    raiz.children.push_back(std::move(n));
    return raiz;
  };
  reanudar();
  mensaje();
  EXPECT_EQ(escenario_.views, 2);
  ASSERT_TRUE(frame().render_cache);
  EXPECT_EQ(frame().render_cache->mounted.nodes.size(), 20002u);
  EXPECT_EQ(pixel(10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(40, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(Cuadro, AGpuRebuildForgetsTheFrameToRePresent) {
  escenario_.view = [] { return lleno(AZUL); };
  reanudar();
  quorbel_ui::after_gpu_rebuild(frame());
  EXPECT_FALSE(frame().render_cache);
  EXPECT_FALSE(frame().last_frame.gpu_passes.has_value());
  redibujar();
  EXPECT_EQ(escenario_.views, 2);
}

// What the damage test's view shows; the steps change it between frames.
struct Pantalla {
  std::string texto = "una idea";
  bool caret = true;
  bool seleccion = false;
  float desplazado = 0;
  double sombra = 6;
  bool con_insignia = true;
};

quorbel_compositor::ViewNode texto_en(float x, float y, const std::string& t) {
  quorbel_compositor::ViewNode n = caja_absoluta(x, y, 260, 24);
  quorbel_compositor::TextSpec spec;
  spec.text = t;
  spec.colour = {0.1f, 0.1f, 0.1f, 1};
  spec.size = 15;
  n.text = std::move(spec);
  return n;
}

quorbel_compositor::ViewNode vista_de(const Pantalla& p) {
  quorbel_compositor::ViewNode raiz = lleno({0.96f, 0.96f, 0.94f, 1});
  raiz.children.push_back(texto_en(20, 20, p.texto));
  const float fin = 20 + 7.5f * static_cast<float>(p.texto.size());
  if (p.seleccion)
    raiz.children.push_back(caja_absoluta(20, 20, fin - 20, 22, scene::Color{0.2f, 0.4f, 1, 0.3f}));
  if (p.caret) raiz.children.push_back(caja_absoluta(fin + 0.5f, 21, 1.5f, 20, scene::Color{0, 0, 0, 1}));
  quorbel_compositor::ViewNode lista = caja_absoluta(20, 80, 200, 150, scene::Color{1, 1, 1, 1});
  lista.clip = true;
  for (int i = 0; i < 9; ++i) {
    quorbel_compositor::ViewNode fila = caja_absoluta(4, 4 + 24.0f * i - p.desplazado, 192, 22);
    fila.hover_background = scene::Color{0.8f, 0.85f, 1, 1};
    fila.children.push_back(texto_en(6, 2, "nota " + std::to_string(i)));
    lista.children.push_back(std::move(fila));
  }
  raiz.children.push_back(std::move(lista));
  quorbel_compositor::ViewNode panel = caja_absoluta(300, 100, 150, 90, scene::Color{1, 0.9f, 0.6f, 1});
  panel.corner_radius = 10;
  panel.rare_mut().shadow = quorbel_compositor::Shadow{{0, 0, 0, 0.5f}, p.sombra, 2, 4, 0};
  raiz.children.push_back(std::move(panel));
  if (p.con_insignia)
    raiz.children.push_back(caja_absoluta(480, 40, 24, 24, scene::Color{0.8f, 0.1f, 0.2f, 1}));
  return raiz;
}

// Every frame's raster, drawn again only where the frame changed, is the full raster of
// its scene; a caret blink draws only the caret's rows.
TEST_F(Cuadro, TheRasterDrawnWhereTheFrameChangedIsTheFullRaster) {
  static Pantalla pantalla;
  pantalla = {};
  escenario_.view = [] { return vista_de(pantalla); };
  reanudar();
  auto igual_al_completo = [&] {
    scene::Rasterizer completo;
    scene::RgbaImage esperado;
    const scene::RgbaImage& raster = frame().raster;
    if (!completo.render(frame().main_scene, scene::Color{0, 0, 0, 1}, raster.width, raster.height, esperado))
      return false;
    return esperado.pixels == raster.pixels;
  };
  ASSERT_TRUE(igual_al_completo());
  struct Paso {
    const char* que;
    std::function<void()> hacer;
    std::uint32_t filas_max;  // 0: the raster is drawn whole
  };
  auto cambio = [&](std::function<void(Pantalla&)> f) {
    return [this, f] {
      f(pantalla);
      mensaje();
    };
  };
  auto puntero = [&](double x, double y) {
    return [this, x, y] {
      backend_->evento(estado().window->id(), we::CursorMoved{0, x, y});
      loop_->pasada();
    };
  };
  const Paso pasos[] = {
      {"typed a character", cambio([](Pantalla& p) { p.texto += "s"; }), 40},
      {"caret off", cambio([](Pantalla& p) { p.caret = false; }), 30},
      {"caret on", cambio([](Pantalla& p) { p.caret = true; }), 30},
      {"selection", cambio([](Pantalla& p) { p.seleccion = true; }), 40},
      {"hover on a row", puntero(60, 100), 40},
      {"hover to the next row", puntero(60, 124), 60},
      {"scrolled the list", cambio([](Pantalla& p) { p.desplazado = 9.5f; }), 160},
      {"shadow blurred more", cambio([](Pantalla& p) { p.sombra = 12; }), 180},
      {"a node removed", cambio([](Pantalla& p) { p.con_insignia = false; }), 40},
      {"resized",
       [this] {
         backend_->evento(estado().window->id(), we::Resized{700, 420});
         loop_->pasada();
       },
       0},
      {"typed after the resize", cambio([](Pantalla& p) { p.texto += "t"; }), 40},
  };
  for (const Paso& paso : pasos) {
    SCOPED_TRACE(paso.que);
    paso.hacer();
    EXPECT_TRUE(igual_al_completo());
    const scene::RenderPass pasada = estado().renderer->last_pass();
    if (paso.filas_max == 0) {
      EXPECT_TRUE(pasada.full);
    } else {
      EXPECT_FALSE(pasada.full);
      EXPECT_LE(pasada.rows, paso.filas_max);
      EXPECT_GT(pasada.rows, 0u);
    }
  }
}

}  // namespace
