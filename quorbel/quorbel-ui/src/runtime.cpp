// The loop's handler: the main window's life across resumes and suspends, the user
// events, the routing of window events and the touch emulation of the mouse.

#include "quorbel_ui/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_raster/renderer.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"
#include "quorbel_ui/eventloop/a11y_rt.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/redraw.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/eventloop/vigia.hpp"

namespace quorbel_ui {

namespace we = eventloop::window_event;
using eventloop::ActiveLoop;

RuntimeState::RuntimeState() = default;
RuntimeState::~RuntimeState() = default;
RuntimeState::RuntimeState(RuntimeState&&) noexcept = default;
RuntimeState& RuntimeState::operator=(RuntimeState&&) noexcept = default;

Runtime::Runtime(std::unique_ptr<AnyApp> app, AnyHandle handle, std::unique_ptr<eventloop::GpuProvider> gpu)
    : app_(std::move(app)), handle_(std::move(handle)), gpu_(std::move(gpu)), principal_(handle_primary_window_event) {}

Runtime::~Runtime() {
  // Windows close before the GPU objects they present with are gone.
  secondary_.clear();
  state_.reset();
}

// ---- resume and suspend ---------------------------------------------------------

namespace {

// The rasteriser and the first frame's raster target, their memory touched.
struct PreparedRaster {
  std::expected<quorbel_raster::Renderer, quorbel_raster::RasterError> renderer;
  scene::RgbaImage target;
};

// Made on a thread beside window creation and the GPU stack, which wait on the X
// server and the driver: the first raster then faults none of its pages in. At
// the window's initial size; a window of another size reallocates as any resize.
std::future<PreparedRaster> prepare_raster_beside() {
  return std::async(std::launch::async, [] {
    PreparedRaster p{quorbel_raster::Renderer::create(), {}};
    if (p.renderer) p.renderer->prepare(ANCHO_VENTANA, ALTO_VENTANA, p.target);
    return p;
  });
}

}  // namespace

ModelBox Runtime::modelo_inicial(ActiveLoop& loop) {
  if (parked_) {
    ModelBox model = std::move(*parked_);
    parked_.reset();
    return model;
  }
  const auto inicio = loop.clock().steady();
  ModelBox model = app_->init(handle_);
  const std::chrono::duration<double, std::milli> duracion = loop.clock().steady() - inicio;
  const double umbral = eventloop::vigia::umbral_ms();
  if (umbral > 0 && duracion.count() >= umbral) {
    quorbel_hal::aviso::escribir(eventloop::vigia::mensaje_init(duracion.count()));
  }
  return model;
}

void Runtime::resumed(ActiveLoop& loop) {
  if (state_) return;
  eventloop::timing_hito("resumed:entrada");
  RuntimeState nuevo;
  // A driver's loading and device set-up (tens of milliseconds on a software one) run
  // while the window and the model are made and the first frame is built up to its
  // raster, which need no GPU; the program's provider started it before the loop.
  auto hal = gpu_->hal_aparte();
  nuevo.frame.prepare_typesetter();
  std::future<PreparedRaster> raster = prepare_raster_beside();

  eventloop::WindowAttributes atributos;
  atributos.title = TITULO_VENTANA;
  atributos.width = ANCHO_VENTANA;
  atributos.height = ALTO_VENTANA;
  atributos.min_width = ANCHO_MINIMO;
  atributos.min_height = ALTO_MINIMO;
  // Hidden until the accessibility adapter is attached.
  atributos.visible = false;
  auto ventana = loop.create_window(atributos);
  if (!ventana) quorbel_hal::aviso::detener(fmt::format("create window: {}", ventana.error()));
  std::shared_ptr<eventloop::Window> window = std::move(*ventana);

  switch (handle_.form()) {
    case AnyHandle::Form::Proxy: break;
    case AnyHandle::Form::LoopLess: quorbel_hal::aviso::detener("resumed sin event loop real");
    case AnyHandle::Form::Lifted: quorbel_hal::aviso::detener("el runtime nunca corre con un handle lifteado");
  }
  // The adapter must be there before the window is first shown.
  std::unique_ptr<eventloop::A11yAdapter> adaptador =
      loop.attach_accessibility(*window, eventloop::A11yHandlers::through(handle_.queue(), window->id()));
  window->set_visible(true);
  eventloop::timing_hito("resumed:antes-de-Hal");

  PreparedRaster preparado = raster.get();
  nuevo.window = window;
  nuevo.a11y_adapter = std::move(adaptador);
  if (preparado.renderer) {
    nuevo.renderer = std::make_unique<quorbel_raster::Renderer>(std::move(*preparado.renderer));
    nuevo.frame.raster = std::move(preparado.target);
  }
  nuevo.model = modelo_inicial(loop);
  state_.emplace(std::move(nuevo));
  // Only while there is a wait to fill: a frame built ahead is built again when
  // anything happens before the first redraw (a message `init` posted).
  const bool esperando = hal.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  if (state_->renderer && esperando) eventloop::redraw::build_frame_ahead(*this, loop);

  auto listo = hal.get();
  if (!listo) quorbel_hal::aviso::detener(fmt::format("hal: {}", quorbel_hal::depurar::forma(listo.error())));
  eventloop::timing_hito("resumed:Hal-listo");
  auto surface = gpu_->crear_surface(*listo, window);
  if (!surface) quorbel_hal::aviso::detener(fmt::format("surface: {}", quorbel_hal::depurar::forma(surface.error())));
  if (!state_->renderer) {
    quorbel_hal::aviso::detener(
        fmt::format("renderer: {}", quorbel_raster::to_string(preparado.renderer.error())));
  }
  eventloop::timing_hito("resumed:renderer-listo");
  auto compositores = eventloop::Compositores::create(*listo);
  if (!compositores) quorbel_hal::aviso::detener(fmt::format("compositores: {}", compositores.error()));

  state_->hal = std::move(*listo);
  state_->surface = std::move(*surface);
  state_->compositores = std::move(*compositores);
  loop.request_redraw(window->id());
}

void Runtime::suspended(ActiveLoop&) {
  if (state_) {
    parked_ = std::move(state_->model);
    state_.reset();
  }
  secondary_.clear();
  emulated_touch_.reset();
}

// ---- the message path -----------------------------------------------------------

void Runtime::aplicar_mensaje(ActiveLoop& loop, AnyMsg msg, std::source_location sitio) {
  if (!state_) return;
  if (!state_->model) quorbel_hal::aviso::detener("model");
  ModelBox model = std::move(*state_->model);
  state_->model.reset();
  state_->model = eventloop::vigia::aplicar_update(*app_, std::move(model), std::move(msg), handle_, sitio,
                                                   loop.clock());
  invalidar_render(state_->frame);
  loop.request_redraw(state_->window->id());
}

// ---- user events ------------------------------------------------------------------

void Runtime::user_event(ActiveLoop& loop, UserEvent event) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, user_event::Message>) {
          eventloop::secondary::dispatch_model(*this, loop, std::move(e.msg));
        } else if constexpr (std::is_same_v<E, user_event::Exit>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, user_event::OpenWindow>) {
          abrir_secundaria(loop, std::move(e));
        } else if constexpr (std::is_same_v<E, user_event::CloseWindow>) {
          std::erase_if(secondary_, [&](const SecondaryState& s) { return s.key == e.key; });
        } else if constexpr (std::is_same_v<E, user_event::SetMinimized>) {
          if (state_) state_->window->set_minimized(e.minimized);
        } else if constexpr (std::is_same_v<E, user_event::SetFullscreen>) {
          if (state_) state_->window->set_fullscreen(e.fullscreen);
        } else if constexpr (std::is_same_v<E, user_event::NoOp>) {
        } else if constexpr (std::is_same_v<E, user_event::Accessibility>) {
          eventloop::a11y_rt::handle_a11y_event(*this, loop, e.event);
        } else if constexpr (std::is_same_v<E, user_event::FileDropped>) {
          if (!state_) return;
          if (!state_->model) quorbel_hal::aviso::detener("model");
          if (auto msg = app_->on_file_drop(*state_->model, std::move(e.path))) aplicar_mensaje(loop, std::move(*msg));
        }
      },
      std::move(event));
}

