#pragma once
// The drawing open over the main screen: one note's board and its UI state.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "tolmena_core/doc.hpp"
#include "tolmena_core/tolmena.hpp"
#include "tolmena_quorbel/ui_state.hpp"

namespace vormo_app::dibujo {

// The notebook always writes its boards as this actor.
inline constexpr std::uint64_t ACTOR = 1;

// Font size of the texts the text popup places.
inline constexpr float TEXT_SIZE = 18.0f;

struct DibujoAbierto {
  // The note's drawing opened on a board that resumes its counters (an empty
  // board without one): pen tool, no pan, zoom 1, nothing in progress, unchanged.
  static DibujoAbierto abrir(std::uint64_t nota, std::optional<tolmena_core::Doc> doc);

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

// What a gesture the board state reported does to the open drawing: a new
// element or a move changes the board (and marks it changed), a text request
// makes the text wait at its point, a view change does nothing here. True
// when the board changed.
bool aplicar_gesto(DibujoAbierto& abierto, const tolmena_quorbel::Gesto& gesto);

// Places the trimmed text at the waiting point in the chosen colour (a blank
// text places nothing); the point stops waiting either way. True when a text
// was placed.
bool confirmar_texto(DibujoAbierto& abierto, std::string_view texto);

}  // namespace vormo_app::dibujo
