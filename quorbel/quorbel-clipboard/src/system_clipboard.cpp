// The system clipboard over SDL, or this process's own when SDL's video is not up.

#include "quorbel_clipboard/system_clipboard.hpp"

#include <SDL2/SDL.h>

#include <mutex>

namespace quorbel_clipboard {
namespace {

bool video_activo() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

struct Propio {
  std::mutex mutex;
  std::optional<std::string> texto;
};
Propio& propio() {
  static Propio p;
  return p;
}

}  // namespace

SystemClipboard::SystemClipboard() : sistema_(video_activo()) {}
SystemClipboard::SystemClipboard(const SystemClipboard&) : SystemClipboard() {}
SystemClipboard& SystemClipboard::operator=(const SystemClipboard&) {
  sistema_ = video_activo();
  return *this;
}

// SDL's video may have been shut down since (the loop ended): then the process's own
// clipboard serves, rather than calling into a closed subsystem.
std::optional<std::string> SystemClipboard::get() {
  if (sistema_ && video_activo()) {
    if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (t == nullptr) return std::nullopt;
    std::string texto(t);
    SDL_free(t);
    if (texto.empty()) return std::nullopt;
    return texto;
  }
  Propio& p = propio();
  std::lock_guard lock(p.mutex);
  if (p.texto && p.texto->empty()) return std::nullopt;
  return p.texto;
}

bool SystemClipboard::set(std::string_view text) {
  if (sistema_ && video_activo()) {
    // SDL takes a C string: a text with a NUL byte would arrive cut.
    if (text.find('\0') != std::string_view::npos) return false;
    const std::string copia(text);
    return SDL_SetClipboardText(copia.c_str()) == 0;
  }
  Propio& p = propio();
  std::lock_guard lock(p.mutex);
  p.texto = std::string(text);
  return true;
}

}  // namespace quorbel_clipboard