void Runtime::abrir_secundaria(ActiveLoop& loop, user_event::OpenWindow pedido) {
  for (SecondaryState& s : secondary_) {
    if (s.key != pedido.key) continue;
    if (s.window->is_visible() && !s.window->is_minimized() && !s.window->has_focus()) s.window->focus();
    return;
  }
  if (!state_) return;
  eventloop::WindowAttributes atributos;
  atributos.title = std::move(pedido.title);
  atributos.width = pedido.width;
  atributos.height = pedido.height;
  auto ventana = loop.create_window(atributos);
  if (!ventana) {
    quorbel_hal::aviso::escribir(fmt::format("open_window: no pude crear la ventana: {}", ventana.error()));
    return;
  }
  auto surface = gpu_->crear_surface(state_->hal, *ventana);
  if (!surface) {
    quorbel_hal::aviso::escribir(
        fmt::format("open_window: no pude crear la surface: {}", quorbel_hal::depurar::forma(surface.error())));
    return;
  }
  loop.request_redraw((*ventana)->id());
  secondary_.emplace_back(pedido.key, std::move(*ventana), std::move(*surface));
}

// ---- window events ----------------------------------------------------------------

void Runtime::window_event(ActiveLoop& loop, eventloop::WindowId window, eventloop::WindowEvent event) {
  for (std::size_t i = 0; i < secondary_.size(); ++i) {
    if (secondary_[i].window->id() == window) {
      eventloop::secondary::handle_secondary_event(*this, loop, i, std::move(event));
      return;
    }
  }
  // Events of a window that is gone (a main window dropped by a suspend) go nowhere.
  if (!state_ || state_->window->id() != window) return;
  if (const auto* toque = std::get_if<we::Touch>(&event)) {
    emular_toque(loop, *toque);
    return;
  }
  principal_(*this, loop, std::move(event));
}

