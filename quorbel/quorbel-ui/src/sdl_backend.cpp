// The windowing backend over SDL2 on X11.
//
// SDL is asked for its X11 driver outright: without a display it would otherwise fall
// back to an offscreen driver and the program would run with no window at all. SDL's
// own SIGINT handling and its mouse events synthesised from touch are switched off:
// the runtime emulates the mouse from touch itself.
//
// Sections: the X11 handles; the cursors; the window; keys, modifiers and buttons from
// SDL's; the backend (windows, waiting, accessibility, the events translated); creating it.

#include "sdl_backend.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>

#include "a11y_atk.hpp"
#include "display_detail.hpp"
#include "teclado_xkb.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_ui::eventloop {
namespace {

namespace we = window_event;
using quorbel_compositor::CursorKind;

// The window system's handles of an SDL window, when it is an X11 one.
std::optional<SDL_SysWMinfo> info_x11(SDL_Window* ventana) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(ventana, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return info;
}

// The pointer shapes, made on first use. Shapes SDL has are SDL's system cursors;
// the others come from the X cursor theme (Xcursor), or the nearest system cursor
// when the theme lacks them. SDL's cursor is one for the whole program.
class Cursores {
 public:
  ~Cursores() { liberar(); }
  void liberar() {
    for (SDL_Cursor*& c : hechos_) {
      if (c != nullptr) SDL_FreeCursor(c);
      c = nullptr;
    }
  }
  void poner(SDL_Window* ventana, CursorKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    if (i >= hechos_.size()) return;
    if (hechos_[i] == nullptr) hechos_[i] = crear(ventana, kind);
    if (hechos_[i] != nullptr && hechos_[i] != SDL_GetCursor()) SDL_SetCursor(hechos_[i]);
  }

 private:
  struct Forma {
    std::array<const char*, 3> tema;  // theme names, CSS first
    SDL_SystemCursor sistema;         // when SDL has it, or the nearest
    bool de_sdl;
  };
  static Forma forma(CursorKind k) {
    switch (k) {
      case CursorKind::Default: return {{}, SDL_SYSTEM_CURSOR_ARROW, true};
      case CursorKind::Pointer: return {{}, SDL_SYSTEM_CURSOR_HAND, true};
      case CursorKind::Text: return {{}, SDL_SYSTEM_CURSOR_IBEAM, true};
      case CursorKind::Crosshair: return {{}, SDL_SYSTEM_CURSOR_CROSSHAIR, true};
      case CursorKind::Move: return {{}, SDL_SYSTEM_CURSOR_SIZEALL, true};
      case CursorKind::NotAllowed: return {{}, SDL_SYSTEM_CURSOR_NO, true};
      case CursorKind::Wait: return {{}, SDL_SYSTEM_CURSOR_WAIT, true};
      case CursorKind::Progress: return {{}, SDL_SYSTEM_CURSOR_WAITARROW, true};
      case CursorKind::EwResize: return {{}, SDL_SYSTEM_CURSOR_SIZEWE, true};
      case CursorKind::NsResize: return {{}, SDL_SYSTEM_CURSOR_SIZENS, true};
      case CursorKind::NeswResize: return {{}, SDL_SYSTEM_CURSOR_SIZENESW, true};
      case CursorKind::NwseResize: return {{}, SDL_SYSTEM_CURSOR_SIZENWSE, true};
      case CursorKind::Grab: return {{"grab", "openhand", "hand1"}, SDL_SYSTEM_CURSOR_HAND, false};
      case CursorKind::Grabbing: return {{"grabbing", "closedhand", "dnd-none"}, SDL_SYSTEM_CURSOR_HAND, false};
      case CursorKind::Help: return {{"help", "question_arrow", "whats_this"}, SDL_SYSTEM_CURSOR_ARROW, false};
      case CursorKind::ColResize: return {{"col-resize", "sb_h_double_arrow", "split_h"}, SDL_SYSTEM_CURSOR_SIZEWE, false};
      case CursorKind::RowResize: return {{"row-resize", "sb_v_double_arrow", "split_v"}, SDL_SYSTEM_CURSOR_SIZENS, false};
      case CursorKind::ZoomIn: return {{"zoom-in", nullptr, nullptr}, SDL_SYSTEM_CURSOR_ARROW, false};
      case CursorKind::ZoomOut: return {{"zoom-out", nullptr, nullptr}, SDL_SYSTEM_CURSOR_ARROW, false};
    }
    return {{}, SDL_SYSTEM_CURSOR_ARROW, true};
  }
  static SDL_Cursor* crear(SDL_Window* ventana, CursorKind kind) {
    const Forma f = forma(kind);
    if (!f.de_sdl) {
      if (SDL_Cursor* c = del_tema(ventana, f)) return c;
    }
    return SDL_CreateSystemCursor(f.sistema);
  }
  static SDL_Cursor* del_tema(SDL_Window* ventana, const Forma& f) {
    const auto info = info_x11(ventana);
    if (!info) return nullptr;
    Display* d = info->info.x11.display;
    const char* tema = XcursorGetTheme(d);
    const int lado = XcursorGetDefaultSize(d);
    for (const char* nombre : f.tema) {
      if (nombre == nullptr) continue;
      XcursorImage* img = XcursorLibraryLoadImage(nombre, tema, lado);
      if (img == nullptr) continue;
      SDL_Surface* sup = SDL_CreateRGBSurfaceWithFormatFrom(img->pixels, static_cast<int>(img->width),
                                                            static_cast<int>(img->height), 32,
                                                            static_cast<int>(img->width * 4), SDL_PIXELFORMAT_ARGB8888);
      SDL_Cursor* c = nullptr;
      if (sup != nullptr) {
        c = SDL_CreateColorCursor(sup, static_cast<int>(img->xhot), static_cast<int>(img->yhot));
        SDL_FreeSurface(sup);
      }
      XcursorImageDestroy(img);
      if (c != nullptr) return c;
    }
    return nullptr;
  }

