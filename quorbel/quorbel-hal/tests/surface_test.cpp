// Window surfaces on lavapipe, presenting into real X11 windows (the test run has a
// display: Xvfb); pixels are read back from the X server.

#include "quorbel_hal/surface.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "cadena.hpp"
#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/compositores.hpp"
#include "quorbel_hal/fuera_de_pantalla.hpp"
#include "xlib.hpp"

// Last: Xlib's macros (None, Bool, True) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using quorbel_hal::Frame;
using quorbel_hal::Hal;
using quorbel_hal::SurfaceError;
using quorbel_hal::TamanoFisico;
using quorbel_hal::WindowSurface;
namespace aviso = quorbel_hal::aviso;

// Whether a window gives its X11 handles, which a software driver's surface presents
// to through shared memory; one that keeps them presents through the swapchain.
enum class Manijas : std::uint8_t { Dadas, Ocultas };

// A plain X11 window at the top-left corner of the screen, mapped.
class VentanaX final : public quorbel_hal::VentanaNativa {
 public:
  VentanaX(Display* d, unsigned w, unsigned h, Manijas manijas = Manijas::Dadas) : d_(d), manijas_(manijas) {
    XSetWindowAttributes atributos{};
    atributos.override_redirect = True;  // no window manager may move it
    atributos.background_pixel = 0;
    ventana_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &atributos);
    XSelectInput(d_, ventana_, StructureNotifyMask);
    XMapWindow(d_, ventana_);
    XEvent e;
    do XNextEvent(d_, &e);
    while (e.type != MapNotify);
  }
  ~VentanaX() override {
    XDestroyWindow(d_, ventana_);
    XSync(d_, False);
  }
  TamanoFisico inner_size() const override {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, ventana_, &a);
    return {static_cast<std::uint32_t>(a.width), static_cast<std::uint32_t>(a.height)};
  }
  std::expected<std::uint64_t, std::string> crear_vk_surface(void* instancia) const override {
    auto s = quorbel_hal::detail::crear_surface_xlib(static_cast<VkInstance>(instancia), d_, ventana_);
    if (!s) return std::unexpected(s.error());
    return reinterpret_cast<std::uint64_t>(*s);
  }
  std::optional<ManijasX11> manijas_x11() const override {
    if (manijas_ == Manijas::Ocultas) return std::nullopt;
    return ManijasX11{d_, ventana_};
  }
  void redimensionar(unsigned w, unsigned h) {
    XResizeWindow(d_, ventana_, w, h);
    XSync(d_, False);
  }
  // 0xRRGGBB of the pixel as the X server holds it.
  unsigned long pixel(int x, int y) const {
    XImage* img = XGetImage(d_, ventana_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return ~0ul;
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // Polls: presentation reaches the server asynchronously.
  bool espera_pixel(int x, int y, unsigned long esperado, unsigned long* visto = nullptr) const {
    const auto limite = std::chrono::steady_clock::now() + 5s;
    unsigned long p = 0;
    do {
      p = pixel(x, y);
      if (cerca(p, esperado)) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < limite);
    if (visto != nullptr) *visto = p;
    return false;
  }
  Display* display() const { return d_; }
  Window id() const { return ventana_; }

 private:
  static bool cerca(unsigned long a, unsigned long b) {
    for (int s = 0; s < 24; s += 8) {
      const int ca = static_cast<int>((a >> s) & 0xFF), cb = static_cast<int>((b >> s) & 0xFF);
      if (std::abs(ca - cb) > 2) return false;
    }
    return true;
  }
  Display* d_;
  Manijas manijas_;
  Window ventana_;
};

// A w × h RGBA8 image of one 0xRRGGBB colour.
std::vector<std::uint8_t> rgba_de(std::uint32_t w, std::uint32_t h, unsigned long rgb) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < p.size(); i += 4) {
    p[i] = static_cast<std::uint8_t>(rgb >> 16);
    p[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    p[i + 2] = static_cast<std::uint8_t>(rgb);
    p[i + 3] = 255;
  }
  return p;
}

class SurfaceXTiming : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    auto h = Hal::new_inner();
    if (h) hal_ = new Hal(std::move(*h));
  }
  static void TearDownTestSuite() {
    delete hal_;
    hal_ = nullptr;
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }
  void SetUp() override {
    if (display_ == nullptr) GTEST_SKIP() << "sin display X11";
    ASSERT_NE(hal_, nullptr) << "lavapipe no levantó";
  }
  // Every test ends without a validation message or other warning.
  void TearDown() override {
    if (display_ != nullptr && revisar_avisos_) {
      EXPECT_EQ(captura_.lineas(), std::vector<std::string>{});
    }
  }

  std::shared_ptr<VentanaX> ventana(unsigned w, unsigned h, Manijas manijas = Manijas::Dadas) {
    return std::make_shared<VentanaX>(display_, w, h, manijas);
  }
  static std::unique_ptr<WindowSurface> surface(const std::shared_ptr<VentanaX>& v) {
    auto s = WindowSurface::create(*hal_, v);
    EXPECT_TRUE(s.has_value()) << quorbel_hal::to_string(s.error());
    return s ? std::move(*s) : nullptr;
  }
  static Frame adquirir(quorbel_hal::Surface& s) {
    auto f = s.acquire();
    if (!f) {
      ADD_FAILURE() << quorbel_hal::to_string(f.error());
      std::abort();
    }
    return std::move(*f);
  }
  static void limpiar_y_presentar(quorbel_hal::Surface& s, std::array<float, 4> color) {
    Frame f = adquirir(s);
    f.limpiar(*f.intermediate_view, color);
    s.present(std::move(f), *hal_);
  }

  static inline Display* display_ = nullptr;
  static inline Hal* hal_ = nullptr;
  aviso::Captura captura_;
  bool revisar_avisos_ = true;
};