void Runtime::emular_toque(ActiveLoop& loop, const we::Touch& t) {
  auto mover = [&] { principal_(*this, loop, we::CursorMoved{t.device, t.x, t.y}); };
  auto boton = [&](bool pulsado) { principal_(*this, loop, we::MouseInput{t.device, eventloop::MouseButton::Left, pulsado}); };
  const bool inicio = t.phase == eventloop::TouchPhase::Started;
  const bool fin = t.phase == eventloop::TouchPhase::Ended || t.phase == eventloop::TouchPhase::Cancelled;
  if (!emulated_touch_) {
    if (!inicio) return;
    emulated_touch_ = t.id;
    mover();
    boton(true);
    return;
  }
  // A second finger while one acts as the mouse is ignored.
  if (*emulated_touch_ != t.id) return;
  if (inicio) {
    mover();
    boton(true);
  } else if (fin) {
    emulated_touch_.reset();
    mover();
    boton(false);
  } else {
    mover();
  }
}

// ---- about to wait: the runtime's timers ---------------------------------------

void Runtime::about_to_wait(ActiveLoop& loop) {
  if (!state_) {
    loop.set_control_flow(eventloop::ControlFlow::wait());
    return;
  }
  const eventloop::Instante ahora = loop.clock().steady();
  bool otra_pasada = false;

  if (!state_->platform_repeat && state_->key_repeat && ahora >= state_->key_repeat->deadline) {
    if (!state_->repeat_due) {
      // One more pass first, so the repeat lands after whatever that pass delivers.
      state_->repeat_due = true;
      otra_pasada = true;
    } else {
      state_->key_repeat->deadline = ahora + REPETICION_SIGUIENTE;
      state_->repeat_due = false;
      const eventloop::TeclaVentana& held = state_->key_repeat->held;
      quorbel_entrada::KeyEvent tecla;
      tecla.key = tecla_de_ventana(held);
      tecla.text = held.texto;
      tecla.modifiers = state_->modifiers;
      tecla.released = false;
      tecla.repeat = true;
      if (!state_->model) quorbel_hal::aviso::detener("model");
      if (auto msg = app_->on_key(*state_->model, tecla)) aplicar_mensaje(loop, std::move(*msg));
    }
  }

  if (state_ && state_->long_press && ahora >= state_->long_press->deadline) {
    PendingLongPress lp = std::move(*state_->long_press);
    state_->long_press.reset();
    std::optional<AnyMsg> msg = lp.msg;
    if (!msg && lp.handler) msg = lp.handler(lp.x, lp.y, lp.w, lp.h);
    if (msg) aplicar_mensaje(loop, std::move(*msg));
  }

  if (state_) {
    if (std::optional<AnyMsg> msg = eventloop::take_due_click(state_->pending_click, ahora))
      aplicar_mensaje(loop, std::move(*msg));
  }

  if (otra_pasada) {
    loop.set_control_flow(eventloop::ControlFlow::poll());
    return;
  }
  std::optional<eventloop::Instante> proximo;
  auto considerar = [&](eventloop::Instante t) { proximo = proximo ? std::min(*proximo, t) : t; };
  if (state_) {
    if (!state_->platform_repeat && state_->key_repeat) considerar(state_->key_repeat->deadline);
    if (state_->long_press) considerar(state_->long_press->deadline);
    if (const auto due = eventloop::click_due_at(state_->pending_click)) considerar(*due);
  }
  loop.set_control_flow(proximo ? eventloop::ControlFlow::wait_until(*proximo) : eventloop::ControlFlow::wait());
}

}  // namespace quorbel_ui
