// The compositing of a 1280×760 frame with one blurred panel and two over layers, on
// the GPU passes the frame pipeline runs now beside the CPU compositing they replace,
// interleaved in one run on the same pixels. No window: the frames are submitted and
// waited for (Mesa's software Vulkan driver unless a GPU is there).
//
//   GPU: upload the raster, blur the panel, upload the over layers' raster
//        (premultiplied), draw it over the region, submit, wait.
//   CPU: copy the raster, blur the panel on the CPU, draw the over layers' raster over
//        the copy (source over, straight alpha, as the frame pipeline did before), upload
//        the copy, submit, wait.
//   `…_sin_blur`: both without the blur, which the CPU path never had: the over layers'
//        composite alone, like for like.
//
// Counters: medians in microseconds and the CPU/GPU ratios of the medians.
//
//   build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Composicion

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "quorbel_hal/compositores.hpp"
#include "quorbel_hal/fuera_de_pantalla.hpp"
#include "scene/raster.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t ANCHO = 1280, ALTO = 760;
// The panel, and the over layers' region (two rounded boxes, snapped to 32 pixels).
constexpr quorbel_hal::RectPx PANEL{80, 96, 480, 320};
constexpr float SIGMA = 8.0f;
constexpr std::uint32_t OVER_X = 640, OVER_Y = 160, OVER_ANCHO = 448, OVER_ALTO = 288;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double mediana(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

scene::RgbaImage raster_de_prueba() {
  scene::RgbaImage img{ANCHO, ALTO, scene::Pixels(std::size_t{ANCHO} * ALTO * 4)};
  for (std::uint32_t y = 0; y < ALTO; ++y) {
    for (std::uint32_t x = 0; x < ANCHO; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * ANCHO + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / ANCHO);
      p[1] = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) * 200);
      p[2] = static_cast<std::uint8_t>(y * 255 / ALTO);
      p[3] = 255;
    }
  }
  return img;
}

// Two rounded boxes with soft edges on a clear background, straight alpha.
scene::RgbaImage over_de_prueba() {
  scene::RgbaImage img{OVER_ANCHO, OVER_ALTO, scene::Pixels(std::size_t{OVER_ANCHO} * OVER_ALTO * 4)};
  auto caja = [&](float x0, float y0, float x1, float y1, float r, std::array<std::uint8_t, 3> c) {
    for (std::uint32_t y = 0; y < OVER_ALTO; ++y) {
      for (std::uint32_t x = 0; x < OVER_ANCHO; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float dx = std::max({x0 + r - px, px - (x1 - r), 0.0f});
        const float dy = std::max({y0 + r - py, py - (y1 - r), 0.0f});
        const float cobertura = std::clamp(r + 0.5f - std::hypot(dx, dy), 0.0f, 1.0f);
        if (cobertura <= 0.0f) continue;
        std::uint8_t* p = &img.pixels[(std::size_t{y} * OVER_ANCHO + x) * 4];
        std::copy(c.begin(), c.end(), p);
        p[3] = static_cast<std::uint8_t>(std::lround(cobertura * 255.0f));
      }
    }
  };
  caja(8, 8, 200, 140, 12, {240, 80, 60});
  caja(220, 120, 440, 280, 16, {60, 200, 120});
  return img;
}

// The CPU compositing the frame pipeline used: source over on straight alpha.
void componer_sobre(scene::RgbaImage& dst, const scene::RgbaImage& src, std::int64_t x, std::int64_t y) {
  const std::int64_t W = dst.width, H = dst.height;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + src.width, W),
                     y1 = std::min<std::int64_t>(y + src.height, H);
  for (std::int64_t py = y0; py < y1; ++py) {
    const std::uint8_t* s = &src.pixels[static_cast<std::size_t>(((py - y) * src.width + (x0 - x)) * 4)];
    std::uint8_t* d = &dst.pixels[static_cast<std::size_t>((py * W + x0) * 4)];
    for (std::int64_t px = x0; px < x1; ++px, s += 4, d += 4) {
      const std::uint32_t sa = s[3];
      if (sa == 0) continue;
      if (sa == 255) {
        std::copy(s, s + 4, d);
        continue;
      }
      const std::uint32_t da = d[3];
      const std::uint32_t fuente = sa * 255, fondo = da * (255 - sa);
      const std::uint32_t total = fuente + fondo;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>((s[c] * fuente + d[c] * fondo + total / 2) / total);
      d[3] = static_cast<std::uint8_t>((total + 127) / 255);
    }
  }
}

