// The windowing backend over SDL2 on X11.
//
// SDL is asked for its X11 driver outright: without a display it would otherwise fall
// back to an offscreen driver and the program would run with no window at all. SDL's
// own SIGINT handling and its mouse events synthesised from touch are switched off:
// the runtime emulates the mouse from touch itself.

#include "sdl_backend.hpp"

#include <vulkan/vulkan.h>
// After Vulkan's header, so SDL uses its handle types.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "unicode/unicode.hpp"

namespace quorbel_ui::eventloop {
namespace {

namespace we = window_event;

class SdlWindow final : public Window {
 public:
  explicit SdlWindow(SDL_Window* w) : w_(w) {}
  ~SdlWindow() override { SDL_DestroyWindow(w_); }

  WindowId id() const override { return SDL_GetWindowID(w_); }
  std::string title() const override { return SDL_GetWindowTitle(w_); }
  quorbel_hal::TamanoFisico inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(w_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  }
  std::expected<std::uint64_t, std::string> crear_vk_surface(void* instancia) const override {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(w_, static_cast<VkInstance>(instancia), &surface)) {
      return std::unexpected(std::string(SDL_GetError()));
    }
    return reinterpret_cast<std::uint64_t>(surface);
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

 private:
  SDL_Window* w_;
};

// The logical key of an SDL key event. SDL names keys unshifted; the text of a
// character key is derived here from the key and the shift state.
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

class SdlBackend final : public Backend {
 public:
  explicit SdlBackend(Uint32 despertar) : despertar_(despertar) {}
  ~SdlBackend() override { SDL_Quit(); }

  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& a) override {
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= a.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!a.decorated) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* w = SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     static_cast<int>(a.width), static_cast<int>(a.height), flags);
    if (w == nullptr) return std::unexpected(std::string(SDL_GetError()));
    return std::make_shared<SdlWindow>(w);
  }

  std::optional<BackendEvent> poll() override {
    if (!reanudado_) {
      // A desktop session starts resumed.
      reanudado_ = true;
      return backend_event::Resumed{};
    }
    SDL_Event e;
    while (pendientes_.empty() && SDL_PollEvent(&e) != 0) traducir(e);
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

 private:
  void ventana(Uint32 id, WindowEvent ev) { pendientes_.push_back(backend_event::Window{id, std::move(ev)}); }

  void traducir(const SDL_Event& e) {
    if (e.type == despertar_) {
      pendientes_.push_back(backend_event::Despertar{});
      return;
    }
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        const Uint32 id = e.window.windowID;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int w = e.window.data1, h = e.window.data2;
            if (SDL_Window* sw = SDL_GetWindowFromID(id)) SDL_GetWindowSizeInPixels(sw, &w, &h);
            ventana(id, we::Resized{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))});
            break;
          }
          case SDL_WINDOWEVENT_EXPOSED: ventana(id, we::RedrawRequested{}); break;
          case SDL_WINDOWEVENT_MOVED: ventana(id, we::Moved{e.window.data1, e.window.data2}); break;
          case SDL_WINDOWEVENT_CLOSE: ventana(id, we::CloseRequested{}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: ventana(id, we::Focused{true}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: ventana(id, we::Focused{false}); break;
          case SDL_WINDOWEVENT_ENTER: ventana(id, we::CursorEntered{}); break;
          case SDL_WINDOWEVENT_LEAVE: ventana(id, we::CursorLeft{}); break;
          default: break;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const auto mods = modificadores(e.key.keysym.mod);
        if (mods != modificadores_) {
          modificadores_ = mods;
          ventana(e.key.windowID, we::ModifiersChanged{mods});
        }
        ventana(e.key.windowID, we::Keyboard{tecla_de_sdl(e.key)});
        break;
      }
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
      case SDL_FINGERUP: {
        int w = 0, h = 0;
        if (SDL_Window* sw = SDL_GetWindowFromID(e.tfinger.windowID)) SDL_GetWindowSizeInPixels(sw, &w, &h);
        const TouchPhase fase = e.type == SDL_FINGERDOWN ? TouchPhase::Started
                                : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                         : TouchPhase::Moved;
        ventana(e.tfinger.windowID,
                we::Touch{static_cast<std::uint64_t>(e.tfinger.touchId), static_cast<std::uint64_t>(e.tfinger.fingerId),
                          fase, static_cast<double>(e.tfinger.x) * w, static_cast<double>(e.tfinger.y) * h});
        break;
      }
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

  Uint32 despertar_;
  bool reanudado_ = false;
  quorbel_entrada::Modifiers modificadores_;
  std::deque<BackendEvent> pendientes_;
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
  const Uint32 despertar = SDL_RegisterEvents(1);
  if (despertar == static_cast<Uint32>(-1)) {
    SDL_Quit();
    return std::unexpected(std::string("SDL_RegisterEvents: no quedan tipos de evento"));
  }
  return std::unique_ptr<Backend>(new SdlBackend(despertar));
}

}  // namespace quorbel_ui::eventloop