TEST_F(SurfaceXTiming, ConfiguresAnUnormFormatAndMailbox) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  // lavapipe's X11 surfaces offer B8G8R8A8_SRGB first and B8G8R8A8_UNORM; the copy
  // passes values through, so the unorm one is taken.
  EXPECT_EQ(s->formato(), quorbel_hal::Formato::Bgra8Unorm);
  EXPECT_EQ(s->present_mode(), quorbel_hal::PresentMode::Mailbox);
  EXPECT_EQ(s->tamano(), (TamanoFisico{64, 48}));
  Frame f = adquirir(*s);
  EXPECT_EQ(f.width, 64u);
  EXPECT_EQ(f.height, 48u);
  EXPECT_EQ(f.intermediate_view->ancho(), 64u);
  EXPECT_NE(f.intermediate_view, f.overlay_view());
  s->present(std::move(f), *hal_);
}

TEST_F(SurfaceXTiming, PresentsTheClearColourThenAnUploadedImage) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  // 0.2 × 255 = 51, 0.4 × 255 = 102, 0.6 × 255 = 153: no sRGB encoding on the way.
  limpiar_y_presentar(*s, {0.2f, 0.4f, 0.6f, 1.0f});
  unsigned long visto = 0;
  EXPECT_TRUE(v->espera_pixel(32, 24, 0x336699, &visto)) << std::hex << visto;

  // Left half red, right half blue, rows padded to 300 bytes.
  const std::uint32_t fila = 300;
  std::vector<std::uint8_t> imagen(fila * 48, 0xEE);
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = &imagen[y * fila + x * 4];
      p[0] = x < 32 ? 200 : 10;
      p[1] = 20;
      p[2] = x < 32 ? 30 : 220;
      p[3] = 255;
    }
  }
  Frame f = adquirir(*s);
  ASSERT_TRUE(f.subir_rgba8(*f.intermediate_view, imagen, fila).has_value());
  s->present(std::move(f), *hal_);
  EXPECT_TRUE(v->espera_pixel(5, 5, 0xC8141E, &visto)) << std::hex << visto;
  EXPECT_TRUE(v->espera_pixel(60, 40, 0x0A14DC, &visto)) << std::hex << visto;
}

// The main intermediate is kept in the window's BGRA format and copied as it is; the
// compositing passes draw into it with pipelines of that format.
TEST_F(SurfaceXTiming, CompositingPassesOnTheWindowsFormatReachTheScreenUnchanged) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  auto overlay = quorbel_hal::OverlayCompositor::create(*hal_);
  auto filtro = quorbel_hal::ColorFilterCompositor::create(*hal_);
  auto fuente = quorbel_hal::crear_textura(*hal_, 64, 48);
  ASSERT_TRUE(overlay && filtro && fuente);
  std::vector<std::uint8_t> rojo(64 * 48 * 4);
  for (std::size_t i = 0; i < rojo.size(); i += 4) {
    rojo[i] = 200;
    rojo[i + 1] = 20;
    rojo[i + 2] = 30;
    rojo[i + 3] = 255;
  }
  // Red and blue trade places in the bottom half.
  const quorbel_hal::MatrizColor cambiar{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  Frame f = adquirir(*s);
  ASSERT_TRUE(f.subir_rgba8(**fuente, rojo, 64 * 4).has_value());
  f.limpiar(*f.intermediate_view, {0.2f, 0.4f, 0.6f, 1.0f});
  ASSERT_TRUE(overlay->composite_rect(f, *f.intermediate_view, **fuente, {0, 0, 32, 48}, 64, 48).has_value());
  ASSERT_TRUE(filtro->apply(f, *f.intermediate_view, 64, 48, {0, 24, 64, 24}, cambiar).has_value());
  s->present(std::move(f), *hal_);
  unsigned long visto = 0;
  EXPECT_TRUE(v->espera_pixel(5, 5, 0xC8141E, &visto)) << std::hex << visto;
  EXPECT_TRUE(v->espera_pixel(60, 5, 0x336699, &visto)) << std::hex << visto;
  EXPECT_TRUE(v->espera_pixel(5, 40, 0x1E14C8, &visto)) << std::hex << visto;
  EXPECT_TRUE(v->espera_pixel(60, 40, 0x996633, &visto)) << std::hex << visto;
}

