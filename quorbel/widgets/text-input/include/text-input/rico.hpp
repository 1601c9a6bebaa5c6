#pragma once
// Helpers for a livelier caret than the one the field's view paints: a blink
// that holds the caret solid while the user is active, a glide toward a new
// caret position, and a diagnostic log of widths that change between two
// measurements of the same text. No view calls them yet.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quorbel_widget_text_input::rico {

struct CaretEstilo {
  std::uint64_t retardo_ms = 0;  // solid this long after the last activity
  std::uint64_t periodo_ms = 0;  // one blink phase, visible or hidden; 0 counts as 1
  float tau_lejos = 0.0f;        // smoothing time constant of far moves, in the unit of `dt`
  float escala_dist = 0.0f;      // pixels from which on a move counts as far
  float tau_cerca = 0.0f;        // smoothing time constant of short moves
  bool parpadeo = false;         // the caret blinks
  bool persecucion = false;      // the caret glides instead of jumping

  // Whether the caret is drawn at `now_ms` (both times on one monotonic millisecond clock).
  bool visible_en(std::uint64_t now_ms, std::uint64_t last_activity_ms) const;

  bool operator==(const CaretEstilo&) const = default;
};

struct Persecucion {
  std::pair<double, double> posicion;
  bool moviendo = false;
};

// One step of a caret gliding from `current` toward `target`, `dt` after the
// previous step: never more than half the remaining way; a change of line, an
// `instant` move or a style without glide lands on the target at once.
Persecucion perseguir(std::pair<double, double> target, std::pair<double, double> current, bool moving,
                      float dt, const CaretEstilo& estilo, bool instant);

// Reports written by this process; at most 200 are.
extern std::atomic<std::uint64_t> VECES;

// Appends one line about a width that changed by a pixel or more to the log in
// the user's private runtime folder; nothing without one. Any thread.
void avisar_ancho_inestable(float anterior, float nuevo);
// The same, counting with `veces`.
void avisar_ancho_inestable(std::atomic<std::uint64_t>& veces, float anterior, float nuevo);

// "$XDG_RUNTIME_DIR/quorbel/input-jitter.log"; none when that variable is not an absolute path.
std::optional<std::filesystem::path> jitter_log_path();
// "#<n> ancho <anterior> -> <nuevo>\n", widths with one decimal.
std::string jitter_line(std::uint64_t n, float anterior, float nuevo);

}  // namespace quorbel_widget_text_input::rico
