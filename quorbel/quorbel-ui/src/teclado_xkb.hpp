#pragma once
// Keys as the keyboard layout makes them: the logical key and the text of an X key
// event, from its keycode and modifier state, with dead keys composed.
//
// SDL names keys by their unshifted symbol and hands their text over as a separate
// input-method event; the runtime wants both on the key event itself, shifted, with
// AltGr levels and dead keys applied, so the X event's keycode and state go through
// xkbcommon here. The keymap is the X server's (or one compiled from layout names,
// for tests); compose sequences come from the locale's compose table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorbel_ui/eventloop/backend.hpp"

namespace quorbel_ui::eventloop {

class TecladoXkb {
 public:
  struct Traduccion {
    decltype(TeclaVentana::logica) logica;
    std::optional<std::string> texto;
  };

  // The X server's keymap for the core keyboard of `display` (an Xlib Display*);
  // none when the server has no XKB.
  static std::optional<TecladoXkb> del_servidor(void* display, std::string_view locale);
  // A keymap compiled from layout names ("de", "", "lv3:ralt_switch"); none when it
  // cannot be compiled.
  static std::optional<TecladoXkb> de_nombres(const std::string& layout, const std::string& variant,
                                              const std::string& options, std::string_view locale);

  TecladoXkb(TecladoXkb&&) noexcept;
  TecladoXkb& operator=(TecladoXkb&&) noexcept;
  ~TecladoXkb();

  // A key event: `keycode` as X delivers it (evdev + 8), `estado` the X event's
  // state field (modifier bits and the group in bits 13 and 14). Presses feed the
  // compose sequence; only presses carry text.
  Traduccion traducir(std::uint32_t keycode, std::uint32_t estado, bool presionada);

  struct Impl;  // the xkbcommon objects

 private:
  explicit TecladoXkb(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The locale of the compose table: LC_ALL, LC_CTYPE or LANG, the first one set and
// not empty, else "C".
std::string locale_de_composicion();

}  // namespace quorbel_ui::eventloop
