// Board scripts, as a user or a language model writes them: every element a
// script adds is stored, and the stored board reads back the same. Each plot
// it stores compiles, and its compiled formula answers as the tree evaluator
// does, to the bit, sample by sample and for a whole curve at once.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compact/compact.hpp"
#include "fuzzing/target.hpp"
#include "tolmena_core/formula.hpp"
#include "tolmena_core/guion.hpp"
#include "tolmena_core/tolmena.hpp"

namespace {

using fuzzing::check;
using tolmena_core::formula::Formula;

// More samples than the bulk call takes in one piece.
constexpr std::size_t SAMPLES = 300;

// What a plot shows at `x` by the tree: the number, else a gap.
float by_tree(const Formula& formula, float x) {
  const auto value = zelto_expr::eval::evaluar(formula.arbol, tolmena_core::formula::SoloX(x));
  if (!value || !value->dimension.es_adimensional()) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(value->magnitud.a_f64());
}

std::vector<float> samples_of(const tolmena_core::Funcion& plot) {
  std::vector<float> xs(SAMPLES);
  const double span = static_cast<double>(plot.x_hasta) - plot.x_desde;
  for (std::size_t i = 0; i < xs.size(); ++i)
    xs[i] = static_cast<float>(plot.x_desde + span * static_cast<double>(i) / (SAMPLES - 1));
  constexpr float INF = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, -0.0f, INF, -INF, std::numeric_limits<float>::quiet_NaN(), 1e20f, -1e-30f};
  std::copy(std::begin(special), std::end(special), xs.begin() + 1);
  return xs;
}

void check_plot(const tolmena_core::Funcion& plot) {
  const auto formula = Formula::compilar(plot.formula);
  check(formula.has_value(), "a stored plot's formula compiles");
  const auto xs = samples_of(plot);
  std::vector<float> curve(xs.size());
  formula->eval_lote(xs, curve);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float one = formula->eval(xs[i]);
    check(std::bit_cast<std::uint32_t>(one) == std::bit_cast<std::uint32_t>(by_tree(*formula, xs[i])),
          "a plot's compiled formula answers as the tree");
    check(std::bit_cast<std::uint32_t>(one) == std::bit_cast<std::uint32_t>(curve[i]),
          "a whole curve is its samples one by one");
  }
}

}  // namespace

FUZZ_TARGET(board_script) {
  const auto text = fuzzing::as_text(data, size);
  tolmena_core::Tolmena board(1);
  const std::size_t added = board.agregar_guion(text);
  check(added == tolmena_core::guion::parsear_guion(text).size(), "the script reads the same twice");
  check(board.doc().len() == added, "every element the script describes is on the board");
  const compact::Bytes bytes = board.doc_a_bytes();
  const auto stored = tolmena_core::Tolmena::doc_desde_bytes(bytes);
  check(stored.has_value(), "a board built from a script reads back from its bytes");
  check(compact::encode_compact(*stored) == bytes, "a board built from a script reads back the same");
  for (const auto& [id, slot] : stored->entries()) {
    if (!slot.value) continue;
    if (const auto* plot = std::get_if<tolmena_core::Funcion>(&*slot.value)) check_plot(*plot);
  }
  return 0;
}
