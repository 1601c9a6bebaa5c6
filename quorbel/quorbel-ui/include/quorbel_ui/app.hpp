#pragma once
// The application contract, and its type-erased form the runtime drives.
//
// An application is a type with two associated types and static operations (it
// carries no data):
//
//     struct VormoApp {
//       using Model = ...;   // owned by the runtime, moved through update
//       using Msg = ...;     // copyable, crosses threads
//       static Model init(const Handle<Msg>&);
//       static Model update(Model, Msg, const Handle<Msg>&);
//       static View<Msg> view(const Model&);
//       static std::optional<View<Msg>> view_overlay(const Model&);
//       static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent&);
//       // optional; without it a dropped file yields no message:
//       static std::optional<Msg> on_file_drop(const Model&, std::filesystem::path);
//     };
//
// An application may also keep a side table beside its model: `using Side = ...;`
// (default-constructible), for what must outlive a frame but is no part of the model's
// value (its views' caches and sizes as last painted, keyed by the views' stable keys;
// the services its update's effects run on). The adapter owns the one side, and init,
// update, view and view_overlay then take it as a last argument (`Side&`).
//
// The runtime is compiled once, for no particular application: it holds the model in
// a `ModelBox`, messages as `AnyMsg` and calls the application through `AnyApp`, whose
// one implementation `AppAdapter<A>` is the only place the application's types meet
// the runtime. `erase_app<A>()` makes it; a message popped from the event queue goes
//
//     model = app.update(std::move(model), std::move(any_msg), handle);
//
// where the adapter unwraps the `Msg` (moved out when unshared), calls A::update with
// a typed `Handle<Msg>` over the same queue, and boxes the returned model.

#include <concepts>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "quorbel_compositor/view.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_ui/handle.hpp"

namespace quorbel_ui {

namespace detail {

template <class A>
concept AppCore = std::movable<typename A::Model> && std::copy_constructible<typename A::Msg> &&
                  requires(const typename A::Model& cmodel, const quorbel_entrada::KeyEvent& key) {
                    { A::on_key(cmodel, key) } -> std::same_as<std::optional<typename A::Msg>>;
                  };

template <class A>
concept PlainApp =
    AppCore<A> && requires(typename A::Model model, const typename A::Model& cmodel, typename A::Msg msg,
                           const Handle<typename A::Msg>& handle) {
      { A::init(handle) } -> std::same_as<typename A::Model>;
      { A::update(std::move(model), std::move(msg), handle) } -> std::same_as<typename A::Model>;
      { A::view(cmodel) } -> std::same_as<quorbel_compositor::View<typename A::Msg>>;
      { A::view_overlay(cmodel) } -> std::same_as<std::optional<quorbel_compositor::View<typename A::Msg>>>;
    };

template <class A>
concept SidedApp =
    AppCore<A> && std::default_initializable<typename A::Side> &&
    requires(typename A::Model model, const typename A::Model& cmodel, typename A::Msg msg,
             const Handle<typename A::Msg>& handle, typename A::Side& side) {
      { A::init(handle, side) } -> std::same_as<typename A::Model>;
      { A::update(std::move(model), std::move(msg), handle, side) } -> std::same_as<typename A::Model>;
      { A::view(cmodel, side) } -> std::same_as<quorbel_compositor::View<typename A::Msg>>;
      {
        A::view_overlay(cmodel, side)
      } -> std::same_as<std::optional<quorbel_compositor::View<typename A::Msg>>>;
    };

// The side of an application that keeps none.
struct NoSide {};

template <class A>
struct SideOf {
  using type = NoSide;
};
template <SidedApp A>
struct SideOf<A> {
  using type = typename A::Side;
};

}  // namespace detail

template <class A>
concept App = detail::PlainApp<A> || detail::SidedApp<A>;

// The dropped-file operation with the contract's default: no message, the path dropped.
template <App A>
std::optional<typename A::Msg> on_file_drop(const typename A::Model& model, std::filesystem::path path) {
  if constexpr (requires { A::on_file_drop(model, std::move(path)); }) {
    return A::on_file_drop(model, std::move(path));
  } else {
    return std::nullopt;
  }
}

// An application model of a type the runtime does not know. Move-only, single owner.
class ModelBox {
 public:
  template <std::movable M>
  static ModelBox of(M model) {
    return ModelBox(
        new M(std::move(model)), [](void* p) { delete static_cast<M*>(p); },
        &quorbel_compositor::detail::type_tag<M>);
  }

