// Reference images of painting: each case paints a small hand-made node list and
// compares the render with its PNG under tests/goldens.

#include <gtest/gtest.h>

#include <functional>

#include "lista.hpp"
#include "png.hpp"
#include "quorbel_compositor/render/cache.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_raster/renderer.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::rango;
namespace testing = quorbel_compositor::testing;

using testing::caja;
using testing::lista;
using testing::Lista;

const scene::Color FONDO = scene::Color::from_rgba8(236, 239, 244);
const scene::Color TINTA = scene::Color::from_rgba8(30, 36, 52);
const scene::Color AZUL = scene::Color::from_rgba8(90, 140, 220);
const scene::Color AZUL_OSCURO = scene::Color::from_rgba8(20, 50, 120);
const scene::Color NARANJA = scene::Color::from_rgba8(240, 150, 40);
const scene::Color ROJO = scene::Color::from_rgba8(220, 40, 40);
const scene::Color GRIS = scene::Color::from_rgba8(180, 184, 192);
const Shadow SOMBRA{{0, 0, 0, 0.55f}, 4, 6, 8, 1};

scene::RgbaImage pintar_y_rasterizar(const Lista& l, std::uint32_t w, std::uint32_t h,
                                     std::optional<geometry::Rect> visible, std::size_t* pintados = nullptr) {
  scene::Scene s;
  const std::size_t n = paint_range(s, l.nodes, l.layout, testing::tipografo(), std::nullopt, std::nullopt, 0,
                                    l.nodes.size(), geometry::Affine::identity(), visible);
  if (pintados != nullptr) *pintados = n;
  auto r = quorbel_raster::Renderer::create();
  scene::RgbaImage img;
  EXPECT_TRUE(r && r->render_to_view(s, img, w, h, scene::palette::WHITE));
  return img;
}

// Every case also painted as the window paints it, leaving out what lies outside the
// image: the same reference.
void comparar(const char* nombre, const Lista& l, std::uint32_t w, std::uint32_t h) {
  const std::string ref = std::string(TEST_SOURCE_DIR) + "/goldens/" + nombre + ".png";
  const std::string actual = std::string(TEST_BINARY_DIR) + "/" + nombre;
  EXPECT_TRUE(testing::igual_a_png(pintar_y_rasterizar(l, w, h, std::nullopt), ref, actual + ".actual.png"));
  const geometry::Rect ventana{0, 0, static_cast<double>(w), static_cast<double>(h)};
  EXPECT_TRUE(testing::igual_a_png(pintar_y_rasterizar(l, w, h, ventana), ref, actual + ".culled.png"));
}

// Four quadrants (red, green, blue, yellow) with a dark frame: which part shows is the fit.
scene::ImageBrush cuadrantes(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const bool derecha = x >= w / 2, abajo = y >= h / 2;
      const std::uint8_t c[4][3] = {{220, 40, 40}, {40, 180, 60}, {40, 80, 220}, {240, 210, 40}};
      const auto& k = c[(abajo ? 2 : 0) + (derecha ? 1 : 0)];
      const bool borde = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
      p[0] = borde ? 20 : k[0];
      p[1] = borde ? 20 : k[1];
      p[2] = borde ? 20 : k[2];
      p[3] = 255;
    }
  }
  return {scene::Image::from_rgba8(std::move(px), w, h), {}};
}

TEST(Golden, RoundedRectangleWithInsideBorderAndShadow) {
  comparar("rrect_borde_sombra",
           lista(caja(0, 0, 120, 80, [](MountedNode& n) { n.background = FONDO; },
                      {caja(20, 15, 76, 48,
                            [](MountedNode& n) {
                              n.background = AZUL;
                              n.corner_radius = 12;
                              n.rare_mut().border = Border{AZUL_OSCURO, 4};
                              n.rare_mut().shadow = SOMBRA;
                            })})),
           120, 80);
}

