/*
 * Builds the node trees of the canvas and the tool bar, without input handlers; lienzo_view and
 * herramientas_view add those afterwards. For the canvas, the live elements are copied out of the
 * document, texts become absolutely placed child nodes, and everything else goes into a painter
 * that draws elements, then the drag preview, then the selection frame. Child nodes and painter
 * use the same pan and zoom, so texts stay aligned with the painted shapes.
 */
#include "tolmena_quorbel/lienzo.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "quorbel_layout/rect.hpp"
#include "screen.hpp"

namespace tolmena_quorbel::detail {
namespace {

using quorbel_compositor::ViewNode;
// Builders without messages: the typed face serves any message type.
using Node = quorbel_compositor::View<std::monostate>;

struct ToolButton {
  std::string_view nombre;  // label and tooltip
  std::string_view glifo;
};

// The index is the tool number, so the order must match the constants in `tool`; herramientas_view
// also relies on it when it gives button n the message for tool n.
constexpr std::array<ToolButton, tool::COUNT> TOOLS{{
    {"lápiz", "╱"},
    {"flecha", "→"},
    {"rectángulo", "▭"},
    {"elipse", "◯"},
    {"texto", "T"},
    {"selección", "▢"},
    {"mano", "✥"},
}};

// What the painter needs of the state: the drag in progress and the view.
TolmenaUiState preview_of(const TolmenaUiState& estado) {
  // The selection, the element being moved and the colour for new elements stay at their defaults,
  // since pintar_preview reads none of them.
  TolmenaUiState out;
  out.trazo = estado.trazo;
  out.inicio = estado.inicio;
  out.actual = estado.actual;
  out.vista = estado.vista;
  out.ancho = estado.ancho;
  out.herramienta = estado.herramienta;
  return out;
}

Node text_node(const tolmena_core::Texto& t, const Vista& v, const PaletaLienzo& paleta) {
  // Font size scales with the zoom like the shapes do: a size of 16 at zoom 1.5 is set at 24.
  const float z = v.zoom;
  return Node()
      .text_aligned(t.texto, t.tamano * z, color_or(t.color, paleta.letra),
                    quorbel_compositor::TextAlign::Start)
      .style([&](layout::Style& s) {
        s.position = layout::Position::Absolute;
        // Insets are relative to the canvas node, so the canvas's screen corner, which the painter
        // has to add, is left out here.
        s.inset.left = layout::LengthPercentageAuto::length(t.pos.x * z + v.traslado.x);
        s.inset.top = layout::LengthPercentageAuto::length(t.pos.y * z + v.traslado.y);
      });
}

}  // namespace

ViewNode lienzo_node(const tolmena_core::Doc& doc, const TolmenaUiState& estado, const PaletaLienzo& paleta) {
  std::vector<tolmena_core::Elemento> elementos;
  for (const auto& [id, slot] : doc.entries()) {
    // A slot without a value holds no live element and is skipped.
    if (slot.value) elementos.push_back(*slot.value);
  }

  std::optional<tolmena_core::geom::Caja> marco;
  if (estado.seleccion) {
    // The selected id may no longer have an element in the document; then there is no frame.
    if (const tolmena_core::Elemento* e = doc.get(*estado.seleccion)) marco = tolmena_core::geom::caja(*e);
  }

  // Must run before the painter is made, because that moves `elementos` away.
  std::vector<Node> textos;
  for (const auto& e : elementos) {
    if (const auto* t = std::get_if<tolmena_core::Texto>(&e))
      textos.push_back(text_node(*t, estado.vista, paleta));
  }

  // The painter owns copies of all it needs and holds no reference to `doc` or `estado`, so it
  // does not depend on their lifetime.
  auto painter = [elementos = std::move(elementos), paleta, preview = preview_of(estado), marco](
                     scene::Scene& s, quorbel_text::Typesetter&, const quorbel_layout::Rect& r) {
    const tolmena_core::Punto o{r.x, r.y};
    for (const auto& e : elementos) pintar_elemento(s, o, e, paleta, preview.vista);
    pintar_preview(s, o, preview, paleta);
    if (marco) pintar_marco(s, o, *marco, paleta, preview.vista);
  };

  return Node()
      .style([](layout::Style& s) {
        s.size = {layout::Dimension::percent(1.0f), layout::Dimension::percent(1.0f)};
      })
      .background(paleta.fondo)
      .corner_radius(0.0)
      .role(quorbel_compositor::Role::Group)
      .aria_label("Lienzo")
      .paint_with(std::move(painter))
      .children(std::move(textos))
      .into_node();
}

ViewNode herramientas_node(std::uint8_t actual, const PaletaLienzo& paleta) {
  std::vector<Node> buttons;
  for (std::size_t n = 0; n < TOOLS.size(); ++n) {
    // A number outside the tool range matches no button, so none shows as pressed.
    const bool current = n == actual;
    const std::string nombre(TOOLS[n].nombre);
    buttons.push_back(Node()
                          .style([](layout::Style& s) {
                            s.size = {layout::Dimension::length(30.0f), layout::Dimension::length(30.0f)};
                          })
                          .corner_radius(6.0)
                          .background(current ? paleta.tinta.with_alpha(0.25f) : paleta.fondo)
                          .role(quorbel_compositor::Role::Button)
                          .aria_label(nombre)
                          .aria_pressed(current)
                          .tooltip(nombre)
                          .text_aligned(std::string(TOOLS[n].glifo), 15.0f, paleta.letra,
                                        quorbel_compositor::TextAlign::Center));
  }
  return Node()
      .style([](layout::Style& s) {
        s.padding = {layout::LengthPercentage::length(8.0f), layout::LengthPercentage::length(8.0f),
                     layout::LengthPercentage::length(6.0f), layout::LengthPercentage::length(6.0f)};
        s.gap = {layout::LengthPercentage::length(6.0f), layout::LengthPercentage::length(6.0f)};
      })
      .children(std::move(buttons))
      .into_node();
}

}  // namespace tolmena_quorbel::detail