// A surface's two textures get their first clear from the first frame that uses them
// (none before a whole upload): whatever a frame leaves unwritten shows cleared, also
// where the memory held another window's pixels, and a frame dropped unsubmitted
// leaves the clear to the next one.
TEST_F(SurfaceXTiming, WhatTheFirstFramesLeaveUnwrittenShowsCleared) {
  auto pixeles = [](std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
    std::vector<std::uint8_t> p(std::size_t{w} * h * 4, 255);
    for (std::size_t i = 0; i < p.size(); i += 4) std::copy(c.begin(), c.end(), p.begin() + i);
    return p;
  };
  auto overlay = quorbel_hal::OverlayCompositor::create(*hal_);
  ASSERT_TRUE(overlay);
  {
    // Small textures come from the driver's heap: freed, their memory may be the next
    // window's.
    auto otra = ventana(64, 48);
    auto s = surface(otra);
    ASSERT_TRUE(s);
    Frame f = adquirir(*s);
    const auto rojo = pixeles(64, 48, {200, 20, 30});
    ASSERT_TRUE(f.subir_rgba8(*f.intermediate_view, rojo, 64 * 4).has_value());
    ASSERT_TRUE(f.subir_rgba8(*f.overlay_view(), rojo, 64 * 4).has_value());
    s->present(std::move(f), *hal_);
    EXPECT_TRUE(otra->espera_pixel(5, 5, 0xC8141E));
  }
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  std::shared_ptr<const quorbel_hal::Textura> principal, del_overlay;
  {
    Frame f = adquirir(*s);
    principal = f.intermediate_view;
    del_overlay = f.overlay_view();
    EXPECT_TRUE(principal->interna().por_iniciar);
    ASSERT_TRUE(
        f.subir_rgba8_en(*f.intermediate_view, 0, 0, 16, 16, pixeles(16, 16, {0, 255, 0}), 64).has_value());
    EXPECT_FALSE(principal->interna().por_iniciar);
  }  // dropped without presenting
  EXPECT_TRUE(principal->interna().por_iniciar);
  EXPECT_TRUE(del_overlay->interna().por_iniciar);

  Frame f = adquirir(*s);
  ASSERT_TRUE(
      f.subir_rgba8_en(*f.intermediate_view, 40, 24, 16, 16, pixeles(16, 16, {10, 20, 220}), 64).has_value());
  // The overlay texture, never written, is transparent: the target stays as it is.
  ASSERT_TRUE(overlay->composite(f, *f.intermediate_view, *f.overlay_view()).has_value());
  s->present(std::move(f), *hal_);
  unsigned long visto = 0;
  EXPECT_TRUE(v->espera_pixel(45, 28, 0x0A14DC, &visto)) << std::hex << visto;
  EXPECT_TRUE(v->espera_pixel(5, 5, 0x000000, &visto)) << std::hex << visto;
  EXPECT_TRUE(v->espera_pixel(60, 5, 0x000000, &visto)) << std::hex << visto;
  EXPECT_FALSE(principal->interna().por_iniciar);
  EXPECT_FALSE(del_overlay->interna().por_iniciar);
}

