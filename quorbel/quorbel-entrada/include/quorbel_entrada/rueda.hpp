#pragma once
// The wheel-direction policy: whether wheel deltas are reversed (natural scrolling),
// separately for a mouse wheel (line deltas) and a touchpad (pixel deltas).
//
// Two process-wide one-byte cells, read by every window's wheel handling and written by
// the runtime's seeding and its configuration watcher. Relaxed atomics: nothing else is
// published through them; a reader between the two writes may see one new flag and one
// old, and the next event sees both.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quorbel_entrada {

enum class SentidoRueda : std::uint8_t { Clasico = 0, Natural = 1 };

// The direction an id names, compared byte for byte (no trimming, no case folding):
// "natural", "reverso", "invertido", "invertida" → natural; "clasico", "clásico",
// "directo", "no-reverso", "no_reverso" → classic; anything else none.
inline std::optional<SentidoRueda> sentido_desde_id(std::string_view id) {
  for (std::string_view n : {"natural", "reverso", "invertido", "invertida"}) {
    if (id == n) return SentidoRueda::Natural;
  }
  for (std::string_view c : {"clasico", "clásico", "directo", "no-reverso", "no_reverso"}) {
    if (id == c) return SentidoRueda::Clasico;
  }
  return std::nullopt;
}

// Both classic until the policy is set.
inline std::atomic<std::uint8_t> RUEDA_RATON{0};
inline std::atomic<std::uint8_t> RUEDA_TOUCHPAD{0};

// (mouse natural, touchpad natural).
inline std::pair<bool, bool> politica_rueda() {
  return {RUEDA_RATON.load(std::memory_order_relaxed) == 1, RUEDA_TOUCHPAD.load(std::memory_order_relaxed) == 1};
}

// Stores the mouse flag, then the touchpad flag.
inline void fijar_politica_rueda(bool raton_natural, bool touchpad_natural) {
  RUEDA_RATON.store(raton_natural ? 1 : 0, std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(touchpad_natural ? 1 : 0, std::memory_order_relaxed);
}

}  // namespace quorbel_entrada
