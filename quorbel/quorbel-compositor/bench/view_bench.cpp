// What the typed face costs: a column of text rows with click messages built through
// View<Msg> builders, beside the same tree written field by field into ViewNode.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "quorbel_compositor/view.hpp"

using namespace quorbel_compositor;

namespace {

// The string member makes copying a message more than a plain byte copy, so message cost shows up
// in every benchmark here.
struct Abrir {
  std::uint64_t id = 0;
  std::string titulo;
};
struct Cerrar {};
using Msg = std::variant<Abrir, Cerrar>;

const scene::Color TINTA{0.9f, 0.9f, 0.9f, 1.0f};
const scene::Color FONDO{0.1f, 0.1f, 0.12f, 1.0f};

// Rows are gathered in a separate vector and handed to the column in one move, so the column
// itself is built only once per iteration.
void BM_RowsTypedBuilders(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    std::vector<View<Msg>> filas;
    filas.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      filas.push_back(View<Msg>()
                          .text("nudo " + std::to_string(i), 14, TINTA)
                          .ellipsis(1)
                          .background(FONDO)
                          .corner_radius(4)
                          .on_click(Msg{Abrir{i, "nudo"}}));
    }
    View<Msg> columna = View<Msg>().clip().children(std::move(filas));
    // Keeps the optimizer from discarding the tree. The tree is also destroyed inside the loop, so
    // freeing it is part of the measured time.
    benchmark::DoNotOptimize(columna.node().children.data());
  }
  // Reports throughput per row: 5 iterations with n = 1000 count as 5000 items, which makes the
  // two sizes comparable.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Here the column is moved through `child` and assigned back once per row, so the result includes
// n such round trips.
void BM_RowsTypedChild(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    View<Msg> columna = View<Msg>().clip();
    columna.node().children.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      columna = std::move(columna).child(View<Msg>()
                          .text("nudo " + std::to_string(i), 14, TINTA)
                          .ellipsis(1)
                          .background(FONDO)
                          .corner_radius(4)
                          .on_click(Msg{Abrir{i, "nudo"}}));
    }
    benchmark::DoNotOptimize(columna.node().children.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_RowsDirectFields(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    ViewNode columna;
    columna.clip = true;
    columna.children.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      // The reference is used only within this pass, before the next `emplace_back`, and the
      // reserve above already holds room for n rows.
      ViewNode& fila = columna.children.emplace_back();
      fila.set_text("nudo " + std::to_string(i), 14, TINTA, TextAlign::Start);
      fila.set_ellipsis(1);
      fila.background = FONDO;
      fila.corner_radius = 4;
      // `of` puts each message in its own shared heap payload, so this baseline still pays one
      // such allocation per row.
      fila.on_click = ErasedMsg::of(Msg{Abrir{i, "nudo"}});
    }
    benchmark::DoNotOptimize(columna.children.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Firing a click: the runtime clones the node's message and update takes it by value.
void BM_FireErasedMessage(benchmark::State& state) {
  const ErasedMsg guardado = ErasedMsg::of(Msg{Abrir{7, "un título de nudo bastante largo"}});
  for (auto _ : state) {
    ErasedMsg enviado = guardado;
    // `guardado` still shares the payload, so `take` sees a use count of 2 and copies the message;
    // its move branch is not reached. The count is back to 1 afterwards.
    Msg m = std::move(enviado).take<Msg>();
    benchmark::DoNotOptimize(m);
  }
}

void BM_FirePlainMessageCopy(benchmark::State& state) {
  const Msg guardado = Msg{Abrir{7, "un título de nudo bastante largo"}};
  for (auto _ : state) {
    Msg m = guardado;
    benchmark::DoNotOptimize(m);
  }
}

}  // namespace

BENCHMARK(BM_RowsTypedBuilders)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RowsTypedChild)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RowsDirectFields)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FireErasedMessage);
BENCHMARK(BM_FirePlainMessageCopy);