TEST(Golden, AlphaLayerCutsItsShadow) {
  // Left without, right with an opacity layer; the see-through fill shows the shadow inside.
  auto nodo = [](bool alfa) {
    return [alfa](MountedNode& n) {
      n.background = NARANJA.with_alpha(0.5f);
      if (alfa) n.alpha = 0.8f;
      n.rare_mut().shadow = Shadow{{0, 0, 0, 0.8f}, 3, 14, 12, 0};
    };
  };
  comparar("alfa_corta_sombra",
           lista(caja(0, 0, 200, 80, [](MountedNode& n) { n.background = FONDO; },
                      {caja(14, 12, 70, 44, nodo(false)), caja(108, 12, 70, 44, nodo(true))})),
           200, 80);
}

TEST(Golden, FourthNestedClipLeavesItsChildUnclipped) {
  auto recorte = [](scene::Color c) {
    return [c](MountedNode& n) {
      n.clip = true;
      n.background = c;
    };
  };
  // The red child overflows everything: it is cut by the third clip's box, not the fourth's.
  comparar("cuarto_recorte",
           lista(caja(0, 0, 120, 120, [](MountedNode& n) { n.background = FONDO; },
                      {caja(10, 10, 100, 100, recorte(GRIS),
                            {caja(20, 20, 80, 80, recorte(AZUL),
                                  {caja(30, 30, 60, 60, recorte(NARANJA),
                                        {caja(40, 40, 40, 40, recorte(AZUL_OSCURO),
                                              {caja(-50, -50, 250, 250,
                                                    [](MountedNode& n) {
                                                      n.background = ROJO.with_alpha(0.6f);
                                                    })})})})})})),
           120, 120);
}

TEST(Golden, ImageFits) {
  const scene::ImageBrush img = cuadrantes(60, 30);
  std::vector<testing::Arbol> cajas;
  const ImageFit fits[] = {ImageFit::Contain, ImageFit::Cover, ImageFit::Fill, ImageFit::Natural,
                           ImageFit::Auto};
  float x = 6;
  for (ImageFit fit : fits) {
    cajas.push_back(caja(x, 8, 40, 40, [&](MountedNode& n) {
      n.background = GRIS;
      n.corner_radius = 6;
      n.rare_mut().image = img;
      n.rare_mut().image_fit = fit;
    }));
    x += 48;
  }
  comparar("ajustes_imagen",
           lista(caja(
               0, 0, 246, 56, [](MountedNode& n) { n.background = FONDO; }, std::move(cajas))),
           246, 56);
}

TEST(Golden, StickyHeaderStaysAtTheTopOfItsContainer) {
  const std::optional<float> nada;
  // Scrolled so that the header's layout box lies above the container: it is drawn at its top.
  comparar("desplazamiento_sticky",
           lista(caja(0, 0, 120, 100, [](MountedNode& n) { n.background = FONDO; },
                      {caja(10, 10, 100, 80,
                            [](MountedNode& n) {
                              n.clip = true;
                              n.background = GRIS;
                            },
                            {caja(10, -30, 100, 20,
                                  [&](MountedNode& n) {
                                    n.rare_mut().sticky = Sticky{0.0f, nada, nada, nada};
                                    n.background = AZUL_OSCURO;
                                  }),
                             caja(10, 45, 100, 20, [](MountedNode& n) { n.background = AZUL; })})})),
           120, 100);
}

TEST(Golden, CentredText) {
  comparar("texto_centrado",
           lista(caja(0, 0, 200, 80, [](MountedNode& n) { n.background = FONDO; },
                      {caja(10, 10, 180, 60,
                            [](MountedNode& n) {
                              n.background = scene::palette::WHITE;
                              n.rare_mut().border = Border{GRIS, 1};
                              TextSpec t;
                              t.text = "Hola, vormo";
                              t.size = 20;
                              t.colour = TINTA;
                              t.align = TextAlign::Center;
                              n.text = t;
                            })})),
           200, 80);
}

