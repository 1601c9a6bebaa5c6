// The frame pipeline on lavapipe, presenting into a real X11 window (the test run has
// a display: Xvfb); pixels are read back from the X server. What stacks over what when
// GPU painters draw: the raster, the main tree's painters, the overlay's painters in
// the overlay's own target, the over layers, the overlay.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "caja_vista.hpp"
#include "quorbel_hal/gpu_paint.hpp"
#include "quorbel_hal/surface.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/runtime.hpp"

// Last: Xlib's macros (None, Bool, True) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gpu_en_ventana.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorbel_ui::eventloop;
using V = quorbel_compositor::ViewNode;

constexpr unsigned LADO = 256;

// Which texture each GPU painter was handed, and the frame's two targets.
struct Destinos {
  const quorbel_hal::Textura* principal = nullptr;
  const quorbel_hal::Textura* del_overlay = nullptr;
  const quorbel_hal::Textura* intermedia = nullptr;
  const quorbel_hal::Textura* overlay = nullptr;
};
Destinos DESTINOS;

scene::Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return scene::Color::from_rgba8(r, g, b);
}

using quorbel_prueba::caja_absoluta;

// A painter that fills its node's rectangle of the target with one opaque colour.
V pintor(float x, float y, float w, float h, std::array<std::uint8_t, 3> c,
         const quorbel_hal::Textura** visto) {
  V n = caja_absoluta(x, y, w, h);
  n.rare_mut().gpu_painter =
      quorbel_compositor::GpuPainter([c, visto](const quorbel_hal::GpuPaintTarget& t,
                                                const quorbel_layout::Rect& r, std::uint32_t, std::uint32_t) {
        *visto = t.target;
        DESTINOS.intermedia = t.frame->intermediate_view.get();
        DESTINOS.overlay = t.frame->overlay_view().get();
        const auto w = static_cast<std::uint32_t>(r.w), h = static_cast<std::uint32_t>(r.h);
        std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
        for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + i);
        EXPECT_TRUE(t.frame->subir_rgba8_en(*t.target, static_cast<std::uint32_t>(r.x),
                                            static_cast<std::uint32_t>(r.y), w, h, px, w * 4));
      });
  return n;
}

struct AppCapas {
  struct Model {};
  struct Nada {};
  using Msg = std::variant<Nada>;
  using View = quorbel_compositor::View<Msg>;
  static Model init(const quorbel_ui::Handle<Msg>&) { return {}; }
  static Model update(Model m, Msg, const quorbel_ui::Handle<Msg>&) { return m; }
  static View view(const Model&) {
    V raiz = caja_absoluta(0, 0, LADO, LADO, rgb(0, 0, 255));
    raiz.children.push_back(pintor(0, 0, 128, 128, {0, 255, 0}, &DESTINOS.principal));
    V capa = caja_absoluta(32, 32, 32, 32, rgb(255, 0, 0));
    capa.over_layer = true;
    raiz.children.push_back(std::move(capa));
    V otra = caja_absoluta(160, 160, 48, 48, rgb(255, 128, 0));
    otra.over_layer = true;
    raiz.children.push_back(std::move(otra));
    return View(std::move(raiz));
  }
  static std::optional<View> view_overlay(const Model&) {
    V raiz = caja_absoluta(0, 0, LADO, LADO);
    raiz.children.push_back(caja_absoluta(96, 96, 16, 16, rgb(255, 255, 0)));
    raiz.children.push_back(pintor(176, 176, 16, 16, {255, 0, 255}, &DESTINOS.del_overlay));
    return View(std::move(raiz));
  }
  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent&) { return std::nullopt; }
};

// The resume that builds the stack and runs the first frame. (g++ 12 sees the other
// alternatives of the event variant as maybe uninitialised here; they are not.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void reanudar(FakeBackend& b, EventLoop& loop) {
  b.empujar(BackendEvent{backend_event::Resumed{}});
  loop.pasada();
}
#pragma GCC diagnostic pop

// Windows of other tests would cover the pixels read back: this runs alone.
TEST(CuadroVulkanTiming, GpuPaintersLieUnderTheOverLayersAndTheOverlayAndTheOverlaysDrawInItsTarget) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) GTEST_SKIP() << "sin display X11";
  XSetWindowAttributes atributos{};
  atributos.override_redirect = True;
  const ::Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, LADO, LADO, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &atributos);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != MapNotify);
  {
    auto backend = std::make_unique<FakeBackend>();
    FakeBackend* b = backend.get();
    EventLoop loop(std::move(backend), quorbel_ui::erase_app<AppCapas>(),
                   std::make_unique<quorbel_prueba::GpuEnVentana>(d, w, LADO, LADO));
    reanudar(*b, loop);
    ASSERT_TRUE(loop.runtime().state());
    EXPECT_EQ(DESTINOS.principal, DESTINOS.intermedia);
    EXPECT_EQ(DESTINOS.del_overlay, DESTINOS.overlay);
    loop.runtime().state()->hal.esperar_inactivo();
    struct Punto {
      int x, y;
      unsigned long rgb;
      const char* que;
    };
    for (const Punto p : {Punto{10, 10, 0x00FF00, "el pintor sobre el raster"},
                          Punto{48, 48, 0xFF0000, "la capa over sobre el pintor"},
                          Punto{104, 104, 0xFFFF00, "el overlay sobre el pintor"},
                          Punto{164, 164, 0xFF8000, "la otra capa over"},
                          Punto{184, 184, 0xFF00FF, "el pintor del overlay sobre la capa over"},
                          Punto{240, 16, 0x0000FF, "el fondo"}}) {
      SCOPED_TRACE(p.que);
      unsigned long visto = ~0ul;
      const auto limite = std::chrono::steady_clock::now() + 5s;
      do {
        XImage* img = XGetImage(d, w, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (img != nullptr) {
          visto = XGetPixel(img, 0, 0) & 0xFFFFFF;
          XDestroyImage(img);
        }
        if (visto == p.rgb) break;
        std::this_thread::sleep_for(10ms);
      } while (std::chrono::steady_clock::now() < limite);
      EXPECT_EQ(visto, p.rgb) << std::hex << visto;
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

}  // namespace
