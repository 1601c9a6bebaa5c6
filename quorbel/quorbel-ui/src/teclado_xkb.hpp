#pragma once
// Keys as the keyboard layout makes them: the logical key and the text of an X key
// event, from its keycode and modifier state, with dead keys composed.
//
// SDL names keys by their unshifted symbol and hands their text over as a separate
// input-method event; the runtime wants both on the key event itself, shifted, with
// AltGr levels and dead keys applied. The keysym the layout gives the X event (its
// level and group applied) comes from Xlib, which follows the server's keymap and
// its changes; xkbcommon turns it into the key value and text here and composes dead
// keys with the locale's compose table. Tests compile a keymap from layout names.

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

  // Keysyms come from the caller (the program: Xlib's lookup of the X event).
  static TecladoXkb sin_keymap(std::string_view locale);
  // A keymap compiled from layout names ("de", "", "lv3:ralt_switch"); none when it
  // cannot be compiled.
  static std::optional<TecladoXkb> de_nombres(const std::string& layout, const std::string& variant,
                                              const std::string& options, std::string_view locale);

  TecladoXkb(TecladoXkb&&) noexcept;
  TecladoXkb& operator=(TecladoXkb&&) noexcept;
  ~TecladoXkb();

  // A key event whose layout gives `keysym`; `keycode` as X delivers it (evdev + 8)
  // names a key without a symbol. Presses feed the compose sequence; only presses
  // carry text.
  Traduccion traducir_keysym(std::uint32_t keysym, std::uint32_t keycode, bool presionada);
  // The same with the keysym from this keymap (one made by `de_nombres`): `estado`
  // is the X event's state field (modifier bits, the group in bits 13 and 14).
  Traduccion traducir(std::uint32_t keycode, std::uint32_t estado, bool presionada);

  struct Impl;  // the xkbcommon objects

 private:
  explicit TecladoXkb(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The locale of the compose table: LC_ALL, LC_CTYPE or LANG, the first one set and
// not empty; "C.UTF-8" without one, or for "C" and "POSIX".
std::string locale_de_composicion();

}  // namespace quorbel_ui::eventloop