  std::array<SDL_Cursor*, 19> hechos_{};
};

class SdlWindow final : public Window {
 public:
  SdlWindow(SDL_Window* w, std::shared_ptr<Cursores> cursores) : w_(w), cursores_(std::move(cursores)) {}
  ~SdlWindow() override { SDL_DestroyWindow(w_); }

  WindowId id() const override { return SDL_GetWindowID(w_); }
  std::string title() const override { return SDL_GetWindowTitle(w_); }
  quorbel_hal::TamanoFisico inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(w_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  }
  // On the X11 handles: the window is made without SDL's Vulkan support, whose loading
  // of the drivers would hold up the window; the GPU stack loads them on its own thread.
  std::expected<std::uint64_t, std::string> crear_vk_surface(void* instancia) const override {
    const auto info = info_x11(w_);
    if (!info) return std::unexpected(std::string("la ventana no es de X11: ") + SDL_GetError());
    return quorbel_hal::crear_vk_surface_xlib(instancia, info->info.x11.display,
                                              static_cast<std::uint64_t>(info->info.x11.window));
  }
  std::optional<ManijasX11> manijas_x11() const override {
    const auto info = info_x11(w_);
    if (!info) return std::nullopt;
    return ManijasX11{info->info.x11.display, static_cast<std::uint64_t>(info->info.x11.window)};
  }
  void set_visible(bool visible) override {
    if (visible) {
      SDL_ShowWindow(w_);
    } else {
      SDL_HideWindow(w_);
    }
  }
  bool is_visible() const override { return (SDL_GetWindowFlags(w_) & SDL_WINDOW_SHOWN) != 0; }
  void set_minimized(bool minimized) override {
    if (minimized) {
      SDL_MinimizeWindow(w_);
    } else {
      SDL_RestoreWindow(w_);
    }
  }
  bool is_minimized() const override { return (SDL_GetWindowFlags(w_) & SDL_WINDOW_MINIMIZED) != 0; }
  void set_fullscreen(bool fullscreen) override {
    SDL_SetWindowFullscreen(w_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  bool is_fullscreen() const override { return (SDL_GetWindowFlags(w_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }
  bool has_focus() const override { return (SDL_GetWindowFlags(w_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
  void focus() override { SDL_RaiseWindow(w_); }
  void set_cursor(CursorKind kind) override { cursores_->poner(w_, kind); }

 private:
  SDL_Window* w_;
  std::shared_ptr<Cursores> cursores_;
};

// The logical key of an SDL key event without the X event it came from (which
// `TecladoXkb` reads): SDL names keys unshifted, so the text of a character key is
// derived here from the key and the shift state, without AltGr levels or dead keys.
TeclaVentana tecla_de_sdl(const SDL_KeyboardEvent& k) {
  static const std::unordered_map<SDL_Keycode, const char*> NOMBRES = {
      {SDLK_RETURN, "Enter"},     {SDLK_KP_ENTER, "Enter"},   {SDLK_ESCAPE, "Escape"},
      {SDLK_BACKSPACE, "Backspace"}, {SDLK_TAB, "Tab"},       {SDLK_SPACE, "Space"},
      {SDLK_DELETE, "Delete"},    {SDLK_INSERT, "Insert"},    {SDLK_HOME, "Home"},
      {SDLK_END, "End"},          {SDLK_PAGEUP, "PageUp"},    {SDLK_PAGEDOWN, "PageDown"},
      {SDLK_UP, "ArrowUp"},       {SDLK_DOWN, "ArrowDown"},   {SDLK_LEFT, "ArrowLeft"},
      {SDLK_RIGHT, "ArrowRight"}, {SDLK_LSHIFT, "Shift"},     {SDLK_RSHIFT, "Shift"},
      {SDLK_LCTRL, "Control"},    {SDLK_RCTRL, "Control"},    {SDLK_LALT, "Alt"},
      {SDLK_RALT, "Alt"},         {SDLK_LGUI, "Meta"},        {SDLK_RGUI, "Meta"},
      {SDLK_CAPSLOCK, "CapsLock"}, {SDLK_MODE, "AltGraph"},   {SDLK_F1, "F1"},
      {SDLK_F2, "F2"},            {SDLK_F3, "F3"},            {SDLK_F4, "F4"},
      {SDLK_F5, "F5"},            {SDLK_F6, "F6"},            {SDLK_F7, "F7"},
      {SDLK_F8, "F8"},            {SDLK_F9, "F9"},            {SDLK_F10, "F10"},
      {SDLK_F11, "F11"},          {SDLK_F12, "F12"},          {SDLK_F13, "F13"},
      {SDLK_F14, "F14"},          {SDLK_F15, "F15"},          {SDLK_F16, "F16"},
  };
  TeclaVentana t;
  t.fisica = static_cast<std::uint32_t>(k.keysym.scancode);
  t.presionada = k.state == SDL_PRESSED;
  t.repeticion = k.repeat != 0;
  const SDL_Keycode code = k.keysym.sym;
  const Uint16 mod = k.keysym.mod;
  const bool atajo = (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0;
  if (auto it = NOMBRES.find(code); it != NOMBRES.end()) {
    t.logica = TeclaVentana::Nombrada{it->second};
    if (code == SDLK_SPACE && !atajo) t.texto = " ";
    if (code == SDLK_TAB && !atajo) t.texto = "\t";
    if ((code == SDLK_RETURN || code == SDLK_KP_ENTER) && !atajo) t.texto = "\r";
    return t;
  }
  if (code > 0 && (code & SDLK_SCANCODE_MASK) == 0 && code >= 0x20 && code != 0x7F) {
    char32_t c = static_cast<char32_t>(code);
    const bool mayuscula = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
    if (mayuscula && c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    std::string texto;
    unicode::append_utf8(texto, c);
    t.logica = TeclaVentana::Caracter{texto};
    if (!atajo) t.texto = texto;
    return t;
  }
  t.logica = TeclaVentana::NoIdentificada{static_cast<std::uint32_t>(k.keysym.scancode)};
  return t;
}

quorbel_entrada::Modifiers modificadores(Uint16 mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

MouseButton boton(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    default: return MouseButton::Other;
  }
}

std::atomic<bool> CREADO{false};

// Physical codes of keys SDL has no scancode for (with the X keycode) and of text an
// input method composed: above every SDL scancode.
constexpr std::uint32_t FISICA_SIN_SCANCODE = 0x10000;
constexpr std::uint32_t FISICA_METODO_DE_ENTRADA = 0x20000;

class SdlBackend final : public Backend {
 public:
  explicit SdlBackend(Uint32 despertar) : despertar_(despertar), cursores_(std::make_shared<Cursores>()) {}
  ~SdlBackend() override {
    cursores_->liberar();
    teclado_.reset();
    SDL_Quit();
  }

  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& a) override {
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= a.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!a.decorated) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* w = SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     static_cast<int>(a.width), static_cast<int>(a.height), flags);
    if (w == nullptr) return std::unexpected(std::string(SDL_GetError()));
    if (a.min_width > 0 || a.min_height > 0) {
      SDL_SetWindowMinimumSize(w, static_cast<int>(std::max<std::uint32_t>(a.min_width, 1)),
                               static_cast<int>(std::max<std::uint32_t>(a.min_height, 1)));
    }
    return std::make_shared<SdlWindow>(w, cursores_);
  }

  std::optional<BackendEvent> poll() override {
    if (!reanudado_) {
      // A desktop session starts resumed.
      reanudado_ = true;
      return backend_event::Resumed{};
    }
    SDL_Event e;
    while (pendientes_.empty() && SDL_PollEvent(&e) != 0) translate(e);
    if (pendientes_.empty()) return std::nullopt;
    BackendEvent ev = std::move(pendientes_.front());
    pendientes_.pop_front();
    return ev;
  }

  std::expected<void, std::string> wait(std::optional<Instante> hasta) override {
    if (!pendientes_.empty() || !reanudado_) return {};
    if (!hasta) {
      SDL_WaitEvent(nullptr);
      return {};
    }
    const auto falta = *hasta - std::chrono::steady_clock::now();
    if (falta <= std::chrono::steady_clock::duration::zero()) return {};
    // Rounded up: a timer must never be found a little short of its deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(falta).count();
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(ms, INT_MAX)));
    return {};
  }

  std::function<void()> waker() override {
    const Uint32 tipo = despertar_;
    return [tipo] {
      SDL_Event e{};
      e.type = tipo;
      SDL_PushEvent(&e);
    };
  }

  const env::Clock& clock() const override { return env::system_clock(); }

  std::unique_ptr<A11yAdapter> attach_accessibility(Window& window, A11yHandlers handlers) override {
    auto origin = std::make_shared<a11y_atk::WindowOrigin>();
    if (SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(window.id()))) {
      int x = 0, y = 0;
      SDL_GetWindowPosition(w, &x, &y);
      origin->x = x;
      origin->y = y;
    }
    std::erase_if(origenes_, [](const auto& e) { return e.second.expired(); });
    origenes_[static_cast<Uint32>(window.id())] = origin;
    return a11y_atk::attach(std::move(handlers), std::move(origin));
  }

 private:
  // SDL's text event for the key just handled stands right behind it: it is that
  // key's text (what an input method made of it, when one is running).
  void emparejar_texto(TeclaVentana& t) {
    SDL_Event siguiente;
    if (SDL_PeepEvents(&siguiente, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return;
    if (siguiente.type != SDL_TEXTINPUT) return;
    SDL_PeepEvents(&siguiente, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    t.texto = std::string(siguiente.text.text);
  }

  // The logical key and text of the pending X key event: Xlib's keysym for it (the
  // server's keymap, its level and group applied), through xkbcommon.
  void x_key_text(TeclaVentana& t) {
    if (!teclado_) teclado_ = TecladoXkb::sin_keymap(locale_de_composicion());
    XKeyEvent copia = tecla_x_->evento;
    KeySym keysym = NoSymbol;
    char texto[32];
    XLookupString(&copia, texto, sizeof texto, &keysym, nullptr);
    TecladoXkb::Traduccion tr = teclado_->traducir_keysym(static_cast<std::uint32_t>(keysym), copia.keycode, t.presionada);
    t.logica = std::move(tr.logica);
    t.texto = std::move(tr.texto);
  }

  void ventana(Uint32 id, WindowEvent ev) { pendientes_.push_back(backend_event::Window{id, std::move(ev)}); }

  // One SDL event as the backend's events: a step per kind of event.
  void translate(const SDL_Event& e) {
    if (e.type == despertar_) {
      pendientes_.push_back(backend_event::Despertar{});
      return;
    }
    switch (e.type) {
      case SDL_WINDOWEVENT:
        window_event(e.window);
        break;
      case SDL_SYSWMEVENT:
        x_key_event(e.syswm);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key_event(e.key);
        break;
      case SDL_TEXTINPUT:
        composed_text(e.text);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        ventana(e.motion.windowID, we::CursorMoved{e.motion.which, static_cast<double>(e.motion.x),
                                                   static_cast<double>(e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        ventana(e.button.windowID, we::MouseInput{e.button.which, boton(e.button.button), e.type == SDL_MOUSEBUTTONDOWN});
        break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        const float signo = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        ventana(e.wheel.windowID, we::MouseWheel{false, signo * e.wheel.preciseX, signo * e.wheel.preciseY});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        touch_event(e.type, e.tfinger);
        break;
      case SDL_DROPFILE:
        if (e.drop.file != nullptr) {
          ventana(e.drop.windowID, we::DroppedFile{std::filesystem::path(e.drop.file)});
          SDL_free(e.drop.file);
        }
        break;
      case SDL_APP_WILLENTERBACKGROUND: pendientes_.push_back(backend_event::Suspended{}); break;
      case SDL_APP_DIDENTERFOREGROUND: pendientes_.push_back(backend_event::Resumed{}); break;
      default: break;
    }
  }

  void window_event(const SDL_WindowEvent& w) {
    const Uint32 id = w.windowID;
    switch (w.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        int width = w.data1, height = w.data2;
        if (SDL_Window* sw = SDL_GetWindowFromID(id)) SDL_GetWindowSizeInPixels(sw, &width, &height);
        ventana(id, we::Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                                static_cast<std::uint32_t>(std::max(height, 0))});
        break;
      }
      case SDL_WINDOWEVENT_EXPOSED:
        ventana(id, we::RedrawRequested{});
        break;
      case SDL_WINDOWEVENT_MOVED:
        if (auto it = origenes_.find(id); it != origenes_.end()) {
          if (auto origin = it->second.lock()) {
            origin->x = w.data1;
            origin->y = w.data2;
          }
        }
        ventana(id, we::Moved{w.data1, w.data2});
        break;
      case SDL_WINDOWEVENT_CLOSE:
        ventana(id, we::CloseRequested{});
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        ventana(id, we::Focused{true});
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        ventana(id, we::Focused{false});
        break;
      case SDL_WINDOWEVENT_ENTER:
        ventana(id, we::CursorEntered{});
        break;
      case SDL_WINDOWEVENT_LEAVE:
        ventana(id, we::CursorLeft{});
        break;
      default:
        break;
    }
  }

  // The X event SDL's next key event comes from: its keycode and state.
  void x_key_event(const SDL_SysWMEvent& wm) {
    const SDL_SysWMmsg* m = wm.msg;
    if (m == nullptr || m->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = m->msg.x11.event;
    // Keycode 0 is an input method handing over composed text: it arrives as
    // SDL's text event.
    if ((x.type != KeyPress && x.type != KeyRelease) || x.xkey.keycode == 0) return;
    tecla_x_ = TeclaX{x.xkey, x.type == KeyPress};
    // SDL drops keys it has no scancode for (spare keycodes that tools type
    // through, unusual keys); their text must not be lost.
    SDL_Event siguiente;
    const bool servida = SDL_PeepEvents(&siguiente, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                         (siguiente.type == SDL_KEYDOWN || siguiente.type == SDL_KEYUP);
    SDL_Window* foco = SDL_GetKeyboardFocus();
    if (servida || foco == nullptr) return;
    TeclaVentana t;
    t.presionada = tecla_x_->pulsada;
    // A physical code of its own, so that its release meets its press.
    t.fisica = FISICA_SIN_SCANCODE | x.xkey.keycode;
    x_key_text(t);
    tecla_x_.reset();
    if (t.presionada) emparejar_texto(t);
    ventana(SDL_GetWindowID(foco), we::Keyboard{std::move(t)});
  }

  void key_event(const SDL_KeyboardEvent& key) {
    const auto mods = modificadores(key.keysym.mod);
    if (mods != modificadores_) {
      modificadores_ = mods;
      ventana(key.windowID, we::ModifiersChanged{mods});
    }
    TeclaVentana t = tecla_de_sdl(key);
    if (tecla_x_ && tecla_x_->pulsada == t.presionada) {
      x_key_text(t);
    } else {
      // An input method took the X event (a dead key, a compose sequence): the
      // text is its to give, as a text event.
      t.texto.reset();
    }
    tecla_x_.reset();
    if (t.presionada) emparejar_texto(t);
    ventana(key.windowID, we::Keyboard{std::move(t)});
  }

  // Text no key event carried: what an input method composed. It reaches the
  // application as a key that types it, pressed and released at once (no release of
  // a real key would ever end a repeat of it).
  void composed_text(const SDL_TextInputEvent& text) {
    TeclaVentana t;
    t.logica = TeclaVentana::Caracter{text.text};
    t.texto = std::string(text.text);
    t.fisica = FISICA_METODO_DE_ENTRADA;
    ventana(text.windowID, we::Keyboard{t});
    t.presionada = false;
    t.texto.reset();
    ventana(text.windowID, we::Keyboard{std::move(t)});
  }

  void touch_event(Uint32 type, const SDL_TouchFingerEvent& finger) {
    int w = 0, h = 0;
    if (SDL_Window* sw = SDL_GetWindowFromID(finger.windowID)) SDL_GetWindowSizeInPixels(sw, &w, &h);
    const TouchPhase fase = type == SDL_FINGERDOWN ? TouchPhase::Started
                            : type == SDL_FINGERUP ? TouchPhase::Ended
                                                   : TouchPhase::Moved;
    ventana(finger.windowID,
            we::Touch{static_cast<std::uint64_t>(finger.touchId), static_cast<std::uint64_t>(finger.fingerId),
                      fase, static_cast<double>(finger.x) * w, static_cast<double>(finger.y) * h});
  }

  struct TeclaX {
    XKeyEvent evento;
    bool pulsada = false;
  };

  Uint32 despertar_;
  std::shared_ptr<Cursores> cursores_;
  std::optional<TecladoXkb> teclado_;
  std::optional<TeclaX> tecla_x_;
  bool reanudado_ = false;
  quorbel_entrada::Modifiers modificadores_;
  std::deque<BackendEvent> pendientes_;
  // Where each window with an accessibility adapter stands on the screen.
  std::unordered_map<Uint32, std::weak_ptr<a11y_atk::WindowOrigin>> origenes_;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> crear_backend_sdl() {
  // The main thread of a Linux process has the process id as its thread id.
  if (::syscall(SYS_gettid) != ::getpid()) return std::unexpected(std::string("solo en el hilo principal"));
  if (CREADO.exchange(true)) return std::unexpected(std::string("el event loop ya se creó en este proceso"));
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::string error = SDL_GetError();
    SDL_Quit();
    return std::unexpected(error.empty() ? std::string("SDL_Init falló") : error);
  }
  // Keys come with their X events, whose keysyms xkbcommon turns into logical keys
  // and text; SDL's text events pair with them, or carry what an input method
  // composed. The runtime delivers no composition in progress.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_EventState(SDL_TEXTEDITING, SDL_DISABLE);
  // After SDL has opened its connection, which installs a handler of its own.
  XSetIOErrorHandler([](Display*) -> int { end_for_lost_display(); });
  const Uint32 despertar = SDL_RegisterEvents(1);
  if (despertar == static_cast<Uint32>(-1)) {
    SDL_Quit();
    return std::unexpected(std::string("SDL_RegisterEvents: no quedan tipos de evento"));
  }
  return std::unique_ptr<Backend>(new SdlBackend(despertar));
}

}  // namespace quorbel_ui::eventloop
