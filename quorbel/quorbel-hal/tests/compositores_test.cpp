// The compositing passes on Mesa's software Vulkan driver, read back from textures:
// no window is involved.

#include "quorbel_hal/compositores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "env/env.hpp"
#include "quorbel_hal/fuera_de_pantalla.hpp"

namespace {

using quorbel_hal::RectPx;
using quorbel_hal::RegionPx;
using Pixel = std::array<std::uint8_t, 4>;

// Regions are half-open: x0 and y0 belong to them, x1 and y1 do not. A rectangle past the right
// edge keeps its start and has only its end cut, so x0 may exceed x1, and that too means empty.
TEST(RegionPx, TheRectangleCutToTheTargetInWholePixels) {
  const struct {
    RectPx rect;
    RegionPx want;
  } casos[] = {
      {{10.7f, 5.2f, 20.0f, 10.0f}, {10, 5, 30, 15}},
      // Straddling the edges: cut to the target.
      {{-10, -4, 30, 200}, {0, 0, 20, 100}},
      {{90, 90, 50, 50}, {90, 90, 100, 100}},
      // Wholly outside: empty.
      {{150, 10, 20, 20}, {150, 10, 100, 30}},
      {{-40, 10, 20, 20}, {0, 10, 0, 30}},
      {{10, 10, 0, 20}, {10, 10, 10, 30}},
      // Beyond the 32-bit range: saturating.
      {{1e12f, 0, 10, 10}, {4294967295u, 0, 100, 10}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                                    << c.rect.height);
    // The target is 100 × 100. For the second case x runs from -10 to 20 and becomes 0 to 20,
    // while y runs from -4 to 196 and becomes 0 to 100.
    const RegionPx r = quorbel_hal::region_px(c.rect, 200 / 2, 100);
    EXPECT_EQ(r, c.want);
  }
  // Equal start and end on one axis are enough to make the region empty, though its rows 10 to 30
  // are not.
  EXPECT_TRUE((RegionPx{100, 10, 100, 30}).vacia());
  EXPECT_FALSE((RegionPx{10, 5, 30, 15}).vacia());
}

TEST(BlurRadius, ThreeSigmaRoundedUpCappedAt32) {
  // Worked values: 3 × 4 = 12; 3 × 20 = 60, capped to 32; 3 × 10.5 = 31.5, rounded up to 32; 3 ×
  // 0.1 = 0.3, rounded up to 1; 3 × 1.5 = 4.5, rounded up to 5.
  const std::pair<float, float> casos[] = {{4, 12}, {20, 32}, {10.5f, 32}, {10.6f, 32}, {0.1f, 1}, {1.5f, 5}};
  for (const auto& [sigma, radio] : casos) EXPECT_EQ(quorbel_hal::radio_desenfoque(sigma), radio) << sigma;
}

// Case and surrounding blanks are ignored, but the whole word must match. Unset, empty and other
// values all leave premultiplied alpha.
TEST(OverlayBlend, OnlyTheWordStraightSelectsStraightAlpha) {
  const struct {
    std::optional<std::string> valor;
    bool recta;
  } casos[] = {{std::nullopt, false},
               {"straight", true},
               {"  STRAIGHT \t", true},
               {"Straight", true},
               {"straight-alpha", false},
               {"premultiplied", false},
               {"", false}};
  for (const auto& c : casos) {
    env::FakeEnv fake;
    if (c.valor) fake.set("QUORBEL_OVERLAY_BLEND", *c.valor);
    // The fake environment has to be in place before both calls below, and it lasts until the end
    // of this iteration, so no case sees the variable of another.
    env::ScopedEnv entorno(std::move(fake));
    EXPECT_EQ(quorbel_hal::mezcla_recta(), c.recta) << c.valor.value_or("(sin poner)");
    // A default Hal has no device, yet create succeeds and the compositor still reports the chosen
    // blend, so this test needs no Vulkan driver.
    auto sin_gpu = quorbel_hal::OverlayCompositor::create(quorbel_hal::Hal{});
    ASSERT_TRUE(sin_gpu);
    EXPECT_EQ(sin_gpu->recta(), c.recta);
  }
}

// An image of w × h pixels as rows of RGBA8.
struct Imagen {
  // Rows follow each other without padding, so a row is w * 4 bytes, the stride passed to
  // subir_rgba8.
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;
  Imagen(std::uint32_t ancho, std::uint32_t alto, Pixel p = {0, 0, 0, 255}) : w(ancho), h(alto) {
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), p.begin(), p.end());
  }
  Pixel at(std::uint32_t x, std::uint32_t y) const {
    // The index is computed in size_t and not checked against the size. In an image 64 wide, pixel
    // (1, 1) starts at byte (64 + 1) * 4 = 260.
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  void set(std::uint32_t x, std::uint32_t y, Pixel p) {
    std::copy(p.begin(), p.end(), px.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * 4));
  }
  // Every channel of every pixel a different-looking value.
  static Imagen ruido(std::uint32_t ancho, std::uint32_t alto) {
    Imagen img(ancho, alto);
    // A fixed seed makes the noise the same in every call and every run, so a failure can be
    // repeated.
    std::uint32_t s = 12345;
    for (auto& b : img.px) {
      s = s * 1103515245u + 12345u;
      // Takes the top byte because the low bits of a generator modulo a power of two repeat after
      // short periods.
      b = static_cast<std::uint8_t>(s >> 24);
    }
    return img;
  }
};

