#pragma once
// The toolkit's example application, a small capture demo: a column of selectable
// text rows, a button and a line that shows what is being typed. Typed text is
// captured with Enter, Control+C copies selected row text, Escape ends the program.
// Every message it handles is printed on standard output, one line each:
//   tecla "h"   borrar   capturado "hola mundo"   pulsado 1   tick 3   salir
//
// Two settings serve the window tests and the frame benchmark:
//   QUORBEL_EJEMPLO_FILAS     how many text rows (default 5, at most 20000)
//   QUORBEL_EJEMPLO_TICK_MS   a tick message every so many milliseconds (default none);
//                             each tick is a full frame with a changed scene
//   QUORBEL_EJEMPLO_BOUNDARIES  1: every row is a repaint boundary
//   QUORBEL_EJEMPLO_MEMO      1: the rows are a memoised subtree, built once and laid
//                             out in a box of fixed height
//   QUORBEL_EJEMPLO_PANEL     1: a frosted panel (a backdrop blur) over the first rows

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
    bool boundaries = false;  // rows painted through the repaint cache
    bool memo = false;        // rows built, mounted and laid out once
    std::uint32_t pulsaciones = 0;
    std::uint64_t ticks = 0;
    std::string borrador;  // typed, not yet captured
    bool panel = false;
  };
  struct Salir {};
  struct Pulsar {};
  struct Tick {};
  struct Tecla {
    std::string texto;
  };
  struct Borrar {};
  struct Capturar {};
  using Msg = std::variant<Salir, Pulsar, Tick, Tecla, Borrar, Capturar>;
  using V = quorbel_compositor::View<Msg>;

  static constexpr std::uint32_t MAX_FILAS = 20000;

  static Model init(const quorbel_ui::Handle<Msg>& handle) {
    Model m;
    if (auto n = numero("QUORBEL_EJEMPLO_FILAS")) m.filas = std::min(*n, MAX_FILAS);
    m.boundaries = numero("QUORBEL_EJEMPLO_BOUNDARIES") == 1u;
    m.memo = numero("QUORBEL_EJEMPLO_MEMO") == 1u;
    m.panel = numero("QUORBEL_EJEMPLO_PANEL") == 1u;
    if (auto ms = numero("QUORBEL_EJEMPLO_TICK_MS"); ms && *ms > 0) {
      handle.spawn_periodic(std::chrono::milliseconds(*ms), [] { return Msg{Tick{}}; });
    }
    return m;
  }

  // One line on standard output, flushed: a test reading the pipe sees it at once.
  static void imprimir(const std::string& linea) {
    std::fputs((linea + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  static Model update(Model model, Msg msg, const quorbel_ui::Handle<Msg>& handle) {
    if (std::holds_alternative<Salir>(msg)) {
      imprimir("salir");
      handle.exit();
    } else if (std::holds_alternative<Pulsar>(msg)) {
      ++model.pulsaciones;
      imprimir("pulsado " + std::to_string(model.pulsaciones));
    } else if (std::holds_alternative<Tick>(msg)) {
      ++model.ticks;
      imprimir("tick " + std::to_string(model.ticks));
    } else if (const auto* t = std::get_if<Tecla>(&msg)) {
      model.borrador += t->texto;
      imprimir("tecla \"" + t->texto + "\"");
    } else if (std::holds_alternative<Borrar>(msg)) {
      // The last character, not the last byte.
      while (!model.borrador.empty() && (static_cast<unsigned char>(model.borrador.back()) & 0xC0) == 0x80) {
        model.borrador.pop_back();
      }
      if (!model.borrador.empty()) model.borrador.pop_back();
      imprimir("borrar");
    } else if (std::holds_alternative<Capturar>(msg)) {
      imprimir("capturado \"" + model.borrador + "\"");
      model.borrador.clear();
    }
    return model;
  }

  static V fila(std::uint32_t i, bool boundary) {
    static const char* const IDEAS[] = {"una idea suelta", "otra que resuena con la primera",
                                        "un nudo para atar después", "la cuerda de los martes",
                                        "algo para tejer con calma"};
    V v = V().style([](layout::Style& s) {
               s.padding = {len(12), len(12), len(6), len(6)};
               s.flex_shrink = 0;
             })
              .background(scene::Color::from_rgba8(36, 40, 50))
              .corner_radius(6)
              .child(V().text(std::to_string(i + 1) + ". " + IDEAS[i % 5], 15,
                              scene::Color::from_rgba8(214, 220, 232))
                         .selectable(CLAVE_FILA + i)
                         .cursor(quorbel_compositor::CursorKind::Text));
    if (boundary) return std::move(v).repaint_boundary(CLAVE_FILA + i);
    return v;
  }

  // What is being typed, else the count. With ticks the text changes every frame,
  // so every frame rasterises.
  static std::string contador(const Model& m) {
    if (!m.borrador.empty()) return "› " + m.borrador;
    std::string t = "pulsado " + std::to_string(m.pulsaciones) + " veces";
    if (m.ticks > 0) t += " · " + std::to_string(m.ticks) + " ticks";
    return t;
  }

  // The column of rows: 30 pixels each, 6 apart.
  static V columna(std::uint32_t n, bool boundaries) {
    return V()
        .style([](layout::Style& s) {
          s.flex_direction = layout::FlexDirection::Column;
          s.gap = {len(6), len(6)};
          s.align_items = layout::AlignItems::FlexStart;
          s.flex_shrink = 0;
        })
        .children_from(n, [boundaries](std::size_t i) { return fila(static_cast<std::uint32_t>(i), boundaries); });
  }

  static V vista_filas(const Model& m) {
    if (!m.memo) return columna(m.filas, m.boundaries);
    // A leaf placeholder: it is laid out at the column's own height.
    const float alto = m.filas == 0 ? 0.0f : 36.0f * static_cast<float>(m.filas) - 6.0f;
    return V()
        .style([alto](layout::Style& s) {
          s.size = {layout::Dimension::percent(1), layout::Dimension::length(alto)};
          s.flex_shrink = 0;
        })
        .memo(CLAVE_FILAS, m.filas * 2 + m.boundaries,
              [n = m.filas, b = m.boundaries] { return columna(n, b); });
  }

  static V view(const Model& m) {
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
                  .role(quorbel_compositor::Role::Button)
                  .aria_label("Añadir nudo")
                  .cursor(quorbel_compositor::CursorKind::Pointer)
                  .child(V().text("Añadir nudo", 16, scene::palette::WHITE));
    V raiz =
        V().style([](layout::Style& s) {
             s.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
             s.flex_direction = layout::FlexDirection::Column;
             s.padding = {len(24), len(24), len(24), len(24)};
             s.gap = {len(8), len(8)};
           })
            .background(scene::Color::from_rgba8(24, 26, 32))
            .children(V().text("quorbel · ejemplo", 22, scene::palette::WHITE).weight(600), vista_filas(m),
                      std::move(boton), V().text(contador(m), 14, scene::Color::from_rgba8(150, 158, 172)));
    if (m.panel) std::move(raiz).child(panel());
    return raiz;
  }

  // Frosted glass over the first rows.
  static V panel() {
    return V()
        .style([](layout::Style& s) {
          s.position = layout::Position::Absolute;
          s.inset.left = layout::LengthPercentageAuto::length(PANEL_X);
          s.inset.top = layout::LengthPercentageAuto::length(PANEL_Y);
          s.size = {layout::Dimension::length(PANEL_ANCHO), layout::Dimension::length(PANEL_ALTO)};
        })
        .background(scene::Color{0.55f, 0.62f, 0.85f, 0.25f})
        .corner_radius(12)
        .backdrop_blur(6);
  }

  static std::optional<V> view_overlay(const Model&) { return std::nullopt; }

  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent& key) {
    if (key.released) return std::nullopt;
    using quorbel_entrada::NamedKeyCode;
    if (const auto* named = std::get_if<quorbel_entrada::Named>(&key.key)) {
      if (named->code == NamedKeyCode::Escape) return Salir{};
      if (named->code == NamedKeyCode::Enter) return Capturar{};
      if (named->code == NamedKeyCode::Backspace) return Borrar{};
    }
    // Text typed without a shortcut modifier, control characters aside.
    const auto& m = key.modifiers;
    if (!key.text || key.text->empty() || m.ctrl || m.alt || m.meta) return std::nullopt;
    if (static_cast<unsigned char>((*key.text)[0]) < 0x20 || *key.text == "\x7f") return std::nullopt;
    return Tecla{*key.text};
  }

  static constexpr std::uint64_t CLAVE_FILAS = 1;
  // The selection key of row i.
  static constexpr std::uint64_t CLAVE_FILA = 100;
  // Where the frosted panel lies, in pixels of the window.
  static constexpr float PANEL_X = 40, PANEL_Y = 60, PANEL_ANCHO = 360, PANEL_ALTO = 120;

 private:
  static constexpr layout::LengthPercentage len(float px) { return layout::LengthPercentage::length(px); }
};

}  // namespace quorbel_ejemplo