// Frames that say which rows they changed are copied to the screen by those rows,
// and each swapchain image gets what changed since it was last written: after the
// images have taken turns many times the window shows what whole copies show. Each
// step holds two frames at once, so that they get two images: the first uploads
// rows, the second changes nothing and is presented last, onto the image that
// lacks the first one's rows.
TEST_F(SurfaceXTiming, ACopyOfTheChangedRowsShowsWhatAWholeCopyShowsAsTheImagesTakeTurns) {
  constexpr std::uint32_t W = 64, H = 48;
  auto v = ventana(W, H);
  auto s = surface(v);
  ASSERT_TRUE(s);
  // 0xRRGGBB per row, as the intermediate holds it.
  std::vector<unsigned long> filas(H, 0x336699);
  limpiar_y_presentar(*s, {0.2f, 0.4f, 0.6f, 1.0f});
  struct Paso {
    std::uint32_t y, alto;  // rows uploaded, none when `alto` is 0
    bool dicho;             // the frame says what it changed
  };
  std::vector<Paso> pasos;
  for (std::uint32_t k = 0; k < 14; ++k) pasos.push_back({(k * 7) % (H - 4), 3 + k % 3, true});
  pasos.push_back({0, 0, true});    // nothing changed
  pasos.push_back({40, 4, false});  // said nothing: copied whole
  pasos.push_back({10, 2, true});
  pasos.push_back({0, 0, true});
  auto leer = [&] {
    XImage* img = XGetImage(v->display(), v->id(), 0, 0, W, H, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (img == nullptr) return out;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x)
        out.push_back(XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
  };
  for (std::size_t k = 0; k < pasos.size(); ++k) {
    const Paso& p = pasos[k];
    const unsigned long color = 0x101010ul * (k % 15 + 1) ^ 0x00FF00ul * (k % 2);
    Frame f = adquirir(*s);
    Frame g = adquirir(*s);
    if (p.alto > 0) {
      std::vector<std::uint8_t> banda(W * p.alto * 4);
      for (std::size_t i = 0; i < banda.size(); i += 4) {
        banda[i] = static_cast<std::uint8_t>(color >> 16);
        banda[i + 1] = static_cast<std::uint8_t>(color >> 8);
        banda[i + 2] = static_cast<std::uint8_t>(color);
        banda[i + 3] = 255;
      }
      ASSERT_TRUE(f.subir_rgba8_en(*f.intermediate_view, 0, p.y, W, p.alto, banda, W * 4).has_value());
      for (std::uint32_t y = p.y; y < p.y + p.alto; ++y) filas[y] = color;
    }
    if (p.dicho) f.filas_cambiadas(p.y, p.y + p.alto);
    s->present(std::move(f), *hal_);
    g.filas_cambiadas(0, 0);
    s->present(std::move(g), *hal_);
    std::vector<unsigned long> esperado;
    for (std::uint32_t y = 0; y < H; ++y) esperado.insert(esperado.end(), W, filas[y]);
    // Presentation reaches the server a moment after the present.
    std::vector<unsigned long> visto;
    for (int intento = 0; intento < 200 && visto != esperado; ++intento) {
      if (intento > 0) std::this_thread::sleep_for(10ms);
      visto = leer();
    }
    std::size_t distintos = 0;
    for (std::size_t i = 0; i < esperado.size(); ++i)
      distintos += i >= visto.size() || visto[i] != esperado[i];
    EXPECT_EQ(distintos, 0u) << "frame " << k;
  }
}

// Uploads of a huge page or more go through buffers of their own alignment, made as
// each frame slot first needs one: whole images and rectangles land where they belong
// from every slot, frame after frame.
TEST_F(SurfaceXTiming, WindowSizedUploadsReachTheScreenFromEverySlot) {
  constexpr std::uint32_t W = 1024, H = 768;
  auto v = ventana(W, H);
  auto s = surface(v);
  ASSERT_TRUE(s);
  unsigned long visto = 0;
  for (std::uint32_t k = 0; k < 4; ++k) {
    const unsigned long fondo = 0x204060ul + 0x100000ul * k, caja = 0xC01020ul + 0x000010ul * k;
    Frame f = adquirir(*s);
    ASSERT_TRUE(f.subir_rgba8(*f.intermediate_view, rgba_de(W, H, fondo), W * 4).has_value());
    // A rectangle of more than a huge page's rows, away from the corner.
    ASSERT_TRUE(f.subir_rgba8_en(*f.intermediate_view, 100, 50, 800, 700, rgba_de(800, 700, caja), 800 * 4)
                    .has_value());
    s->present(std::move(f), *hal_);
    for (const auto& [x, y, rgb] : {std::tuple{10, 10, fondo}, {W - 5, H - 5, fondo}, {99, 400, fondo},
                                     {100, 50, caja}, {899, 749, caja}, {500, 400, caja}, {900, 400, fondo}}) {
      EXPECT_TRUE(v->espera_pixel(static_cast<int>(x), static_cast<int>(y), rgb, &visto))
          << "frame " << k << " (" << x << ", " << y << "): " << std::hex << visto;
    }
  }
}

TEST_F(SurfaceXTiming, UploadRefusesImagesOfTheWrongSize) {
  auto v = ventana(16, 16);
  auto s = surface(v);
  ASSERT_TRUE(s);
  Frame f = adquirir(*s);
  std::vector<std::uint8_t> corta(16 * 4 * 15);
  auto r = f.subir_rgba8(*f.intermediate_view, corta, 64);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "imagen de 960 bytes; una textura de 16x16 necesita 1024");
  EXPECT_FALSE(f.subir_rgba8(*f.intermediate_view, std::vector<std::uint8_t>(4096), 60).has_value());
  // Two uploads in one frame use separate staging memory.
  std::vector<std::uint8_t> a(1024, 0x40), b(1024, 0x80);
  EXPECT_TRUE(f.subir_rgba8(*f.overlay_view(), a, 64).has_value());
  EXPECT_TRUE(f.subir_rgba8(*f.intermediate_view, b, 64).has_value());
  s->present(std::move(f), *hal_);
  EXPECT_TRUE(v->espera_pixel(8, 8, 0x808080));
}

