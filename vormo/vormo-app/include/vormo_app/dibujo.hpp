#pragma once
// The drawing open over the main screen: one note's board and its UI state.

#include <cstdint>
#include <optional>
#include <utility>

#include "tolmena_core/tolmena.hpp"
#include "tolmena_quorbel/ui_state.hpp"

namespace vormo_app::dibujo {

// The notebook always writes its boards as this actor.
inline constexpr std::uint64_t ACTOR = 1;

struct DibujoAbierto {
  tolmena_quorbel::TolmenaUiState ui;
  // Its element map is the working copy of the note's drawing.
  tolmena_core::Tolmena tablero{ACTOR};
  std::uint64_t nota = 0;
  // The last pointer position over the board, board-view coordinates: the wheel zoom's centre.
  std::pair<float, float> puntero{0.0f, 0.0f};
  // Where a text waits to be typed, board coordinates; set while the text popup shows.
  std::optional<std::pair<float, float>> texto_en;
  // The drawing differs from what the note holds.
  bool cambiado = false;
};

}  // namespace vormo_app::dibujo