// A scrolled list: 400 rows of text inside a clipping body, 30 pixels each, moved up
// by the scroll offset; only the rows in the body (and whatever overflows into it)
// can show.
Lista lista_desplazada(float desplazamiento, float alto_texto) {
  std::vector<testing::Arbol> filas;
  for (int i = 0; i < 400; ++i) {
    const float y = 20.0f + 30.0f * static_cast<float>(i) - desplazamiento;
    filas.push_back(caja(10, y, 200, 26, [](MountedNode& n) { n.background = FONDO; },
                         {caja(16, y + 4, 188, alto_texto, [i](MountedNode& n) {
                           TextSpec t;
                           t.text = "nota " + std::to_string(i) + (i % 7 == 0 ? " que sigue en una segunda línea" : "");
                           t.size = 14;
                           t.colour = TINTA;
                           n.text = t;
                         })}));
  }
  // The last row's text overflows its short box into the row below.
  return lista(caja(0, 0, 240, 160, [](MountedNode& n) { n.background = scene::palette::WHITE; },
                    {caja(10, 20, 200, 120, [](MountedNode& n) { n.clip = true; }, std::move(filas))}));
}

TEST(Culling, AScrolledListPaintsOnlyTheRowsInViewAndLooksTheSame) {
  const geometry::Rect ventana{0, 0, 240, 160};
  // Scroll offsets: the top, a few rows down, and far down where rows come into view
  // that the first frame never painted; text boxes that fit and ones the text overflows
  // (at 225 the two-line text of row 7 runs from a box above the body into it).
  for (const float desplazamiento : {0.0f, 95.0f, 225.0f, 8000.0f}) {
    for (const float alto_texto : {18.0f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << "desplazamiento " << desplazamiento << ", alto " << alto_texto);
      const Lista l = lista_desplazada(desplazamiento, alto_texto);
      std::size_t todos = 0, visibles = 0;
      const scene::RgbaImage entero = pintar_y_rasterizar(l, 240, 160, std::nullopt, &todos);
      const scene::RgbaImage recortado = pintar_y_rasterizar(l, 240, 160, ventana, &visibles);
      EXPECT_EQ(todos, l.nodes.size());
      EXPECT_TRUE(entero.pixels == recortado.pixels);
      // The root, the body, the rows whose boxes meet the body and the texts of the
      // few rows above it that could still run down into view.
      EXPECT_LE(visibles, 40u);
    }
  }
}

TEST(Culling, AClippingNodeOutOfViewSkipsItsSubtreeAndTextBelowTheWindowIsNotLaidOut) {
  // Everything below the window: a clipping box with a child, and a plain text node.
  const Lista l = lista(caja(0, 0, 100, 100, [](MountedNode& n) { n.background = FONDO; },
                             {caja(0, 300, 100, 50, [](MountedNode& n) { n.clip = true; },
                                   {caja(0, -280, 100, 50, [](MountedNode& n) { n.background = ROJO; })}),
                              caja(0, 200, 100, 20, [](MountedNode& n) {
                                TextSpec t;
                                t.text = "debajo";
                                n.text = t;
                              })}));
  std::size_t pintados = 0;
  const scene::RgbaImage img = pintar_y_rasterizar(l, 100, 100, geometry::Rect{0, 0, 100, 100}, &pintados);
  EXPECT_EQ(pintados, 1u);
  EXPECT_TRUE(img.pixels == pintar_y_rasterizar(l, 100, 100, std::nullopt).pixels);
}


// Rows far below a clipping body (10, 20, 200, 120), every one out of view, inside
// `envolturas` clipping boxes around the body; `especial` gives some of them drawing
// that reaches into view from there, or lays them out another way.
Lista filas_fuera(const std::function<void(std::vector<testing::Arbol>&)>& especial, int envolturas = 0) {
  std::vector<testing::Arbol> filas;
  for (int i = 0; i < 200; ++i) {
    filas.push_back(caja(10, 1000.0f + 30.0f * static_cast<float>(i), 200, 26,
                         [](MountedNode& n) { n.background = AZUL; }));
  }
  especial(filas);
  testing::Arbol arbol = caja(10, 20, 200, 120, [](MountedNode& n) { n.clip = true; }, std::move(filas));
  for (int k = 0; k < envolturas; ++k) {
    std::vector<testing::Arbol> dentro;
    dentro.push_back(std::move(arbol));
    arbol = caja(0, 0, 240, 160, [](MountedNode& n) { n.clip = true; }, std::move(dentro));
  }
  std::vector<testing::Arbol> raiz;
  raiz.push_back(std::move(arbol));
  return lista(caja(0, 0, 240, 160, [](MountedNode& n) { n.background = scene::palette::WHITE; },
                    std::move(raiz)));
}

