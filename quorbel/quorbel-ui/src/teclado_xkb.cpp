// Keys through xkbcommon: keysyms to key values and text, compose, and keymaps by name.

#include "teclado_xkb.hpp"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

#include "env/env.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_ui::eventloop {
namespace {

// Deleter that takes the xkbcommon unref function as a template argument, so the pointers below
// store no function pointer. unique_ptr skips it for null, which matters because several of these
// objects may be absent.
template <class T, void (*F)(T*)>
struct Soltar {
  void operator()(T* p) const { F(p); }
};
using Contexto = std::unique_ptr<xkb_context, Soltar<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Soltar<xkb_keymap, xkb_keymap_unref>>;
using Estado = std::unique_ptr<xkb_state, Soltar<xkb_state, xkb_state_unref>>;
using TablaCompose = std::unique_ptr<xkb_compose_table, Soltar<xkb_compose_table, xkb_compose_table_unref>>;
using EstadoCompose = std::unique_ptr<xkb_compose_state, Soltar<xkb_compose_state, xkb_compose_state_unref>>;

// W3C key values of the keysyms that are not characters.
const char* nombre_de(xkb_keysym_t k) {
  // Several keysyms may share one value: the keypad's Enter and the main one both give "Enter". A
  // name that `tecla_de_ventana` does not list, such as "Super" or "F13", ends there as
  // `NamedKeyCode::Other`.
  static constexpr std::pair<xkb_keysym_t, const char*> TABLA[] = {
      {XKB_KEY_Return, "Enter"},
      {XKB_KEY_KP_Enter, "Enter"},
      {XKB_KEY_Escape, "Escape"},
      {XKB_KEY_BackSpace, "Backspace"},
      {XKB_KEY_Tab, "Tab"},
      {XKB_KEY_ISO_Left_Tab, "Tab"},
      {XKB_KEY_KP_Tab, "Tab"},
      {XKB_KEY_space, "Space"},
      {XKB_KEY_KP_Space, "Space"},
      {XKB_KEY_Delete, "Delete"},
      {XKB_KEY_KP_Delete, "Delete"},
      {XKB_KEY_Insert, "Insert"},
      {XKB_KEY_KP_Insert, "Insert"},
      {XKB_KEY_Home, "Home"},
      {XKB_KEY_KP_Home, "Home"},
      {XKB_KEY_End, "End"},
      {XKB_KEY_KP_End, "End"},
      {XKB_KEY_Prior, "PageUp"},
      {XKB_KEY_KP_Prior, "PageUp"},
      {XKB_KEY_Next, "PageDown"},
      {XKB_KEY_KP_Next, "PageDown"},
      {XKB_KEY_Up, "ArrowUp"},
      {XKB_KEY_KP_Up, "ArrowUp"},
      {XKB_KEY_Down, "ArrowDown"},
      {XKB_KEY_KP_Down, "ArrowDown"},
      {XKB_KEY_Left, "ArrowLeft"},
      {XKB_KEY_KP_Left, "ArrowLeft"},
      {XKB_KEY_Right, "ArrowRight"},
      {XKB_KEY_KP_Right, "ArrowRight"},
      {XKB_KEY_Shift_L, "Shift"},
      {XKB_KEY_Shift_R, "Shift"},
      {XKB_KEY_Control_L, "Control"},
      {XKB_KEY_Control_R, "Control"},
      {XKB_KEY_Alt_L, "Alt"},
      {XKB_KEY_Alt_R, "Alt"},
      {XKB_KEY_Meta_L, "Meta"},
      {XKB_KEY_Meta_R, "Meta"},
      {XKB_KEY_Super_L, "Super"},
      {XKB_KEY_Super_R, "Super"},
      {XKB_KEY_Hyper_L, "Hyper"},
      {XKB_KEY_Hyper_R, "Hyper"},
      {XKB_KEY_Caps_Lock, "CapsLock"},
      {XKB_KEY_Num_Lock, "NumLock"},
      {XKB_KEY_Scroll_Lock, "ScrollLock"},
      {XKB_KEY_ISO_Level3_Shift, "AltGraph"},
      {XKB_KEY_ISO_Level5_Shift, "AltGraph"},
      {XKB_KEY_Mode_switch, "ModeChange"},
      {XKB_KEY_Menu, "ContextMenu"},
      {XKB_KEY_Print, "PrintScreen"},
      {XKB_KEY_Pause, "Pause"},
      {XKB_KEY_Break, "Pause"},
      {XKB_KEY_Clear, "Clear"},
      {XKB_KEY_Help, "Help"},
      {XKB_KEY_Undo, "Undo"},
      {XKB_KEY_Redo, "Redo"},
      {XKB_KEY_Find, "Find"},
      {XKB_KEY_Cancel, "Cancel"},
      {XKB_KEY_XF86AudioRaiseVolume, "AudioVolumeUp"},
      {XKB_KEY_XF86AudioLowerVolume, "AudioVolumeDown"},
      {XKB_KEY_XF86AudioMute, "AudioVolumeMute"},
      {XKB_KEY_XF86AudioPlay, "MediaPlayPause"},
      {XKB_KEY_XF86AudioStop, "MediaStop"},
      {XKB_KEY_XF86AudioNext, "MediaTrackNext"},
      {XKB_KEY_XF86AudioPrev, "MediaTrackPrevious"},
      // What the layouts give the F13 to F18 keys of evdev keyboards.
      {XKB_KEY_XF86Tools, "F13"},
      {XKB_KEY_XF86Launch5, "F14"},
      {XKB_KEY_XF86Launch6, "F15"},
      {XKB_KEY_XF86Launch7, "F16"},
      {XKB_KEY_XF86Launch8, "F17"},
      {XKB_KEY_XF86Launch9, "F18"},
  };
  for (const auto& [sym, nombre] : TABLA) {
    if (sym == k) return nombre;
  }
  return nullptr;
}

// The spacing character a dead key stands for, when it has one.
std::optional<char32_t> caracter_muerto(xkb_keysym_t k) {
  // Covers fewer keysyms than `es_muerta` accepts. One without a case here is still reported as a
  // dead key, just with no character.
  switch (k) {
    case XKB_KEY_dead_grave:
      return U'`';
    case XKB_KEY_dead_acute:
      return U'\u00B4';
    case XKB_KEY_dead_circumflex:
      return U'^';
    case XKB_KEY_dead_tilde:
      return U'~';
    case XKB_KEY_dead_macron:
      return U'\u00AF';
    case XKB_KEY_dead_breve:
      return U'\u02D8';
    case XKB_KEY_dead_abovedot:
      return U'\u02D9';
    case XKB_KEY_dead_diaeresis:
      return U'\u00A8';
    case XKB_KEY_dead_abovering:
      return U'\u02DA';
    case XKB_KEY_dead_doubleacute:
      return U'\u02DD';
    case XKB_KEY_dead_caron:
      return U'\u02C7';
    case XKB_KEY_dead_cedilla:
      return U'\u00B8';
    case XKB_KEY_dead_ogonek:
      return U'\u02DB';
    default:
      return std::nullopt;
  }
}

// Both ends of the range count as dead.
bool es_muerta(xkb_keysym_t k) {
  return k >= XKB_KEY_dead_grave && k <= 0xfe93;
}

// The key's own text, without regard to any compose sequence; empty when the keysym has no
// character.
std::string utf8_de(xkb_keysym_t k) {
  std::array<char, 16> buf{};
  const int n = xkb_keysym_to_utf8(k, buf.data(), buf.size());
  // The length returned includes the closing NUL: "a" gives 2 and one byte is kept, "é" gives 3
  // and two are kept. Zero means no character and a negative value a buffer too small, so both end
  // here.
  if (n <= 1) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n - 1));
}

