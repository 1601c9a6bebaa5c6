#pragma once
// The example's first frame as mounting and layout make it at the window's size,
// for the tests and benchmarks that aim at its nodes on the screen.

#include <optional>

#include "../../examples/ejemplo_app.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_text/typesetter.hpp"

namespace quorbel_prueba {

struct EjemploMontado {
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
};

inline std::optional<EjemploMontado> ejemplo_montado() {
  quorbel_text::Typesetter ts;
  quorbel_layout::LayoutTree arbol;
  EjemploMontado e;
  e.mounted =
      quorbel_compositor::render::montaje::mount(arbol, quorbel_ejemplo::Ejemplo::view({}).into_node());
  quorbel_compositor::render::medicion::TypesetterMeasurer medidor(ts);
  auto layout = arbol.compute_with_measure_reciclando(
      e.mounted.root, 1280, 760, quorbel_compositor::render::medicion::MountMeasure(e.mounted, medidor),
      std::nullopt);
  if (!layout) return std::nullopt;
  e.layout = std::move(*layout);
  return e;
}

}  // namespace quorbel_prueba