TEST(Culling, DrawingThatReachesIntoViewFromOffScreenRowsIsPainted) {
  using Filas = std::vector<testing::Arbol>;
  // Row 10 sits at y = 1300, 1260 below the body's top edge plus 40.
  const float arriba = -1260.0f;
  const auto rojo = [](MountedNode& n) { n.background = ROJO; };
  // Four quadrants, much taller than a row: centred at its natural size on row 10 it
  // reaches up into the body.
  const scene::ImageBrush alta = cuadrantes(40, 2700);
  struct Caso {
    const char* nombre;
    std::function<void(Filas&)> especial;
    int envolturas = 0;
  };
  const Caso casos[] = {
      {"transformada",
       [&](Filas& f) { f[10].nodo.rare_mut().transform = geometry::Affine::translate(0, arriba); }},
      {"movida por una fracción de su alto",
       [&](Filas& f) {
         f[10].nodo.rare_mut().translate_fraction = geometry::Vec2{0.0, arriba / 26.0};
       }},
      {"sombra desplazada",
       [&](Filas& f) {
         f[10].nodo.rare_mut().shadow = Shadow{ROJO, 3, 0, arriba, 6};
       }},
      {"sombra entre los efectos",
       [&](Filas& f) {
         f[10].nodo.rare_mut().effects.push_back(Shadow{NARANJA, 2, 20, arriba, 2});
       }},
      {"hijo fuera de su caja (margen negativo, posición absoluta)",
       [&](Filas& f) { f[10].hijos.push_back(caja(40, 50, 60, 20, rojo)); }},
      {"nieto fuera de su caja",
       [&](Filas& f) { f[10].hijos.push_back(caja(20, 1305, 40, 10, {caja(30, 70, 80, 30, rojo)})); }},
      {"pegajosa bajo el borde superior",
       [&](Filas& f) {
         f[199].nodo.background = ROJO;
         f[199].nodo.rare_mut().sticky = Sticky{0.0f, std::nullopt, std::nullopt, std::nullopt};
         std::swap(f[0], f[199]);
         f[0].rect->y = -400;
       }},
      {"pintor",
       [&](Filas& f) {
         f[10].nodo.paint_with = Painter([](scene::Scene& s, quorbel_text::Typesetter&, const quorbel_layout::Rect&) {
           s.fill(scene::Fill::NonZero, geometry::Affine::identity(), ROJO, std::nullopt,
                  geometry::Rect{30, 60, 90, 100});
         });
       }},
      {"imagen a su tamaño bajo tres recortes",
       [&](Filas& f) {
         f[10].nodo.rare_mut().image = alta;
         f[10].nodo.rare_mut().image_fit = ImageFit::Natural;
       },
       3},
      {"orden inverso",
       [&](Filas& f) {
         for (std::size_t i = 0; i < f.size(); ++i) f[i].rect->y = 5000.0f - 30.0f * static_cast<float>(i);
       }},
      {"envuelta en columnas",
       [&](Filas& f) {
         for (std::size_t i = 0; i < f.size(); ++i) {
           f[i].rect->x = 10.0f + 120.0f * static_cast<float>(i % 8) - 480.0f;
           f[i].rect->w = 100.0f;
           f[i].rect->y = 20.0f + 30.0f * static_cast<float>(i / 8) - 300.0f;
         }
       }},
  };
  const geometry::Rect ventana{0, 0, 240, 160};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const Lista l = filas_fuera(caso.especial, caso.envolturas);
    std::size_t visibles = 0;
    const scene::RgbaImage entero = pintar_y_rasterizar(l, 240, 160, std::nullopt);
    const scene::RgbaImage recortado = pintar_y_rasterizar(l, 240, 160, ventana, &visibles);
    EXPECT_TRUE(entero.pixels == recortado.pixels);
    // Something does show, and most rows are still left out.
    EXPECT_FALSE(entero.pixels == pintar_y_rasterizar(filas_fuera([](Filas&) {}, caso.envolturas), 240, 160,
                                                      std::nullopt).pixels);
    EXPECT_LT(visibles, 60u);
  }
}