bool es_control(std::string_view s) {
  // The cast keeps a byte of 0x80 or more from turning negative where char is signed, which would
  // pass it as below 0x20.
  return s.size() == 1 && (static_cast<unsigned char>(s[0]) < 0x20 || s[0] == 0x7f);
}

// May hold null when xkbcommon cannot make a context; `armar` and `de_nombres` check for it.
Contexto nuevo_contexto() {
  // The layout comes from the server or the caller, never from XKB_DEFAULT_* variables.
  return Contexto(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
}

}  // namespace

// Members may be null: `keymap` and `estado` without a keymap, `tabla` and `compose` when the
// locale has no compose table. `compose` carries a half-typed sequence from one press to the next,
// so one object should see the presses of a keyboard in order.
struct TecladoXkb::Impl {
  Contexto contexto;
  Keymap keymap;
  Estado estado;
  TablaCompose tabla;
  EstadoCompose compose;
};

// Takes over a non-null Impl; the translation methods dereference it without a check.
TecladoXkb::TecladoXkb(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// destroy it, and the header only declares it. A moved-from object holds null and may only be
// assigned to or destroyed.
TecladoXkb::TecladoXkb(TecladoXkb&&) noexcept = default;
TecladoXkb& TecladoXkb::operator=(TecladoXkb&&) noexcept = default;
TecladoXkb::~TecladoXkb() = default;

namespace {

// Builds the Impl for both factories. A null context, or a keymap whose state cannot be made,
// gives nullptr; a null keymap is accepted and leaves `estado` null.
std::unique_ptr<TecladoXkb::Impl> armar(Contexto contexto, Keymap keymap, std::string_view locale) {
  if (!contexto) return nullptr;
  Estado estado;
  if (keymap) {
    estado.reset(xkb_state_new(keymap.get()));
    if (!estado) return nullptr;
  }
  // A string_view need not end in NUL, and xkbcommon wants a C string.
  const std::string loc(locale);
  TablaCompose tabla(
      xkb_compose_table_new_from_locale(contexto.get(), loc.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS));
  EstadoCompose compose;
  // A locale without a table is not a failure: `compose` stays null and presses carry their own
  // text.
  if (tabla) compose.reset(xkb_compose_state_new(tabla.get(), XKB_COMPOSE_STATE_NO_FLAGS));
  auto impl = std::make_unique<TecladoXkb::Impl>();
  impl->contexto = std::move(contexto);
  impl->keymap = std::move(keymap);
  impl->estado = std::move(estado);
  impl->tabla = std::move(tabla);
  impl->compose = std::move(compose);
  return impl;
}

}  // namespace

TecladoXkb TecladoXkb::sin_keymap(std::string_view locale) {
  auto impl = armar(nuevo_contexto(), nullptr, locale);
  // This factory cannot report failure, so it falls back to an Impl with all members null.
  // `traducir_keysym` still works on it, without composition.
  if (!impl) impl = std::make_unique<Impl>();
  return TecladoXkb(std::move(impl));
}

std::optional<TecladoXkb> TecladoXkb::de_nombres(const std::string& layout, const std::string& variant,
                                                 const std::string& options, std::string_view locale) {
  Contexto contexto = nuevo_contexto();
  if (!contexto) return std::nullopt;
  // Borrows the characters of the caller's strings, which outlive the compile call below.
  const xkb_rule_names nombres{"evdev", "pc105", layout.c_str(), variant.c_str(), options.c_str()};
  Keymap keymap(xkb_keymap_new_from_names(contexto.get(), &nombres, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;
  auto impl = armar(std::move(contexto), std::move(keymap), locale);
  if (!impl) return std::nullopt;
  return TecladoXkb(std::move(impl));
}

TecladoXkb::Traduccion TecladoXkb::traducir(std::uint32_t keycode, std::uint32_t estado, bool presionada) {
  Impl& m = *impl_;
  // Without a keymap the key has no symbol, so it comes out as `NoIdentificada` with its keycode.
  if (!m.estado) return traducir_keysym(XKB_KEY_NoSymbol, keycode, presionada);
  // The X event's state is the modifiers and group in effect for this key.
  xkb_state_update_mask(m.estado.get(), estado & 0xff, 0, 0, 0, 0, (estado >> 13) & 0x3);
  // The mask must be set before this lookup, since it selects the level and group. A state of
  // 0x2001 splits into modifiers 0x01 and group 1. The whole mask is replaced on each call, so
  // nothing lingers from the previous event.
  return traducir_keysym(xkb_state_key_get_one_sym(m.estado.get(), keycode), keycode, presionada);
}

// Works in two steps: the logical key from the keysym alone, then, for a press, the text from the
// compose state. The two can differ: after a dead acute, pressing e gives the logical key "e" and
// the text "é".
TecladoXkb::Traduccion TecladoXkb::traducir_keysym(std::uint32_t sym, std::uint32_t keycode,
                                                   bool presionada) {
  Impl& m = *impl_;
  Traduccion t;
  const std::string propio = utf8_de(sym);
  // The order of the branches matters. Names come before characters because Return and space also
  // have UTF-8 text, and space would otherwise be a `Caracter` instead of "Space".
  if (es_muerta(sym)) {
    t.logica = TeclaVentana::Muerta{caracter_muerto(sym)};
  } else if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) {
    // The F keysyms are consecutive, so F5 lies 4 above F1 and gives "F5".
    t.logica = TeclaVentana::Nombrada{"F" + std::to_string(sym - XKB_KEY_F1 + 1)};
  } else if (const char* nombre = nombre_de(sym)) {
    t.logica = TeclaVentana::Nombrada{nombre};
  } else if (!propio.empty() && !es_control(propio)) {
    t.logica = TeclaVentana::Caracter{propio};
  } else {
    t.logica = TeclaVentana::NoIdentificada{keycode};
  }
  // A release must stop before the feed below, or each key would enter the sequence twice.
  if (!presionada) return t;

  // Modifier keysyms are ignored by the feed, so pressing Shift between a dead key and its letter
  // keeps the sequence alive.
  if (m.compose && xkb_compose_state_feed(m.compose.get(), sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(m.compose.get())) {
      case XKB_COMPOSE_COMPOSING:
        return t;  // the sequence goes on: no text yet
      case XKB_COMPOSE_COMPOSED: {
        std::array<char, 64> buf{};
        // Returns the full length without the NUL, even when the buffer is too small. A result of
        // 64 bytes or more was cut, so the text is left unset.
        const int n = xkb_compose_state_get_utf8(m.compose.get(), buf.data(), buf.size());
        // Reset after the text is read, since the reset discards it; the next press starts a new
        // sequence.
        xkb_compose_state_reset(m.compose.get());
        if (n > 0 && static_cast<std::size_t>(n) < buf.size())
          t.texto = std::string(buf.data(), static_cast<std::size_t>(n));
        return t;
      }
      // The key that broke the sequence gives no text of its own, though its logical key is still
      // reported.
      case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(m.compose.get());
        return t;
      // The key belongs to no sequence and keeps its own text.
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  // Control characters are not filtered here as they are for the logical key: Return carries "\r"
  // as text.
  if (!propio.empty()) t.texto = propio;
  return t;
}

std::string locale_de_composicion() {
  // The first variable with a value decides, so LC_ALL=C ends the search even when LANG names a
  // UTF-8 locale.
  for (const char* nombre : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    auto v = env::get(nombre);
    if (!v || v->empty()) continue;
    // The plain C locale's table is Latin-1; the program's text is UTF-8.
    if (*v == "C" || *v == "POSIX") break;
    return *v;
  }
  return "C.UTF-8";
}

}  // namespace quorbel_ui::eventloop
