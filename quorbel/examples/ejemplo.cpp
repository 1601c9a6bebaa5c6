// The toolkit's example: the smallest application of the contract. It opens the main
// window and presents it; Escape ends it.

#include <optional>
#include <variant>

#include "quorbel_compositor/view.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_ui/run.hpp"

namespace {

struct Ejemplo {
  struct Model {};
  struct Salir {};
  using Msg = std::variant<Salir>;

  static Model init(const quorbel_ui::Handle<Msg>&) { return {}; }

  static Model update(Model model, Msg msg, const quorbel_ui::Handle<Msg>& handle) {
    if (std::holds_alternative<Salir>(msg)) handle.exit();
    return model;
  }

  static quorbel_compositor::View<Msg> view(const Model&) { return {}; }
  static std::optional<quorbel_compositor::View<Msg>> view_overlay(const Model&) { return std::nullopt; }

  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent& key) {
    const auto* named = std::get_if<quorbel_entrada::Named>(&key.key);
    if (named != nullptr && named->code == quorbel_entrada::NamedKeyCode::Escape && !key.released) return Salir{};
    return std::nullopt;
  }
};

}  // namespace

int main() { quorbel_ui::run<Ejemplo>(); }
