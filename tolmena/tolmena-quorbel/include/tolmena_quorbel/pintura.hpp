#pragma once
// Painting board elements into the toolkit's vector scene, in screen
// coordinates: with `o` the canvas's top-left corner on the screen, a board
// point p lands at o + traslado + zoom × p, and widths are board widths times
// the zoom. Strokes use round joins and caps and miter limit 4.

#include <span>
#include <vector>

#include "scene/color.hpp"
#include "tolmena_core/elemento.hpp"
#include "tolmena_core/geom.hpp"
#include "tolmena_quorbel/vista.hpp"

namespace scene {
class Scene;
}

namespace tolmena_quorbel {

struct TolmenaUiState;

// The five theme colours a board is painted with.
struct PaletaLienzo {
  scene::Color fondo;   // canvas and unselected tool buttons
  scene::Color tinta;   // elements without a colour; the current tool button at alpha 0.25
  scene::Color acento;  // the shape being dragged, the selection frame, uncoloured plot curves
  scene::Color ejes;    // plot axes and origin dot
  scene::Color letra;   // texts without a colour; tool glyphs
  bool operator==(const PaletaLienzo&) const = default;
};

void pintar_elemento(scene::Scene& s, tolmena_core::Punto o, const tolmena_core::Elemento& e,
                     const PaletaLienzo& paleta, const Vista& vista);
// Every element in order, with the identity view.
void pintar_elementos(scene::Scene& s, tolmena_core::Punto o,
                      std::span<const tolmena_core::Elemento> elementos, const PaletaLienzo& paleta);
void pintar_elementos_en(scene::Scene& s, tolmena_core::Punto o,
                         std::span<const tolmena_core::Elemento> elementos, const PaletaLienzo& paleta,
                         const Vista& vista);
// One stroked path through the points (board units); nothing for fewer than two.
// `ancho` is already in screen pixels.
void pintar_polilinea(scene::Scene& s, tolmena_core::Punto o, std::span<const tolmena_core::Punto> puntos,
                      scene::Color color, float ancho, const Vista& vista);
// A line from `cola` to `punta` (board units) with two head lines at ±150°,
// 10 × zoom long or 0.4 of the arrow's screen length when that is shorter.
void pintar_flecha(scene::Scene& s, tolmena_core::Punto o, tolmena_core::Punto cola,
                   tolmena_core::Punto punta, scene::Color color, float ancho, const Vista& vista);
// The shape a drawing drag in progress would make, stroked in `acento`.
void pintar_preview(scene::Scene& s, tolmena_core::Punto o, const TolmenaUiState& estado,
                    const PaletaLienzo& paleta);
// A dashed frame 4 pixels outside the box (board units).
void pintar_marco(scene::Scene& s, tolmena_core::Punto o, const tolmena_core::geom::Caja& caja,
                  const PaletaLienzo& paleta, const Vista& vista);
// The plot of a `Funcion` element: its axes (1 pixel wide, in `ejes`), its
// curve sampled at 161 points (2 × zoom wide, in its colour or `acento`),
// with a gap at every sample that is not finite, and a dot of radius 2 pixels
// at the origin (in `ejes`). A formula that does not compile paints nothing.
void pintar_funcion(scene::Scene& s, tolmena_core::Punto o, const tolmena_core::Funcion& f,
                    const PaletaLienzo& paleta, const Vista& vista);

}  // namespace tolmena_quorbel