// Each frame slot's upload buffer holds a whole window from the first frames on: a
// whole-window change after small ones makes no buffer anew (one made then faults on
// every page of it as it is written, tens of milliseconds for a window's size on a
// software driver under load), and a resize makes them at the new size.
// A software driver's present writes the whole window over the X connection: the
// socket takes it in one write as far as net.core.wmem_max lets any user, instead of
// a score of hand-overs to the X server.
TEST_F(SurfaceXTiming, TheXConnectionTakesAWholeFrameInOneWrite) {
  std::ifstream limite_del_sistema("/proc/sys/net/core/wmem_max");
  long wmem_max = 0;
  if (!(limite_del_sistema >> wmem_max)) GTEST_SKIP() << "sin /proc/sys/net/core/wmem_max";
  // A connection of its own: the suite's may have been grown by an earlier test.
  Display* propio = XOpenDisplay(nullptr);
  ASSERT_NE(propio, nullptr);
  sockaddr_storage local{};
  socklen_t largo_local = sizeof local;
  if (getsockname(ConnectionNumber(propio), reinterpret_cast<sockaddr*>(&local), &largo_local) != 0 ||
      local.ss_family != AF_UNIX) {
    XCloseDisplay(propio);
    GTEST_SKIP() << "el display no es local: su conexión ajusta su propio búfer";
  }
  const auto envio = [&] {
    int bytes = 0;
    socklen_t largo = sizeof bytes;
    EXPECT_EQ(getsockopt(ConnectionNumber(propio), SOL_SOCKET, SO_SNDBUF, &bytes, &largo), 0);
    return long{bytes};
  };
  const long antes = envio();
  {
    auto v = std::make_shared<VentanaX>(propio, 1280, 800);
    auto s = surface(v);
    ASSERT_TRUE(s);
    // Linux reports twice the size granted.
    const long esperado = std::max(antes, 2 * std::min<long>(quorbel_hal::detail::ENVIO_X_PEDIDO, wmem_max));
    EXPECT_EQ(envio(), esperado) << "antes " << antes << ", wmem_max " << wmem_max;
    if (wmem_max >= 1280 * 800 * 4) {
      EXPECT_GE(envio(), 1280 * 800 * 4 + 28);
    }
    limpiar_y_presentar(*s, {0.0f, 0.5f, 1.0f, 1.0f});
    unsigned long visto = 0;
    EXPECT_TRUE(v->espera_pixel(1279, 799, 0x0080FF, &visto)) << std::hex << visto;
  }
  XCloseDisplay(propio);
}

TEST_F(SurfaceXTiming, EachSlotsUploadBufferHoldsTheWholeWindowAndIsKept) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  // The buffer of each slot: its mapping and size.
  auto buffers = [](Frame& f) {
    std::vector<std::pair<void*, VkDeviceSize>> b;
    for (const auto& r : f.interno().cadena->ranuras)
      b.emplace_back(r.staging.empty() ? nullptr : r.staging[0].mapa,
                     r.staging.empty() ? 0 : r.staging[0].tamano);
    return b;
  };
  // Whole, then a row, a row, whole: the slots take turns.
  const struct { std::uint32_t y, alto; } pasos[] = {{0, 48}, {10, 1}, {20, 1}, {0, 48}, {0, 48}, {30, 2}};
  std::vector<std::pair<void*, VkDeviceSize>> primeros;
  for (std::size_t k = 0; k < std::size(pasos); ++k) {
    Frame f = adquirir(*s);
    const auto& p = pasos[k];
    std::vector<std::uint8_t> pixeles(std::size_t{64} * p.alto * 4, static_cast<std::uint8_t>(k * 40));
    ASSERT_TRUE(f.subir_rgba8_en(*f.intermediate_view, 0, p.y, 64, p.alto, pixeles, 64 * 4).has_value());
    f.filas_cambiadas(p.y, p.y + p.alto);
    const auto ahora = buffers(f);
    for (const auto& [mapa, tamano] : ahora) {
      if (mapa != nullptr) {
        EXPECT_GE(tamano, VkDeviceSize{64 * 48 * 4}) << "paso " << k;
      }
    }
    if (k == 1) primeros = ahora;
    if (k > 1) {
      EXPECT_EQ(ahora, primeros) << "paso " << k;
    }
    s->present(std::move(f), *hal_);
  }
  v->redimensionar(80, 60);
  s->resize(80, 60);
  Frame f = adquirir(*s);
  std::vector<std::uint8_t> pixeles(std::size_t{80} * 4, 0x7f);
  ASSERT_TRUE(f.subir_rgba8_en(*f.intermediate_view, 0, 5, 80, 1, pixeles, 80 * 4).has_value());
  EXPECT_GE(buffers(f)[f.interno().ranura].second, VkDeviceSize{80 * 60 * 4});
  s->present(std::move(f), *hal_);
}

TEST_F(SurfaceXTiming, ResizeFollowsTheWindowAndAnUnchangedSizeDoesNothing) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  limpiar_y_presentar(*s, {0, 0, 0, 1});
  v->redimensionar(80, 40);
  s->resize(80, 40);
  EXPECT_EQ(s->tamano(), (TamanoFisico{80, 40}));
  Frame f = adquirir(*s);
  EXPECT_EQ(f.width, 80u);
  EXPECT_EQ(f.intermediate_view->alto(), 40u);
  auto textura = f.intermediate_view;
  s->present(std::move(f), *hal_);
  s->resize(80, 40);
  Frame g = adquirir(*s);
  EXPECT_EQ(g.intermediate_view, textura);  // same texture: nothing was remade
  s->present(std::move(g), *hal_);

  v->redimensionar(1, 1);
  s->resize(0, 0);
  EXPECT_EQ(s->tamano(), (TamanoFisico{1, 1}));
  limpiar_y_presentar(*s, {1, 1, 1, 1});
}