// The same separable Gaussian as the GPU pass, on the CPU, in place over the rectangle.
void desenfocar_cpu(scene::RgbaImage& img, const quorbel_hal::RegionPx& r, float sigma,
                    std::vector<float>& temp) {
  const int radio = static_cast<int>(quorbel_hal::radio_desenfoque(sigma));
  std::vector<float> pesos(static_cast<std::size_t>(2 * radio + 1));
  float suma = 0;
  for (int i = -radio; i <= radio; ++i)
    suma += pesos[static_cast<std::size_t>(i + radio)] = std::exp(-float(i * i) / (2 * sigma * sigma));
  for (float& p : pesos) p /= suma;
  const int W = static_cast<int>(img.width), H = static_cast<int>(img.height);
  const int y0 = std::max(static_cast<int>(r.y0) - radio, 0),
            y1 = std::min(static_cast<int>(r.y1) + radio, H);
  const int ancho = static_cast<int>(r.x1 - r.x0);
  temp.assign(static_cast<std::size_t>((y1 - y0) * ancho * 4), 0.0f);
  for (int y = y0; y < y1; ++y) {
    for (int x = static_cast<int>(r.x0); x < static_cast<int>(r.x1); ++x) {
      float* t = &temp[static_cast<std::size_t>(((y - y0) * ancho + (x - static_cast<int>(r.x0))) * 4)];
      for (int i = -radio; i <= radio; ++i) {
        const std::uint8_t* p =
            &img.pixels[static_cast<std::size_t>((y * W + std::clamp(x + i, 0, W - 1)) * 4)];
        const float w = pesos[static_cast<std::size_t>(i + radio)];
        for (int c = 0; c < 4; ++c) t[c] += w * p[c];
      }
    }
  }
  for (int y = static_cast<int>(r.y0); y < static_cast<int>(r.y1); ++y) {
    for (int x = 0; x < ancho; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int i = -radio; i <= radio; ++i) {
        const int yy = std::clamp(y + i, y0, y1 - 1);
        const float* t = &temp[static_cast<std::size_t>(((yy - y0) * ancho + x) * 4)];
        const float w = pesos[static_cast<std::size_t>(i + radio)];
        for (int c = 0; c < 4; ++c) acc[c] += w * t[c];
      }
      std::uint8_t* p = &img.pixels[static_cast<std::size_t>((y * W + x + static_cast<int>(r.x0)) * 4)];
      for (int c = 0; c < 4; ++c)
        p[c] = static_cast<std::uint8_t>(std::lround(std::clamp(acc[c], 0.0f, 255.0f)));
    }
  }
}

void BM_Composicion(benchmark::State& state) {
  auto hal = quorbel_hal::Hal::new_inner();
  if (!hal) {
    state.SkipWithError("sin device Vulkan");
    return;
  }
  auto lienzo = quorbel_hal::FueraDePantalla::create(*hal, ANCHO, ALTO);
  auto blur = quorbel_hal::BlurCompositor::create(*hal);
  auto overlay = quorbel_hal::OverlayCompositor::create(*hal);
  auto textura_over = quorbel_hal::crear_textura(*hal, OVER_ANCHO, OVER_ALTO);
  if (!lienzo || !blur || !overlay || !textura_over) {
    state.SkipWithError("no se pudieron crear los pasos");
    return;
  }
  const scene::RgbaImage raster = raster_de_prueba();
  const scene::RgbaImage over = over_de_prueba();
  scene::RgbaImage over_premultiplicado = over;
  for (std::size_t i = 0; i < over_premultiplicado.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      auto& v = over_premultiplicado.pixels[i + c];
      v = static_cast<std::uint8_t>((v * over_premultiplicado.pixels[i + 3] + 127) / 255);
    }
  }
  const quorbel_hal::RegionPx region = quorbel_hal::region_px(PANEL, ANCHO, ALTO);
  scene::RgbaImage compuesto;
  std::vector<float> temp;
  std::vector<double> gpu, cpu, gpu_sin_blur, cpu_sin_blur;

  auto por_gpu = [&](bool con_blur) {
    auto frame = (*lienzo)->acquire();
    (void)frame->subir_rgba8(*frame->intermediate_view, raster.pixels, ANCHO * 4);
    if (con_blur) (void)blur->blur(*frame, *frame->intermediate_view, ANCHO, ALTO, PANEL, SIGMA);
    (void)frame->subir_rgba8(**textura_over, over_premultiplicado.pixels, OVER_ANCHO * 4);
    (void)overlay->composite_rect(*frame, *frame->intermediate_view, **textura_over,
                                  {float(OVER_X), float(OVER_Y), float(OVER_ANCHO), float(OVER_ALTO)}, ANCHO,
                                  ALTO);
    (void)(*lienzo)->terminar(std::move(*frame));
  };
  auto por_cpu = [&](bool con_blur) {
    auto frame = (*lienzo)->acquire();
    compuesto = raster;
    if (con_blur) desenfocar_cpu(compuesto, region, SIGMA, temp);
    componer_sobre(compuesto, over, OVER_X, OVER_Y);
    (void)frame->subir_rgba8(*frame->intermediate_view, compuesto.pixels, ANCHO * 4);
    (void)(*lienzo)->terminar(std::move(*frame));
  };
  for (auto _ : state) {
    auto t0 = Clock::now();
    por_gpu(true);
    auto t1 = Clock::now();
    por_cpu(true);
    auto t2 = Clock::now();
    por_gpu(false);
    auto t3 = Clock::now();
    por_cpu(false);
    auto t4 = Clock::now();
    gpu.push_back(micros(t1 - t0));
    cpu.push_back(micros(t2 - t1));
    gpu_sin_blur.push_back(micros(t3 - t2));
    cpu_sin_blur.push_back(micros(t4 - t3));
  }
  const double g = mediana(gpu), c = mediana(cpu), gs = mediana(gpu_sin_blur), cs = mediana(cpu_sin_blur);
  state.counters["gpu_us"] = g;
  state.counters["cpu_us"] = c;
  state.counters["cpu_sobre_gpu"] = g > 0 ? c / g : 0.0;
  state.counters["gpu_sin_blur_us"] = gs;
  state.counters["cpu_sin_blur_us"] = cs;
  state.counters["cpu_sobre_gpu_sin_blur"] = gs > 0 ? cs / gs : 0.0;
}
BENCHMARK(BM_Composicion)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(30));

}  // namespace