  template <class M>
  M& get() {
    verificar(&quorbel_compositor::detail::type_tag<M>);
    return *static_cast<M*>(puntero_.get());
  }
  template <class M>
  const M& get() const {
    verificar(&quorbel_compositor::detail::type_tag<M>);
    return *static_cast<const M*>(puntero_.get());
  }

 private:
  using Borrar = void (*)(void*);
  ModelBox(void* p, Borrar borrar, const void* tipo) : puntero_(p, borrar), tipo_(tipo) {}
  // Stops the program with "model" when empty or of another type.
  void verificar(const void* tipo) const;

  std::unique_ptr<void, Borrar> puntero_;
  const void* tipo_;
};

// The runtime's view of the application.
class AnyApp {
 public:
  virtual ~AnyApp() = default;
  virtual ModelBox init(const AnyHandle& handle) const = 0;
  virtual ModelBox update(ModelBox model, AnyMsg msg, const AnyHandle& handle) const = 0;
  virtual quorbel_compositor::ViewNode view(const ModelBox& model) const = 0;
  virtual std::optional<quorbel_compositor::ViewNode> view_overlay(const ModelBox& model) const = 0;
  virtual std::optional<AnyMsg> on_key(const ModelBox& model, const quorbel_entrada::KeyEvent& key) const = 0;
  virtual std::optional<AnyMsg> on_file_drop(const ModelBox& model, std::filesystem::path path) const = 0;
};

// Holds the application's side, when it keeps one, beside the model the runtime holds.
template <App A>
class AppAdapter final : public AnyApp {
  using Model = typename A::Model;
  using Msg = typename A::Msg;
  static constexpr bool SIDED = detail::SidedApp<A>;

 public:
  ModelBox init(const AnyHandle& handle) const override {
    const Handle<Msg> typed(handle);
    if constexpr (SIDED) {
      return ModelBox::of<Model>(A::init(typed, side_));
    } else {
      return ModelBox::of<Model>(A::init(typed));
    }
  }

  ModelBox update(ModelBox model, AnyMsg msg, const AnyHandle& handle) const override {
    Model& actual = model.get<Model>();
    if constexpr (SIDED) {
      actual = A::update(std::move(actual), std::move(msg).template take<Msg>(), Handle<Msg>(handle), side_);
    } else {
      actual = A::update(std::move(actual), std::move(msg).template take<Msg>(), Handle<Msg>(handle));
    }
    return model;
  }

  quorbel_compositor::ViewNode view(const ModelBox& model) const override {
    if constexpr (SIDED) {
      return A::view(model.get<Model>(), side_).into_node();
    } else {
      return A::view(model.get<Model>()).into_node();
    }
  }

  std::optional<quorbel_compositor::ViewNode> view_overlay(const ModelBox& model) const override {
    auto overlay = [&] {
      if constexpr (SIDED) {
        return A::view_overlay(model.get<Model>(), side_);
      } else {
        return A::view_overlay(model.get<Model>());
      }
    }();
    if (!overlay) return std::nullopt;
    return std::move(*overlay).into_node();
  }

  std::optional<AnyMsg> on_key(const ModelBox& model, const quorbel_entrada::KeyEvent& key) const override {
    return erase(A::on_key(model.get<Model>(), key));
  }

  std::optional<AnyMsg> on_file_drop(const ModelBox& model, std::filesystem::path path) const override {
    return erase(quorbel_ui::on_file_drop<A>(model.get<Model>(), std::move(path)));
  }

 private:
  static std::optional<AnyMsg> erase(std::optional<Msg> msg) {
    if (!msg) return std::nullopt;
    return AnyMsg::of<Msg>(std::move(*msg));
  }

  // The runtime calls the adapter on its one UI thread only.
  mutable typename detail::SideOf<A>::type side_;
};

template <App A>
std::unique_ptr<AnyApp> erase_app() {
  return std::make_unique<AppAdapter<A>>();
}

}  // namespace quorbel_ui