// The overlay texture is made by the first frame that asks for it, shared by the
// frames after it, and made again at a new size after a resize.
TEST_F(SurfaceXTiming, TheOverlayTextureIsMadeWhenFirstAskedForAndAtEachSize) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  limpiar_y_presentar(*s, {0, 0, 0, 1});
  Frame f = adquirir(*s);
  const std::shared_ptr<const quorbel_hal::Textura> primera = f.overlay_view();
  ASSERT_TRUE(primera);
  EXPECT_NE(primera, f.intermediate_view);
  EXPECT_EQ(primera->ancho(), 64u);
  EXPECT_EQ(primera->alto(), 48u);
  s->present(std::move(f), *hal_);
  Frame g = adquirir(*s);
  EXPECT_EQ(g.overlay_view(), primera);
  s->present(std::move(g), *hal_);

  v->redimensionar(80, 40);
  s->resize(80, 40);
  Frame h = adquirir(*s);
  const std::shared_ptr<const quorbel_hal::Textura> otra = h.overlay_view();
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->ancho(), 80u);
  EXPECT_EQ(otra->alto(), 40u);
  s->present(std::move(h), *hal_);
}

TEST_F(SurfaceXTiming, AResizeTheSurfaceWasNotToldOfIsRecoveredConsistently) {
  auto v = ventana(64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  limpiar_y_presentar(*s, {0, 0, 0, 1});
  v->redimensionar(50, 30);
  // The swapchain may go on as suboptimal for a frame or be outdated at once; either
  // way every frame's size is that of the swapchain really configured.
  for (int i = 0; i < 4; ++i) {
    Frame f = adquirir(*s);
    EXPECT_EQ(f.width, s->tamano().ancho);
    EXPECT_EQ(f.height, s->tamano().alto);
    EXPECT_EQ(f.intermediate_view->ancho(), f.width);
    f.limpiar(*f.intermediate_view, {0, 1, 0, 1});
    s->present(std::move(f), *hal_);
  }
  s->resize(50, 30);
  EXPECT_EQ(s->tamano(), (TamanoFisico{50, 30}));
  EXPECT_TRUE(v->espera_pixel(45, 25, 0x00FF00));
}

TEST_F(SurfaceXTiming, AFrameDroppedWithoutPresentingDoesNotStallTheNext) {
  auto v = ventana(32, 32);
  auto s = surface(v);
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) {
    Frame f = adquirir(*s);  // dropped: its image stays acquired
  }
  limpiar_y_presentar(*s, {1, 0, 0, 1});
  EXPECT_TRUE(v->espera_pixel(16, 16, 0xFF0000));
}

TEST_F(SurfaceXTiming, AfterALossReportPresentSkipsAndAcquireAnswersDeviceLost) {
  auto propio = Hal::new_inner();
  ASSERT_TRUE(propio.has_value());
  auto v = ventana(32, 32);
  auto s = WindowSurface::create(*propio, v);
  ASSERT_TRUE(s.has_value());
  Frame f = adquirir(**s);
  quorbel_hal::detail::informar_perdida(*propio->device(), "Unknown", "simulada");
  (*s)->present(std::move(f), *propio);
  EXPECT_TRUE((*s)->device_lost());
  auto otra = (*s)->acquire();
  ASSERT_FALSE(otra.has_value());
  EXPECT_EQ(otra.error().kind, SurfaceError::Kind::DeviceLost);
  EXPECT_EQ(captura_.lineas(),
            (std::vector<std::string>{
                "quorbel-hal: DEVICE PERDIDO (Unknown): simulada",
                "quorbel-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire",
            }));
  revisar_avisos_ = false;
  // The rebuilt stack presents again into the same window.
  (*s)->soltar_vk_surface();
  EXPECT_FALSE((*s)->tiene_vk_surface());
  auto nuevo = Hal::recreate_for_window(v);
  ASSERT_TRUE(nuevo.has_value()) << quorbel_hal::to_string(nuevo.error());
  EXPECT_FALSE(quorbel_hal::device_perdido_global());
  s->reset();
  Frame g = adquirir(*nuevo->second);
  g.limpiar(*g.intermediate_view, {0, 0, 1, 1});
  nuevo->second->present(std::move(g), nuevo->first);
  EXPECT_TRUE(v->espera_pixel(16, 16, 0x0000FF));
}

TEST_F(SurfaceXTiming, RawSurfaceOnXlibHandles) {
  auto v = ventana(40, 30);
  auto s = quorbel_hal::RawSurface::create(*hal_, v->display(), v->id(), 40, 30);
  ASSERT_TRUE(s.has_value()) << quorbel_hal::to_string(s.error());
  limpiar_y_presentar(**s, {0, 1, 1, 1});
  EXPECT_TRUE(v->espera_pixel(20, 15, 0x00FFFF));
  ASSERT_TRUE((*s)->recreate().has_value());
  v->redimensionar(20, 20);
  (*s)->resize(20, 20);
  EXPECT_EQ((*s)->tamano(), (TamanoFisico{20, 20}));
  limpiar_y_presentar(**s, {1, 0, 1, 1});
  EXPECT_TRUE(v->espera_pixel(10, 10, 0xFF00FF));
}