// A test calls empezar to get a frame holding its image, records passes into that frame, and hands
// it to terminar, which finishes it and reads the pixels back. Both use lienzo_, so a test that
// wants another size replaces it before empezar.
class Pasos : public ::testing::Test {
 protected:
  // Width and height differ, so a pass that swapped the axes would give a wrong image.
  static constexpr std::uint32_t W = 64, H = 48;
  void SetUp() override {
    auto hal = quorbel_hal::Hal::new_inner();
    // A missing device fails the tests here rather than skipping them, and the body does not run
    // after a fatal failure in SetUp.
    ASSERT_TRUE(hal) << "sin device Vulkan (paquete mesa-vulkan-drivers): "
                     << quorbel_hal::to_string(hal.error());
    hal_ = std::move(*hal);
    auto lienzo = quorbel_hal::FueraDePantalla::create(hal_, W, H);
    ASSERT_TRUE(lienzo) << lienzo.error();
    lienzo_ = std::move(*lienzo);
  }
  quorbel_hal::Frame empezar(const Imagen& img) {
    auto frame = lienzo_->acquire();
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_TRUE(frame) << frame.error();
    EXPECT_TRUE(frame->subir_rgba8(*frame->intermediate_view, img.px, img.w * 4));
    return std::move(*frame);
  }
  Imagen terminar(quorbel_hal::Frame frame, const quorbel_hal::Textura* cual = nullptr) {
    // Takes its own share of the texture before the frame is moved away, so it can still be read
    // after the frame has finished.
    const std::shared_ptr<const quorbel_hal::Textura> principal = frame.intermediate_view;
    EXPECT_TRUE(lienzo_->terminar(std::move(frame)));
    const quorbel_hal::Textura& t = cual != nullptr ? *cual : *principal;
    auto px = lienzo_->leer(t);
    EXPECT_TRUE(px) << px.error();
    // The size comes from the texture actually read, which with `cual` may differ from the canvas.
    // The constructor's black pixels are then replaced.
    Imagen img(t.ancho(), t.alto());
    img.px = std::move(*px);
    return img;
  }
  // Every pixel outside the region is as it was.
  static void fuera_igual(const Imagen& antes, const Imagen& despues, RegionPx r) {
    // Differences are counted and checked once, so a pass that spills over its region gives one
    // message rather than thousands.
    int distintos = 0;
    for (std::uint32_t y = 0; y < antes.h; ++y) {
      for (std::uint32_t x = 0; x < antes.w; ++x) {
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) continue;
        if (antes.at(x, y) != despues.at(x, y)) ++distintos;
      }
    }
    EXPECT_EQ(distintos, 0);
  }

  quorbel_hal::Hal hal_;
  std::unique_ptr<quorbel_hal::FueraDePantalla> lienzo_;
};

