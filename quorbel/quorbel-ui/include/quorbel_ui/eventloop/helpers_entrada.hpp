#pragma once
// Input helpers: the copy test, the key probe, the clipboard copy and the lookup of
// selectable text in the render cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorbel_compositor/erased_msg.hpp"
#include "quorbel_compositor/text_spec.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_layout/rect.hpp"
#include "quorbel_ui/eventloop/backend.hpp"

namespace quorbel_text {
class Selection;
class Typesetter;
}  // namespace quorbel_text

namespace quorbel_compositor {
struct Mounted;
}
namespace quorbel_layout {
class ComputedLayout;
}
namespace quorbel_ui {
struct RenderCache;
struct OverlayCache;
struct TextSelection;
}  // namespace quorbel_ui

namespace quorbel_ui::eventloop::helpers {

// True when `key` is a character key whose first character is `c`, ASCII capitals
// folded to lower case (so Control+Shift+C tests as 'c').
bool key_is_char(const quorbel_entrada::Key& key, char32_t c);

// The key-probe line for `tecla` with `mods`, written at the wall instant `ahora`.
// Typed text never appears in it: a character key, a dead key's character and the
// event's text are shown by their length only, since the keys may be a passphrase.
std::string linea_sonda(const TeclaVentana& tecla, const quorbel_entrada::Modifiers& mods,
                        std::chrono::system_clock::time_point ahora);
// Writes the probe line when QUORBEL_DEBUG_KEY is on.
void depurar_tecla(const TeclaVentana& tecla, const quorbel_entrada::Modifiers& mods);

// Puts a copy of `text` on the system clipboard; a failure is ignored.
void copy_to_clipboard(std::string_view text);

// The first node with selection key `key` (the overlay's first, then the main
// tree's) when it has plain text and a rectangle: a copy of its text and the rectangle.
std::optional<std::pair<quorbel_compositor::TextSpec, quorbel_layout::Rect>> selectable_by_key(
    const RenderCache& cache, std::uint64_t key);
// The selection with its pending extension made over the given trees: its focus
// follows the pointer at (x, y), in pixels of the window. One without a pending
// extension comes back as it was.
TextSelection selection_extended(TextSelection selection, const quorbel_compositor::Mounted& mounted,
                                 const quorbel_layout::ComputedLayout& layout, const OverlayCache* overlay,
                                 float x, float y, quorbel_text::Typesetter& typesetter);
// The same over a frame's trees before they become the render cache.
std::optional<std::pair<quorbel_compositor::TextSpec, quorbel_layout::Rect>> selectable_by_key(
    const quorbel_compositor::Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
    const OverlayCache* overlay, std::uint64_t key);

// The focus keys start from: the key of the node on which the application holds
// its focus in the cache's main tree (`View::focused`), else `runtime_focus`.
std::optional<std::uint64_t> focus_in_use(const RenderCache& cache, std::optional<std::uint64_t> runtime_focus);
// The message of the first main-tree node whose focus key is `key` for the focus
// arriving there (`View::on_focus`), if it has one.
std::optional<quorbel_compositor::ErasedMsg> focus_message(const RenderCache& cache, std::uint64_t key);
// The click message of the button on which the application holds its focus, as
// assistive technology would press it; none when no button is held focused or
// a menu or other overlay is shown, which takes the keys itself.
std::optional<quorbel_compositor::ErasedMsg> held_button_press(const RenderCache& cache);

// The bytes `selection` covers in `text`, or none when the range does not fit the
// text (reversed, past its end, or off a character boundary).
std::optional<std::string_view> texto_seleccionado(std::string_view text,
                                                   const quorbel_text::Selection& selection);

}  // namespace quorbel_ui::eventloop::helpers