TEST_F(SurfaceXTiming, UseAfterReleasingTheNativeSurfaceStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto v = ventana(16, 16);
  auto s = surface(v);
  ASSERT_TRUE(s);
  s->soltar_vk_surface();
  EXPECT_DEATH((void)s->acquire(), "WindowSurface usada después de soltar su VkSurface");
  EXPECT_DEATH(s->resize(20, 20), "WindowSurface usada después de soltar su VkSurface");
}

// ---- the present through shared memory -----------------------------------------------

// An image of 0xRRGGBB pixels, row after row, as the test draws and the server shows it.
struct Imagen {
  std::uint32_t w = 0, h = 0;
  std::vector<unsigned long> px;
  void caja(std::uint32_t x0, std::uint32_t y0, std::uint32_t cw, std::uint32_t ch, unsigned long rgb) {
    for (std::uint32_t y = y0; y < y0 + ch; ++y)
      for (std::uint32_t x = x0; x < x0 + cw; ++x) px[std::size_t{y} * w + x] = rgb;
  }
};
// The window's pixels, once they equal `esperada` or after 5 s.
Imagen captura(const VentanaX& v, const Imagen& esperada) {
  Imagen vista{esperada.w, esperada.h, {}};
  for (int intento = 0; intento < 500 && vista.px != esperada.px; ++intento) {
    if (intento > 0) std::this_thread::sleep_for(10ms);
    vista.px.clear();
    XImage* img = XGetImage(v.display(), v.id(), 0, 0, esperada.w, esperada.h, AllPlanes, ZPixmap);
    if (img == nullptr) continue;
    for (std::uint32_t y = 0; y < esperada.h; ++y)
      for (std::uint32_t x = 0; x < esperada.w; ++x)
        vista.px.push_back(XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
    XDestroyImage(img);
  }
  return vista;
}
std::size_t distintos(const Imagen& a, const Imagen& b) {
  if (a.px.size() != b.px.size()) return std::max(a.px.size(), b.px.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
  return n;
}

// On a software driver a window that gives its X handles is presented through shared
// memory, one that keeps them through the swapchain: after every kind of frame both
// show the same pixels, those drawn. Only changed rows are put through shared memory,
// so a stale box, a lost exposure or a dropped frame's rows would show.
TEST_F(SurfaceXTiming, SharedMemoryShowsWhatTheSwapchainShowsAfterEveryKindOfFrame) {
  struct Caja {
    std::uint32_t x, y, w, h;
    unsigned long rgb;
  };
  struct Paso {
    const char* nombre;
    std::vector<Caja> cajas;  // uploaded, and said as changed rows
    enum Antes : std::uint8_t { Nada, Expuesta, CuadroSoltado, Redimensionada, Reconstruida } antes = Nada;
  };
  constexpr std::uint32_t W = 96, H = 64;
  const std::vector<Paso> pasos{
      {"entera", {{0, 0, W, H, 0x204060}}},
      {"una caja", {{8, 10, 30, 8, 0xC01020}}},
      {"la caja se mueve", {{8, 10, 30, 8, 0x204060}, {40, 30, 30, 8, 0x10C020}}},
      {"nada cambia", {}},
      {"expuesta, nada cambia", {}, Paso::Expuesta},
      {"tras un cuadro soltado", {{50, 5, 20, 10, 0x8080F0}}, Paso::CuadroSoltado},
      {"otro tamaño", {{0, 0, 80, 50, 0x603010}}, Paso::Redimensionada},
      {"una caja al nuevo tamaño", {{10, 40, 20, 10, 0x30F0F0}}},
      {"tras reconstruir", {{0, 0, 80, 50, 0x405060}, {70, 0, 10, 50, 0xF0F030}}, Paso::Reconstruida},
      {"una caja tras reconstruir", {{5, 5, 10, 5, 0xF030F0}}},
  };
  std::vector<std::vector<Imagen>> vistas;
  for (const Manijas manijas : {Manijas::Dadas, Manijas::Ocultas}) {
    SCOPED_TRACE(manijas == Manijas::Dadas ? "memoria compartida" : "swapchain");
    auto v = ventana(W, H, manijas);
    std::optional<Hal> propio;
    auto s = surface(v);
    ASSERT_TRUE(s);
    const auto camino = manijas == Manijas::Dadas ? quorbel_hal::Presentacion::MemoriaCompartida
                                                  : quorbel_hal::Presentacion::Swapchain;
    EXPECT_EQ(s->presentacion(), camino);
    Imagen esperada{W, H, std::vector<unsigned long>(std::size_t{W} * H, 0)};
    vistas.emplace_back();
    for (const Paso& p : pasos) {
      SCOPED_TRACE(p.nombre);
      if (p.antes == Paso::Expuesta) {
        // Cleared to its background by the server and exposed.
        XClearArea(v->display(), v->id(), 0, 0, 0, 0, True);
        XSync(v->display(), False);
      } else if (p.antes == Paso::CuadroSoltado) {
        Frame soltado = adquirir(*s);
        ASSERT_TRUE(
            soltado.subir_rgba8_en(*soltado.intermediate_view, 0, 0, 20, 20, rgba_de(20, 20, 0xFFFFFF), 80)
                .has_value());
        soltado.filas_cambiadas(0, 20);
      } else if (p.antes == Paso::Redimensionada) {
        v->redimensionar(80, 50);
        s->resize(80, 50);
        esperada = Imagen{80, 50, std::vector<unsigned long>(80 * 50, 0)};
      } else if (p.antes == Paso::Reconstruida) {
        s->soltar_vk_surface();
        auto nuevo = Hal::recreate_for_window(v);
        ASSERT_TRUE(nuevo.has_value()) << quorbel_hal::to_string(nuevo.error());
        s = std::move(nuevo->second);
        propio.emplace(std::move(nuevo->first));
        EXPECT_EQ(s->presentacion(), camino);
      }
      Frame f = adquirir(*s);
      for (const Caja& c : p.cajas) {
        ASSERT_TRUE(
            f.subir_rgba8_en(*f.intermediate_view, c.x, c.y, c.w, c.h, rgba_de(c.w, c.h, c.rgb), c.w * 4)
                .has_value());
        f.filas_cambiadas(c.y, c.y + c.h);
        esperada.caja(c.x, c.y, c.w, c.h, c.rgb);
      }
      if (p.cajas.empty()) f.filas_cambiadas(0, 0);
      s->present(std::move(f), propio ? *propio : *hal_);
      vistas.back().push_back(captura(*v, esperada));
      EXPECT_EQ(distintos(vistas.back().back(), esperada), 0u);
    }
    s.reset();
  }
  ASSERT_EQ(vistas.size(), 2u);
  for (std::size_t k = 0; k < pasos.size(); ++k)
    EXPECT_EQ(distintos(vistas[0][k], vistas[1][k]), 0u) << pasos[k].nombre;
}

// An X server of the test's own, with the arguments given.
class ServidorX {
 public:
  explicit ServidorX(std::vector<std::string> argumentos) {
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    argumentos.insert(argumentos.begin(),
                      {"Xvfb", "-displayfd", std::to_string(tubo[1]), "-nolisten", "tcp"});
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(tubo[0]);
      std::vector<char*> argv;
      for (auto& a : argumentos) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(tubo[1]);
    std::string numero;
    char c = 0;
    while (pid_ > 0 && ::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
    ::close(tubo[0]);
    if (!numero.empty()) display_ = XOpenDisplay((":" + numero).c_str());
  }
  ~ServidorX() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }

 private:
  pid_t pid_ = -1;
  Display* display_ = nullptr;
};

TEST_F(SurfaceXTiming, WhereTheServerLacksSharedMemoryTheSwapchainPresents) {
  ServidorX servidor({"-extension", "MIT-SHM", "-screen", "0", "320x240x24"});
  ASSERT_NE(servidor.display(), nullptr) << "Xvfb no arrancó";
  auto v = std::make_shared<VentanaX>(servidor.display(), 64, 48);
  auto s = surface(v);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->presentacion(), quorbel_hal::Presentacion::Swapchain);
  limpiar_y_presentar(*s, {0, 1, 0, 1});
  EXPECT_TRUE(v->espera_pixel(32, 24, 0x00FF00));
  s.reset();
  v.reset();
}

// The descriptors of the process's local sockets.
std::vector<int> sockets_locales() {
  std::vector<int> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename());
    int dominio = 0;
    socklen_t largo = sizeof dominio;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &dominio, &largo) == 0 && dominio == AF_UNIX)
      fds.push_back(fd);
  }
  return fds;
}

