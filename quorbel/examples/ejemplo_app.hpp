#pragma once
// The toolkit's example application: a column of text rows and a button on the
// window's dark background. Enter presses the button, Escape ends the program.
//
// Two settings serve the window tests and the frame benchmark:
//   QUORBEL_EJEMPLO_FILAS     how many text rows (default 5, at most 20000)
//   QUORBEL_EJEMPLO_TICK_MS   a tick message every so many milliseconds (default none);
//                             each tick is a full frame with a changed scene

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "env/env.hpp"
#include "quorbel_compositor/view.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_ui/handle.hpp"

namespace quorbel_ejemplo {

inline std::optional<std::uint32_t> numero(const char* variable) {
  const auto v = env::get(variable);
  if (!v) return std::nullopt;
  std::uint32_t n = 0;
  const auto [fin, error] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (error != std::errc() || fin != v->data() + v->size()) return std::nullopt;
  return n;
}

struct Ejemplo {
  struct Model {
    std::uint32_t filas = 5;
    std::uint32_t pulsaciones = 0;
    std::uint64_t ticks = 0;
  };
  struct Salir {};
  struct Pulsar {};
  struct Tick {};
  using Msg = std::variant<Salir, Pulsar, Tick>;
  using V = quorbel_compositor::View<Msg>;

  static constexpr std::uint32_t MAX_FILAS = 20000;

  static Model init(const quorbel_ui::Handle<Msg>& handle) {
    Model m;
    if (auto n = numero("QUORBEL_EJEMPLO_FILAS")) m.filas = std::min(*n, MAX_FILAS);
    if (auto ms = numero("QUORBEL_EJEMPLO_TICK_MS"); ms && *ms > 0) {
      handle.spawn_periodic(std::chrono::milliseconds(*ms), [] { return Msg{Tick{}}; });
    }
    return m;
  }

  static Model update(Model model, Msg msg, const quorbel_ui::Handle<Msg>& handle) {
    if (std::holds_alternative<Salir>(msg)) handle.exit();
    if (std::holds_alternative<Pulsar>(msg)) ++model.pulsaciones;
    if (std::holds_alternative<Tick>(msg)) ++model.ticks;
    return model;
  }

  static V fila(std::uint32_t i) {
    static const char* const IDEAS[] = {"una idea suelta", "otra que resuena con la primera",
                                        "un nudo para atar después", "la cuerda de los martes",
                                        "algo para tejer con calma"};
    return V()
        .style([](layout::Style& s) {
          s.padding = {len(12), len(12), len(6), len(6)};
          s.flex_shrink = 0;
        })
        .background(scene::Color::from_rgba8(36, 40, 50))
        .corner_radius(6)
        .child(V().text(std::to_string(i + 1) + ". " + IDEAS[i % 5], 15,
                        scene::Color::from_rgba8(214, 220, 232)));
  }

  // With ticks the text changes every frame, so every frame rasterises.
  static std::string contador(const Model& m) {
    std::string t = "pulsado " + std::to_string(m.pulsaciones) + " veces";
    if (m.ticks > 0) t += " · " + std::to_string(m.ticks) + " ticks";
    return t;
  }

  static V view(const Model& m) {
    std::vector<V> filas;
    filas.reserve(m.filas);
    for (std::uint32_t i = 0; i < m.filas; ++i) filas.push_back(fila(i));
    V boton = V().style([](layout::Style& s) {
                   s.size = {layout::Dimension::length(200), layout::Dimension::length(44)};
                   s.justify_content = layout::JustifyContent::Center;
                   s.align_items = layout::AlignItems::Center;
                   s.flex_shrink = 0;
                 })
                  .background(scene::Color::from_rgba8(70, 120, 220))
                  .hover_background(scene::Color::from_rgba8(90, 140, 235))
                  .corner_radius(8)
                  .border(2, scene::Color::from_rgba8(150, 185, 250))
                  .shadow({{0, 0, 0, 0.45f}, 4, 0, 3, 0})
                  .on_click(Msg{Pulsar{}})
                  .child(V().text("Añadir nudo", 16, scene::palette::WHITE));
    return V()
        .style([](layout::Style& s) {
          s.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
          s.flex_direction = layout::FlexDirection::Column;
          s.padding = {len(24), len(24), len(24), len(24)};
          s.gap = {len(8), len(8)};
        })
        .background(scene::Color::from_rgba8(24, 26, 32))
        .children(V().text("quorbel · ejemplo", 22, scene::palette::WHITE).weight(600),
                  V().style([](layout::Style& s) {
                       s.flex_direction = layout::FlexDirection::Column;
                       s.gap = {len(6), len(6)};
                       s.align_items = layout::AlignItems::FlexStart;
                       s.flex_shrink = 0;
                     })
                      .children(std::move(filas)),
                  std::move(boton), V().text(contador(m), 14, scene::Color::from_rgba8(150, 158, 172)));
  }

  static std::optional<V> view_overlay(const Model&) { return std::nullopt; }

  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent& key) {
    const auto* named = std::get_if<quorbel_entrada::Named>(&key.key);
    if (named == nullptr || key.released) return std::nullopt;
    if (named->code == quorbel_entrada::NamedKeyCode::Escape) return Salir{};
    if (named->code == quorbel_entrada::NamedKeyCode::Enter) return Pulsar{};
    return std::nullopt;
  }

 private:
  static constexpr layout::LengthPercentage len(float px) { return layout::LengthPercentage::length(px); }
};

}  // namespace quorbel_ejemplo