// Covers a sigma of zero, below zero and NaN, a target without width or height, and rectangles
// that only touch an edge from outside: one starts at x = W, the other ends at x = 0.
TEST_F(Pasos, ABlurThatHasNothingToDoRecordsNothing) {
  auto blur = quorbel_hal::BlurCompositor::create(hal_);
  ASSERT_TRUE(blur) << blur.error();
  const Imagen img = Imagen::ruido(W, H);
  auto frame = empezar(img);
  const struct {
    std::uint32_t w, h;
    RectPx rect;
    float sigma;
  } casos[] = {{W, H, {0, 0, W, H}, 0.0f}, {W, H, {0, 0, W, H}, -3.0f},  {0, H, {0, 0, W, H}, 4.0f},
               {W, 0, {0, 0, W, H}, 4.0f}, {W, H, {W, 0, 10, 10}, 4.0f}, {W, H, {-20, 0, 20, H}, 4.0f},
               {W, H, {0, 0, W, H}, NAN}};
  for (const auto& c : casos) {
    // All cases go into the same frame. Having nothing to do is no error: the call succeeds and
    // returns false.
    auto hecho = blur->blur(frame, *frame.intermediate_view, c.w, c.h, c.rect, c.sigma);
    ASSERT_TRUE(hecho) << hecho.error();
    EXPECT_FALSE(*hecho) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
  // The scratch is created only when a blur needs it, so none may exist after these calls.
  EXPECT_FALSE(blur->scratch());
  EXPECT_EQ(terminar(std::move(frame)).px, img.px);
}

// The separable Gaussian of the stored values, as the passes compute it.
Imagen gauss_de_referencia(const Imagen& src, RegionPx r, float sigma) {
  // Uses the tested radius function, so both sides cut the kernel at the same distance; the radius
  // itself is checked in BlurRadius.
  const int radio = static_cast<int>(quorbel_hal::radio_desenfoque(sigma));
  // The weights are not normalised here. Each sum is divided by the total of its weights, which
  // makes up for the cut tails.
  auto peso = [&](int i) { return std::exp(-static_cast<double>(i * i) / (2.0 * sigma * sigma)); };
  // Beyond an edge the nearest pixel is repeated: at x = 0 the tap at -3 reads column 0.
  auto lado = [&](int v, int n) { return std::clamp(v, 0, n - 1); };
  // Holds every row, not just those of the region, because the vertical sum also reads rows above
  // and below it. Values stay unrounded between the two passes.
  std::vector<double> horizontal(src.px.size());
  for (int y = 0; y < static_cast<int>(src.h); ++y) {
    for (int x = 0; x < static_cast<int>(src.w); ++x) {
      for (int c = 0; c < 4; ++c) {
        double suma = 0, pesos = 0;
        for (int i = -radio; i <= radio; ++i) {
          suma += peso(i) * src.at(static_cast<std::uint32_t>(lado(x + i, static_cast<int>(src.w))),
                                   static_cast<std::uint32_t>(y))[static_cast<std::size_t>(c)];
          pesos += peso(i);
        }
        horizontal[(static_cast<std::size_t>(y) * src.w + static_cast<std::size_t>(x)) * 4 +
                   static_cast<std::size_t>(c)] = suma / pesos;
      }
    }
  }
  // Starts as a copy, so pixels outside the region keep their source values.
  Imagen out = src;
  for (std::uint32_t y = r.y0; y < r.y1; ++y) {
    for (std::uint32_t x = r.x0; x < r.x1; ++x) {
      for (int c = 0; c < 4; ++c) {
        double suma = 0, pesos = 0;
        for (int i = -radio; i <= radio; ++i) {
          const auto yy = static_cast<std::size_t>(lado(static_cast<int>(y) + i, static_cast<int>(src.h)));
          suma += peso(i) * horizontal[(yy * src.w + x) * 4 + static_cast<std::size_t>(c)];
          pesos += peso(i);
        }
        // A weighted mean of bytes stays within 0 to 255, so the rounded value fits the cast.
        out.px[(std::size_t{y} * src.w + x) * 4 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::lround(suma / pesos));
      }
    }
  }
  return out;
}

TEST_F(Pasos, BlurIsTheSeparableGaussianInsideTheRectangleOnly) {
  auto blur = quorbel_hal::BlurCompositor::create(hal_);
  ASSERT_TRUE(blur) << blur.error();
  const Imagen img = Imagen::ruido(W, H);
  // Straddling the left edge: cut to the target.
  const RectPx rect{-10, 6, 40, 30};
  // The rectangle ends at -10 + 40 = 30 and 6 + 30 = 36.
  const RegionPx region{0, 6, 30, 36};
  auto frame = empezar(img);
  auto hecho = blur->blur(frame, *frame.intermediate_view, W, H, rect, 4.0f);
  ASSERT_TRUE(hecho) << hecho.error();
  EXPECT_TRUE(*hecho);
  const Imagen out = terminar(std::move(frame));
  fuera_igual(img, out, region);
  const Imagen ref = gauss_de_referencia(img, region, 4.0f);
  int lejos = 0;
  // One level of difference is accepted, since the reference works in doubles and the GPU need not
  // round the same way.
  for (std::size_t i = 0; i < out.px.size(); ++i) lejos += std::abs(int{out.px[i]} - int{ref.px[i]}) > 1;
  EXPECT_EQ(lejos, 0);
  EXPECT_NE(out.px, img.px);
}

TEST_F(Pasos, ALargeSigmaReachesThirtyTwoPixelsAndNoFurther) {
  auto blur = quorbel_hal::BlurCompositor::create(hal_);
  ASSERT_TRUE(blur) << blur.error();
  // The fixture's 64 columns are too few: the checks read from column 31 to column 97.
  auto lienzo = quorbel_hal::FueraDePantalla::create(hal_, 128, 8);
  ASSERT_TRUE(lienzo) << lienzo.error();
  lienzo_ = std::move(*lienzo);
  // One white column on black: the horizontal taps spread it over 2 × 32 + 1 columns.
  Imagen img(128, 8);
  for (std::uint32_t y = 0; y < 8; ++y) img.set(64, y, {255, 255, 255, 255});
  auto frame = empezar(img);
  ASSERT_TRUE(blur->blur(frame, *frame.intermediate_view, 128, 8, {0, 0, 128, 8}, 20.0f));
  const Imagen out = terminar(std::move(frame));
  // At distance 32 the weight is exp(-1024 / 800), about 0.28, of a total near 45. That leaves
  // roughly 1.6 of 255 levels, enough to survive rounding to a byte.
  EXPECT_GT(out.at(64 - 32, 4)[0], 0);
  EXPECT_GT(out.at(64 + 32, 4)[0], 0);
  EXPECT_EQ(out.at(64 - 33, 4)[0], 0);
  EXPECT_EQ(out.at(64 + 33, 4)[0], 0);
  // Alpha was 255 everywhere, and normalised weights keep it so even where the colour is black.
  EXPECT_EQ(out.at(64 + 33, 4)[3], 255);
}

// The vertical pass reads rows above and below the rectangle from the scratch: the
// horizontal pass writes them from the current frame, never leaving an earlier one's.
TEST_F(Pasos, ABlurNeverReadsRowsLeftInTheScratchByAnEarlierCall) {
  auto blur = quorbel_hal::BlurCompositor::create(hal_);
  ASSERT_TRUE(blur) << blur.error();
  // A full white blur fills the scratch with white and must finish before the next frame begins.
  auto primero = empezar(Imagen(W, H, {255, 255, 255, 255}));
  ASSERT_TRUE(blur->blur(primero, *primero.intermediate_view, W, H, {0, 0, W, H}, 4.0f));
  terminar(std::move(primero));

  const Imagen negro(W, H);
  auto frame = empezar(negro);
  // With sigma 4 the radius is 12, so rows 16 to 31 read scratch rows 4 to 43. White left in any
  // of them would lighten the black result.
  ASSERT_TRUE(blur->blur(frame, *frame.intermediate_view, W, H, {8, 16, 40, 16}, 4.0f));
  EXPECT_EQ(terminar(std::move(frame)).px, negro.px);
}

TEST_F(Pasos, TheScratchFollowsTheTargetSize) {
  auto blur = quorbel_hal::BlurCompositor::create(hal_);
  ASSERT_TRUE(blur) << blur.error();
  // The contents are never set, since only the size of the scratch is looked at. The rectangle
  // measures 50 × 50 in all three calls, so the size can only come from the target.
  auto chica = quorbel_hal::crear_textura(hal_, 100, 100);
  auto grande = quorbel_hal::crear_textura(hal_, 200, 100);
  ASSERT_TRUE(chica && grande);
  auto frame = lienzo_->acquire();
  ASSERT_TRUE(frame);
  ASSERT_TRUE(blur->blur(*frame, **chica, 100, 100, {0, 0, 50, 50}, 2.0f));
  const quorbel_hal::Textura* primera = blur->scratch().get();
  ASSERT_NE(primera, nullptr);
  EXPECT_EQ(primera->ancho(), 100u);
  ASSERT_TRUE(blur->blur(*frame, **grande, 200, 100, {0, 0, 50, 50}, 2.0f));
  // Holding a share keeps this scratch alive, so the equality below proves reuse and not a new
  // texture at the same address.
  const std::shared_ptr<quorbel_hal::Textura> segunda = blur->scratch();
  EXPECT_EQ(segunda->ancho(), 200u);
  ASSERT_TRUE(blur->blur(*frame, **grande, 200, 100, {10, 10, 50, 50}, 2.0f));
  EXPECT_EQ(blur->scratch(), segunda);
  EXPECT_TRUE(lienzo_->terminar(std::move(*frame)));
}

TEST_F(Pasos, ColourMatrices) {
  auto filtro = quorbel_hal::ColorFilterCompositor::create(hal_);
  ASSERT_TRUE(filtro) << filtro.error();
  const Imagen img = Imagen::ruido(W, H);
  const RectPx rect{20, 10, 30, 50};
  // The rectangle would end at row 60 and is cut at H = 48.
  const RegionPx region{20, 10, 50, 48};

  // Every coefficient 0, offsets (1, 0, 0, 1): opaque red.
  const quorbel_hal::MatrizColor rojo{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  auto frame = empezar(img);
  auto hecho = filtro->apply(frame, *frame.intermediate_view, W, H, rect, rojo);
  ASSERT_TRUE(hecho) << hecho.error();
  EXPECT_TRUE(*hecho);
  const Imagen out = terminar(std::move(frame));
  fuera_igual(img, out, region);
  for (std::uint32_t y = region.y0; y < region.y1; ++y) {
    for (std::uint32_t x = region.x0; x < region.x1; ++x)
      ASSERT_EQ(out.at(x, y), (Pixel{255, 0, 0, 255})) << x << "," << y;
  }

  // The identity changes nothing; a swap of red and blue with a halved alpha.
  const quorbel_hal::MatrizColor identidad{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  // Each row of five gives one output channel: factors for red, green, blue and alpha, then an
  // offset. Here (r, g, b, a) becomes (b, g, r, a / 2).
  const quorbel_hal::MatrizColor cambio{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0};
  frame = empezar(img);
  ASSERT_TRUE(filtro->apply(frame, *frame.intermediate_view, W, H, rect, identidad));
  EXPECT_EQ(terminar(std::move(frame)).px, img.px);
  frame = empezar(img);
  ASSERT_TRUE(filtro->apply(frame, *frame.intermediate_view, W, H, rect, cambio));
  const Imagen cambiada = terminar(std::move(frame));
  const Pixel antes = img.at(30, 20), despues = cambiada.at(30, 20);
  EXPECT_EQ(despues[0], antes[2]);
  EXPECT_EQ(despues[1], antes[1]);
  EXPECT_EQ(despues[2], antes[0]);
  // Half of an odd alpha lies between two levels, so either neighbour is accepted.
  EXPECT_NEAR(despues[3], antes[3] / 2.0, 1.0);

  frame = empezar(img);
  // Starts at x = 65, past the last column: success with false, and the image stays as uploaded.
  auto nada = filtro->apply(frame, *frame.intermediate_view, W, H, {W + 1.0f, 0, 10, 10}, rojo);
  ASSERT_TRUE(nada);
  EXPECT_FALSE(*nada);
  EXPECT_EQ(terminar(std::move(frame)).px, img.px);
}

// A source texture filled with one pixel value.
std::shared_ptr<quorbel_hal::Textura> textura_de(const quorbel_hal::Hal& hal, quorbel_hal::Frame& frame,
                                                 const Imagen& img) {
  auto t = quorbel_hal::crear_textura(hal, img.w, img.h);
  EXPECT_TRUE(t) << t.error();
  // The upload goes through the frame that later samples the texture, so call this before
  // recording the pass that reads it.
  EXPECT_TRUE(frame.subir_rgba8(**t, img.px, img.w * 4));
  return *t;
}

// Premultiplied red over blue: red 128, blue 255 × (1 - 128 / 255) = 127, alpha 128 + 127 = 255.
// Straight alpha first scales red, 255 × 128 / 255 = 128, and so reaches the same pixel.
TEST_F(Pasos, TheOverlayBlendsItsSourceOverTheTarget) {
  const Pixel azul{0, 0, 255, 255};
  const struct {
    const char* modo;
    Pixel fuente;
    Pixel want;
  } casos[] = {
      {"", {0, 0, 0, 0}, azul},
      {"straight", {0, 0, 0, 0}, azul},
      {"", {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"straight", {0, 255, 0, 255}, {0, 255, 0, 255}},
      // Half-covering red: premultiplied (128, 0, 0, 128), straight (255, 0, 0, 128).
      {"", {128, 0, 0, 128}, {128, 0, 127, 255}},
      {"straight", {255, 0, 0, 128}, {128, 0, 127, 255}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.modo);
    // Set before create, so that the compositor is made with this case's blend.
    env::ScopedEnv entorno(env::FakeEnv{{"QUORBEL_OVERLAY_BLEND", c.modo}});
    auto overlay = quorbel_hal::OverlayCompositor::create(hal_);
    ASSERT_TRUE(overlay) << overlay.error();
    auto frame = empezar(Imagen(W, H, azul));
    auto fuente = textura_de(hal_, frame, Imagen(W, H, c.fuente));
    ASSERT_TRUE(overlay->composite(frame, *frame.intermediate_view, *fuente));
    const Imagen out = terminar(std::move(frame));
    // Two opposite corners and an inner point: the quad must reach the very edges of the target.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {W - 1, H - 1}, {W / 2, H / 3}}) {
      const Pixel p = out.at(x, y);
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.want[k], 1) << x << "," << y << " canal " << k;
    }
  }
}

// Both quads are recorded before the GPU runs either, so each needs its own corner data. If they
// shared it, the second would move the first.
TEST_F(Pasos, QuadsRecordedIntoOneFrameEachLandAtTheirOwnCorners) {
  auto overlay = quorbel_hal::OverlayCompositor::create(hal_);
  ASSERT_TRUE(overlay) << overlay.error();
  const Pixel fondo{10, 20, 30, 255}, verde{0, 255, 0, 255}, azul{0, 0, 255, 255};
  auto frame = empezar(Imagen(W, H, fondo));
  // A half-frame source; a whole-frame one clear but for its bottom right quadrant.
  auto mitad = textura_de(hal_, frame, Imagen(W / 2, H, verde));
  Imagen esquina(W, H, {0, 0, 0, 0});
  for (std::uint32_t y = H / 2; y < H; ++y) {
    for (std::uint32_t x = W / 2; x < W; ++x) esquina.set(x, y, azul);
  }
  auto entera = textura_de(hal_, frame, esquina);
  ASSERT_TRUE(overlay->composite_rect(frame, *frame.intermediate_view, *mitad, {0, 0, W / 2, H}, W, H));
  // Drawn second over the whole target, but its clear pixels leave the green half and the
  // background as they were.
  ASSERT_TRUE(overlay->composite(frame, *frame.intermediate_view, *entera));
  const Imagen out = terminar(std::move(frame));
  EXPECT_EQ(out.at(0, 0), verde);
  EXPECT_EQ(out.at(W / 2 - 1, H - 1), verde);
  EXPECT_EQ(out.at(W / 2, 0), fondo);
  EXPECT_EQ(out.at(W - 1, H / 2 - 1), fondo);
  EXPECT_EQ(out.at(W / 2, H / 2), azul);
  EXPECT_EQ(out.at(W - 1, H - 1), azul);

  // A rectangle partly off the target is clipped by the GPU: the rest lands in place.
  frame = empezar(Imagen(W, H, fondo));
  auto cuadro = textura_de(hal_, frame, Imagen(16, 16, verde));
  // The quad spans x 56 to 72 and y -8 to 8, so only columns 56 to 63 and rows 0 to 7 are visible.
  // The checks sit on both sides of those limits.
  ASSERT_TRUE(
      overlay->composite_rect(frame, *frame.intermediate_view, *cuadro, {W - 8.0f, -8, 16, 16}, W, H));
  const Imagen recortada = terminar(std::move(frame));
  EXPECT_EQ(recortada.at(W - 8, 0), verde);
  EXPECT_EQ(recortada.at(W - 1, 7), verde);
  EXPECT_EQ(recortada.at(W - 9, 0), fondo);
  EXPECT_EQ(recortada.at(W - 8, 8), fondo);
}

}  // namespace