// The surface's own X connection breaks (as when the server drops it): that frame is
// lost, and from the next one on the swapchain presents.
TEST_F(SurfaceXTiming, ABrokenSharedMemoryConnectionGivesWayToTheSwapchainAtTheNextFrame) {
  auto v = ventana(64, 48);
  const std::vector<int> antes = sockets_locales();
  auto s = surface(v);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->presentacion(), quorbel_hal::Presentacion::MemoriaCompartida);
  limpiar_y_presentar(*s, {1, 0, 0, 1});
  EXPECT_TRUE(v->espera_pixel(32, 24, 0xFF0000));
  std::vector<int> nuevos;
  for (int fd : sockets_locales())
    if (std::find(antes.begin(), antes.end(), fd) == antes.end()) nuevos.push_back(fd);
  ASSERT_EQ(nuevos.size(), 1u);
  ::shutdown(nuevos[0], SHUT_RDWR);
  limpiar_y_presentar(*s, {0, 0, 1, 1});
  limpiar_y_presentar(*s, {0, 1, 0, 1});
  EXPECT_EQ(s->presentacion(), quorbel_hal::Presentacion::Swapchain);
  EXPECT_TRUE(v->espera_pixel(32, 24, 0x00FF00));
  const auto lineas = captura_.lineas();
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_TRUE(lineas[0].starts_with("quorbel-hal: la presentación por memoria compartida falló ("))
      << lineas[0];
  revisar_avisos_ = false;
}

}  // namespace
