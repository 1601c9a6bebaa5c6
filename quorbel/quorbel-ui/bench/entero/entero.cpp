// The toolkit's side of the whole-window frame benchmark: the minimal program's frame
// loop (`minimo cuadros`, same protocol) on the toolkit's window surface. A 1280×760
// X11 window, one cleared frame presented, then for each line of standard input one
// frame: fill a raster of the whole window with a shade that changes with the frame,
// upload it whole (`subir_rgba8`), copy it to the swapchain image and present;
// "cuadro <microseconds>" (from before the acquire, which waits for the frame's slot,
// to the return of the present) to standard error. "n K": K frames one right after
// another; "r W H": the window and its surface resized to W×H, then "listo" again.
// End of input ends it.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quorbel_hal/hal.hpp"
#include "quorbel_hal/surface.hpp"
#include "quorbel_hal/ventana.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class VentanaX final : public quorbel_hal::VentanaNativa {
 public:
  VentanaX(Display* d, unsigned ancho, unsigned alto) : d_(d), tamano_{ancho, alto} {
    w_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, ancho, alto, 0, 0, 0);
    XSelectInput(d, w_, StructureNotifyMask);
    XMapWindow(d, w_);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != MapNotify);
  }
  void redimensionar(unsigned ancho, unsigned alto) {
    XResizeWindow(d_, w_, ancho, alto);
    XSync(d_, False);
    tamano_ = {ancho, alto};
  }
  quorbel_hal::TamanoFisico inner_size() const override { return tamano_; }
  std::expected<std::uint64_t, std::string> crear_vk_surface(void* instancia) const override {
    return quorbel_hal::crear_vk_surface_xlib(instancia, d_, w_);
  }
  // As the toolkit's own windows do.
  std::optional<ManijasX11> manijas_x11() const override { return ManijasX11{d_, w_}; }

 private:
  Display* d_;
  ::Window w_ = 0;
  quorbel_hal::TamanoFisico tamano_;
};

// The `n`-th frame; its time in microseconds, or a negative one when no frame could be had.
double cuadro(quorbel_hal::Surface& s, const quorbel_hal::Hal& hal, std::vector<std::uint8_t>& pixeles,
              std::uint32_t n) {
  const auto t0 = Clock::now();
  auto frame = s.acquire();
  if (!frame) return -1;
  pixeles.resize(std::size_t{frame->width} * frame->height * 4);
  const std::uint32_t color = 0xFF000000u | ((n * 7u) & 0xFFu) * 0x010101u;
  for (std::size_t i = 0; i < pixeles.size(); i += 4) std::memcpy(&pixeles[i], &color, 4);
  if (!frame->subir_rgba8(*frame->intermediate_view, pixeles, frame->width * 4)) return -1;
  frame->filas_cambiadas(0, frame->height);
  s.present(std::move(*frame), hal);
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "entero: sin display X11\n");
    return 1;
  }
  auto hal = quorbel_hal::Hal::new_inner();
  if (!hal) {
    std::fprintf(stderr, "entero: sin GPU\n");
    return 1;
  }
  auto ventana = std::make_shared<VentanaX>(d, 1280, 760);
  auto s = quorbel_hal::WindowSurface::create(*hal, ventana);
  if (!s) {
    std::fprintf(stderr, "entero: sin superficie\n");
    return 1;
  }
  // As the minimal program starts: one cleared frame presented before the loop, so
  // that the first frame timed is the first whole upload, not the first present.
  if (auto frame = (*s)->acquire()) {
    frame->limpiar(*frame->intermediate_view, {24 / 255.0f, 26 / 255.0f, 32 / 255.0f, 1.0f});
    (*s)->present(std::move(*frame), *hal);
  }
  hal->esperar_inactivo();
  std::fprintf(stderr, "listo\n");
  std::fflush(stderr);
  std::vector<std::uint8_t> pixeles;
  std::uint32_t n = 0;
  char linea[64];
  while (std::fgets(linea, sizeof linea, stdin) != nullptr) {
    unsigned w = 0, h = 0, cuantos = 1;
    if (std::sscanf(linea, "r %u %u", &w, &h) == 2 && w > 0 && h > 0) {
      ventana->redimensionar(w, h);
      (*s)->resize(w, h);
      std::fprintf(stderr, "listo\n");
      std::fflush(stderr);
      continue;
    }
    if (std::sscanf(linea, "n %u", &cuantos) != 1 || cuantos == 0) cuantos = 1;
    for (unsigned k = 0; k < cuantos; ++k) {
      const double us = cuadro(**s, *hal, pixeles, n++);
      if (us < 0) return 1;
      std::fprintf(stderr, "cuadro %.1f\n", us);
      std::fflush(stderr);
    }
  }
  hal->esperar_inactivo();
  s->reset();
  XCloseDisplay(d);
  return 0;
}
