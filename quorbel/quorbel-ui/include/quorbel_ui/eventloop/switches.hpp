#pragma once
// The runtime's environment switches.
//
// Each query reads its variable on first use (through env::get: unset or not UTF-8
// counts as unset), parses it and caches the result for the rest of the process;
// later queries are one load and later changes to the environment have no effect.
// Values are compared exactly, with no trimming and no case folding.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbel_ui::eventloop {

namespace switches {
// The parsing rules, pure, for the queries below and their tests.

// Frame-count switch: unset, empty or exactly "0" -> off; an optional "+" and ASCII
// digits that fit 64 bits, at least 2 -> that count; anything else -> `por_defecto`.
std::optional<std::uint64_t> cuenta_cuadros(std::optional<std::string_view> valor, std::uint64_t por_defecto);
// Milliseconds: unset, empty or not a float ([+-]digits[.digits][e[+-]digits], inf,
// infinity, nan in any case) -> `por_defecto`. No range check.
double milisegundos(std::optional<std::string_view> valor, double por_defecto);
// On unless exactly "0", "no" or "off"; unset -> on.
bool salvo_apagado(std::optional<std::string_view> valor);
// Off when unset or exactly "0"; any other value, empty included -> on.
bool salvo_cero(std::optional<std::string_view> valor);
// On when set to anything, empty included.
bool presente(std::optional<std::string_view> valor);
}  // namespace switches

// QUORBEL_VSYNC_FRAMES.
bool modo_vsync_activo();
// QUORBEL_FRAME_CALLBACK, read by the pre-present notification.
bool frame_callback_activo();

namespace perf {
// QUORBEL_PERF: frames per report (default 60), or none when off.
std::optional<std::uint64_t> interval();
// QUORBEL_BOUNDARY_HINT: frames per hint report (default 120), or none when off.
std::optional<std::uint64_t> boundary_hint();
}  // namespace perf

namespace vigia {
// QUORBEL_UI_SLOW_MS (default 100.0); at or below 0 the update watchdog is off.
double umbral_ms();
// QUORBEL_UI_SLOW_VIEW_MS (default 1000 / 60); at or below 0 the view watchdog is off.
double umbral_view_ms();
}  // namespace vigia

namespace helpers {
// QUORBEL_DEBUG_KEY: the key probe.
bool sonda_teclas_activa();
}  // namespace helpers

namespace handle_redraw {
bool skip_habilitado();  // QUORBEL_SKIP
bool over_off();         // QUORBEL_OVER_OFF
bool over_nocache();     // QUORBEL_OVER_NOCACHE
bool over_fullframe();   // QUORBEL_OVER_FULLFRAME
bool over_debug();       // QUORBEL_DEBUG_OVER
bool raster_full();      // QUORBEL_RASTER_FULL: the main raster is drawn whole every frame
}  // namespace handle_redraw

namespace input {
bool click_diag_enabled();  // PLINX_CLICK_DIAG
}  // namespace input

}  // namespace quorbel_ui::eventloop
