// Input helpers: the copy test, the key probe, the clipboard copy, selectable text.

#include "quorbel_ui/eventloop/helpers_entrada.hpp"

#include <fmt/format.h>

#include "quorbel_clipboard/system_clipboard.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_text/layout.hpp"
#include "quorbel_ui/a11y.hpp"
#include "quorbel_ui/eventloop/helpers.hpp"
#include "quorbel_ui/eventloop/redraw.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_ui::eventloop::helpers {
namespace {

// Folds the 26 ASCII capitals and nothing else, so an accented capital stays different from its
// small letter.
char32_t minuscula_ascii(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9), C3 masks to C0 and starts the
// character; A9 masks to 80 and continues it.
bool es_continuacion(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// What stands for typed text in the probe line: its length, never its characters.
std::string oculto(std::string_view s) {
  return fmt::format("<oculto: {} car.>", unicode::count_chars(s));
}

std::string logica(const TeclaVentana& t) {
  struct Visita {
    std::string operator()(const TeclaVentana::Nombrada& n) const { return "Named(" + n.valor + ")"; }
    std::string operator()(const TeclaVentana::Caracter& c) const {
      return "Character(" + oculto(c.texto) + ")";
    }
    std::string operator()(const TeclaVentana::NoIdentificada& u) const {
      return fmt::format("Unidentified(Xkb({}))", u.codigo_nativo);
    }
    // The dead key's own character is replaced by a fixed "x": the line shows that there is one,
    // with a count of 1, and not which.
    std::string operator()(const TeclaVentana::Muerta& d) const {
      return d.caracter ? "Dead(Some(" + oculto("x") + "))" : std::string("Dead(None)");
    }
  };
  return std::visit(Visita{}, t.logica);
}

}  // namespace

// Compares only the first character of the key's text, without regard to ASCII case: text "Cx"
// matches 'c'. Named keys and empty text never match.
bool key_is_char(const quorbel_entrada::Key& key, char32_t c) {
  const auto* k = std::get_if<quorbel_entrada::Character>(&key);
  if (k == nullptr || k->text.empty()) return false;
  std::size_t pos = 0;
  return minuscula_ascii(unicode::decode_next(k->text, pos)) == minuscula_ascii(c);
}

// The time comes in as an argument, so the line depends on nothing but what is passed.
std::string linea_sonda(const TeclaVentana& t, const quorbel_entrada::Modifiers& m,
                        std::chrono::system_clock::time_point ahora) {
  const auto desde = ahora.time_since_epoch();
  // A clock set before the epoch is written as 0, not as a negative number.
  const long long ms =
      desde.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(desde).count();
  return fmt::format(
      "quorbel-key: t={} state={} repeat={} logical={} text={} text_all_mods=None mods=Some(Modifiers {{ "
      "shift: {}, "
      "ctrl: {}, alt: {}, meta: {} }})",
      ms, t.presionada ? "Pressed" : "Released", t.repeticion, logica(t),
      t.texto ? "Some(" + oculto(*t.texto) + ")" : std::string("None"), m.shift, m.ctrl, m.alt, m.meta);
}

void depurar_tecla(const TeclaVentana& t, const quorbel_entrada::Modifiers& m) {
  // Tested first, so that nothing is formatted for each key while the probe is off.
  if (!sonda_teclas_activa()) return;
  quorbel_hal::aviso::escribir(linea_sonda(t, m, std::chrono::system_clock::now()));
}

void copy_to_clipboard(std::string_view text) {
  quorbel_clipboard::SystemClipboard().set(text);
}

// The overlay is searched first, and the main tree whenever the overlay gives nothing, also when
// its node had the key but no usable text. The result holds copies, so it outlives the trees.
std::optional<std::pair<quorbel_compositor::TextSpec, quorbel_layout::Rect>> selectable_by_key(
    const quorbel_compositor::Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
    const OverlayCache* overlay, std::uint64_t key) {
  // Only the first node with the key counts in each tree.
  auto buscar = [key](const quorbel_compositor::Mounted& m, const quorbel_layout::ComputedLayout& layout)
      -> std::optional<std::pair<quorbel_compositor::TextSpec, quorbel_layout::Rect>> {
    for (const quorbel_compositor::MountedNode& n : m.nodes) {
      if (n.selectable != key) continue;
      // build_selectable_layout takes neither runs nor spans, so positions computed from it would
      // not fit such text.
      if (!n.text || n.text->runs || n.text->spans) return std::nullopt;
      const auto r = layout.get(n.layout_id);
      if (!r) return std::nullopt;
      return std::pair{*n.text, *r};
    }
    return std::nullopt;
  };
  if (overlay) {
    if (auto r = buscar(overlay->mounted, overlay->layout)) return r;
  }
  return buscar(mounted, layout);
}

std::optional<std::pair<quorbel_compositor::TextSpec, quorbel_layout::Rect>> selectable_by_key(
    const RenderCache& cache, std::uint64_t key) {
  return selectable_by_key(cache.mounted, cache.layout, cache.overlay ? &*cache.overlay : nullptr, key);
}

// Moves the selection's end to the pointer once for however many moves set the flag. The caller
// stores the returned value back.
TextSelection selection_extended(TextSelection t, const quorbel_compositor::Mounted& mounted,
                                 const quorbel_layout::ComputedLayout& layout, const OverlayCache* overlay,
                                 float x, float y, quorbel_text::Typesetter& typesetter) {
  if (!t.extension_pending) return t;
  // Cleared before the lookup: if the node is gone, the selection stays as it was and the
  // extension is not tried again at each frame.
  t.extension_pending = false;
  const auto node = selectable_by_key(mounted, layout, overlay, t.key);
  if (!node) return t;
  const auto& [spec, r] = *node;
  const quorbel_text::Layout l = build_selectable_layout(typesetter, spec, r.w);
  t.selection = t.selection.extend_to_point(l, x - r.x, y - r.y);
  return t;
}

// The result is a view into `text` and lives no longer than it. A range that is reversed, out of
// bounds or cuts a character gives nothing: bytes 0 to 1 of "é" are refused, 0 to 2 accepted. An
// empty range on a boundary gives an empty view.
std::optional<std::string_view> texto_seleccionado(std::string_view text,
                                                   const quorbel_text::Selection& selection) {
  const quorbel_text::ByteRange r = selection.text_range();
  // The end of the text counts as a boundary and is tested before the byte is read.
  auto frontera = [&](std::size_t i) {
    return i == text.size() || (i < text.size() && !es_continuacion(static_cast<unsigned char>(text[i])));
  };
  if (r.start > r.end || r.end > text.size() || !frontera(r.start) || !frontera(r.end)) return std::nullopt;
  return text.substr(r.start, r.end - r.start);
}

namespace {

// The first main-tree node whose focus key is `key`.
const quorbel_compositor::MountedNode* focus_node(const RenderCache& cache, std::uint64_t key) {
  for (const auto& n : cache.mounted.nodes) {
    if (n.rare_fields().focusable == key) return &n;
  }
  return nullptr;
}

}  // namespace

// The focus held in the mounted tree wins over the one the runtime remembers.
std::optional<std::uint64_t> focus_in_use(const RenderCache& cache, std::optional<std::uint64_t> runtime_focus) {
  if (auto held = quorbel_compositor::render::hit::held_focus(cache.mounted.nodes)) return held;
  return runtime_focus;
}

// Nothing comes back both for an unknown key and for a node without a focus message; the caller
// cannot tell them apart.
std::optional<quorbel_compositor::ErasedMsg> focus_message(const RenderCache& cache, std::uint64_t key) {
  const auto* node = focus_node(cache, key);
  if (!node) return std::nullopt;
  return node->rare_fields().on_focus;
}

// Gives the click message of the button that holds the focus in the main tree. With an overlay
// present there is none, in line with pointer presses, which then go to the overlay's tree.
std::optional<quorbel_compositor::ErasedMsg> held_button_press(const RenderCache& cache) {
  if (cache.overlay) return std::nullopt;
  const auto held = quorbel_compositor::render::hit::held_focus(cache.mounted.nodes);
  if (!held) return std::nullopt;
  const auto& nodes = cache.mounted.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].rare_fields().focusable != held) continue;
    const bool button = nodes[i].semantics && nodes[i].semantics->role == quorbel_compositor::Role::Button;
    // The first node with the focus decides; the search does not go on to a later one.
    if (!button) return std::nullopt;
    // The node that answers the click may be another than the focused one, so its index is asked
    // for.
    const auto target = a11y::click_target(nodes, i);
    if (!target) return std::nullopt;
    return a11y::click_message(nodes[*target], cache.layout);
  }
  return std::nullopt;
}

}  // namespace quorbel_ui::eventloop::helpers
