#pragma once
// The main window's attributes, in logical pixels.

#include <cstdint>

namespace quorbel_ui {

inline constexpr const char* TITULO_VENTANA = "vormo";
inline constexpr std::uint32_t ANCHO_VENTANA = 1280;
inline constexpr std::uint32_t ALTO_VENTANA = 760;
// The smallest size at which every panel of the notebook fits. A window manager
// keeps the window at least this large; without one (or with one that ignores
// the hint) the application lays its screen out at this size and the window shows
// its top-left part.
inline constexpr std::uint32_t ANCHO_MINIMO = 960;
inline constexpr std::uint32_t ALTO_MINIMO = 600;

}  // namespace quorbel_ui