// A column of 400 rows, each a repaint boundary holding a label, scrolled by
// `desplazamiento`; row 300 throws a shadow far up, into the window from below it
// when the list is not scrolled.
Lista filas_con_fronteras(float desplazamiento) {
  std::vector<testing::Arbol> filas;
  for (int i = 0; i < 400; ++i) {
    const float y = 20.0f + 30.0f * static_cast<float>(i) - desplazamiento;
    filas.push_back(caja(10, y, 200, 26,
                         [i](MountedNode& n) {
                           n.background = FONDO;
                           n.repaint_boundary = 1000 + static_cast<std::uint64_t>(i);
                           if (i == 300) n.rare_mut().shadow = Shadow{ROJO, 2, 0, -8900, 4};
                         },
                         {caja(16, y + 4, 188, 18, [i](MountedNode& n) {
                           TextSpec t;
                           t.text = "nota " + std::to_string(i);
                           t.size = 14;
                           t.colour = TINTA;
                           n.text = t;
                         })}));
  }
  return lista(caja(
      0, 0, 240, 160, [](MountedNode& n) { n.background = scene::palette::WHITE; }, std::move(filas)));
}

scene::RgbaImage pintar_con_cache(const Lista& l, cache::RepaintCache& c,
                                  std::optional<geometry::Rect> visible) {
  scene::Scene s;
  cache::paint_cached(s, l.nodes, l.layout, testing::tipografo(), std::nullopt, std::nullopt, c, visible);
  auto r = quorbel_raster::Renderer::create();
  scene::RgbaImage img;
  EXPECT_TRUE(r && r->render_to_view(s, img, 240, 160, scene::palette::WHITE));
  return img;
}

// Boundaries out of view are neither painted nor replayed, and their entries wait for
// them: scrolled far down and back, the window shows what painting everything shows,
// and a row seen before comes back from the cache.
TEST(Culling, BoundariesOutOfViewAreLeftOutAndKeptForWhenTheyShow) {
  const geometry::Rect ventana{0, 0, 240, 160};
  cache::RepaintCache culled, whole;
  std::uint64_t misses_before = 0, hits_before = 0;
  struct Paso {
    float desplazamiento;
    std::uint64_t at_most_missed;  // rows painted into the cache this frame
  };
  // The first frame paints the rows in view and the shadow's row; the far scroll the
  // rows there and the few above whose text could run down into view; the way back
  // none, every row in view served from the cache.
  for (const Paso p : {Paso{0, 8}, Paso{8000, 16}, Paso{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "desplazamiento " << p.desplazamiento);
    const Lista l = filas_con_fronteras(p.desplazamiento);
    const scene::RgbaImage recortado = pintar_con_cache(l, culled, ventana);
    EXPECT_TRUE(recortado.pixels == pintar_con_cache(l, whole, std::nullopt).pixels);
    EXPECT_LE(culled.misses() - misses_before, p.at_most_missed);
    if (p.at_most_missed == 0) {
      EXPECT_GE(culled.hits() - hits_before, 6u);
    }
    misses_before = culled.misses();
    hits_before = culled.hits();
  }
  // The rows seen at both scrolls still have their entries; the others never had one.
  EXPECT_GE(culled.entries().size(), 12u);
  EXPECT_LT(culled.entries().size(), 30u);
  EXPECT_EQ(whole.entries().size(), 400u);
}

}  // namespace
