// The runtime's loop over the scripted backend: lifecycle, user events, timers, the
// touch emulation and the redraw's failure paths. Time is the backend's fake clock.

#include "quorbel_ui/runtime.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorbel_ui::eventloop;
namespace we = quorbel_ui::eventloop::window_event;
using quorbel_entrada::KeyEvent;
namespace aviso = quorbel_hal::aviso;
using Lineas = std::vector<std::string>;

// What the application saw, shared by the static operations of the test app.
struct Diario {
  int inits = 0;
  std::vector<std::string> mensajes;
  std::vector<KeyEvent> teclas;
  // Parallel to teclas: on_key appends to both, so index i is the fake time at which key i
  // arrived.
  std::vector<Instante> instantes_teclas;
  std::vector<std::filesystem::path> soltados;
  // Not owned: the event loop owns the backend, except in the death test, where LoopDePrueba holds
  // it.
  FakeBackend* backend = nullptr;
  // How far init pushes the fake clock; a test must set it before the first resume, since init
  // runs there.
  std::chrono::milliseconds init_tarda{0};
};
// The application's operations are static and have no object to write to, so they reach the
// current test's diary through this pointer. It must be set before init, update or a key handler
// runs.
Diario* DIARIO = nullptr;

// The least application that leaves a trace: its views are empty, and its operations note what
// they were given in the diary. The model counts updates, so a test can tell whether the same
// model survived a suspend.
struct AppDePrueba {
  struct Model {
    int actualizaciones = 0;
  };
  struct Texto {
    std::string texto;
  };
  using Msg = std::variant<Texto>;

  static Model init(const quorbel_ui::Handle<Msg>&) {
    ++DIARIO->inits;
    // Slowness is simulated by moving the backend's clock; no real time passes.
    if (DIARIO->init_tarda.count() > 0) DIARIO->backend->avanzar(DIARIO->init_tarda);
    return {};
  }
  static Model update(Model m, Msg msg, const quorbel_ui::Handle<Msg>&) {
    DIARIO->mensajes.push_back(std::get<Texto>(msg).texto);
    ++m.actualizaciones;
    return m;
  }
  static quorbel_compositor::View<Msg> view(const Model&) { return {}; }
  static std::optional<quorbel_compositor::View<Msg>> view_overlay(const Model&) { return std::nullopt; }
  static std::optional<Msg> on_key(const Model&, const KeyEvent& k) {
    DIARIO->teclas.push_back(k);
    DIARIO->instantes_teclas.push_back(DIARIO->backend->ahora());
    // A release is recorded above but yields no message, so teclas can grow while mensajes and the
    // model's count stay as they are.
    if (k.released) return std::nullopt;
    return Texto{"tecla"};
  }
  static std::optional<Msg> on_file_drop(const Model&, std::filesystem::path p) {
    DIARIO->soltados.push_back(p);
    return Texto{"soltado:" + p.filename().string()};
  }
};

// Holds the loop under test between a scripted backend and a fake GPU. Tests queue events on the
// backend, run passes by hand and then look at the runtime's state, the windows, the GPU record
// and the diary. Nothing is resumed in SetUp, so a test can also look at the time before the first
// resume.
class Bucle : public ::testing::Test {
 protected:
  void SetUp() override {
    DIARIO = &diario_;
    auto backend = std::make_unique<FakeBackend>();
    // The raw pointer is taken before the loop receives ownership; it is good until TearDown
    // destroys the loop.
    backend_ = backend.get();
    diario_.backend = backend_;
    // The GPU record is shared with the fixture, which can therefore read surfaces and counters
    // after handing the FakeGpu over.
    gpu_ = std::make_shared<FakeGpu::Registro>();
    loop_ = std::make_unique<EventLoop>(std::move(backend), quorbel_ui::erase_app<AppDePrueba>(),
                                        std::make_unique<FakeGpu>(gpu_));
  }
  void TearDown() override {
    // The loop goes while DIARIO still points to the diary, so an application call made during its
    // destruction would not meet a null pointer.
    loop_.reset();
    DIARIO = nullptr;
  }

  quorbel_ui::Handle<AppDePrueba::Msg> handle() { return quorbel_ui::Handle<AppDePrueba::Msg>(runtime().handle()); }
  quorbel_ui::Runtime& runtime() { return loop_->runtime(); }
  // Dereferences an optional: valid only between a resume and the next suspend. principal, modelo
  // and tecla depend on it too.
  quorbel_ui::RuntimeState& estado() { return *runtime().state(); }
  WindowId principal() { return estado().window->id(); }
  void reanudar() {
    // This only queues the event; the pass below delivers it, builds the state and serves the
    // first redraw.
    backend_->empujar(backend_event::Resumed{});
    loop_->pasada();
  }
  // One wait and one pass, as the loop runs them.
  void ciclo() {
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(loop_->esperar().has_value());
    loop_->pasada();
  }
  void tecla(std::string valor, bool presionada, std::optional<std::string> texto = std::nullopt, bool repeticion = false) {
    TeclaVentana t;
    t.logica = TeclaVentana::Nombrada{std::move(valor)};
    t.texto = std::move(texto);
    t.presionada = presionada;
    t.repeticion = repeticion;
    // Queues the key for the main window without running a pass, so a test can put several events
    // into one pass.
    backend_->evento(principal(), we::Keyboard{t});
  }
  // Runs the loop until `listo` holds (at most 50 cycles).
  template <class F>
  void hasta_que(F listo) {
    // The limit turns a condition that never comes true into a failure instead of an endless loop.
    for (int i = 0; i < 50 && !listo(); ++i) ciclo();
    ASSERT_TRUE(listo());
  }
  int modelo() { return estado().model->get<AppDePrueba::Model>().actualizaciones; }

  Diario diario_;
  FakeBackend* backend_ = nullptr;
  std::shared_ptr<FakeGpu::Registro> gpu_;
  std::unique_ptr<EventLoop> loop_;
};

// ---- lifecycle ---------------------------------------------------------------------

TEST_F(Bucle, MessagesBeforeTheFirstResumeAreDropped) {
  // With no state yet, the pass takes these four events off the queue and discards them. They
  // aren't kept for later: after the resume only "luego" arrives and the model counts one update.
  handle().dispatch(AppDePrueba::Texto{"temprano"});
  handle().set_minimized(true);
  handle().set_fullscreen(true);
  handle().drop_file("/tmp/a.txt");
  loop_->pasada();
  EXPECT_TRUE(diario_.mensajes.empty());
  EXPECT_TRUE(diario_.soltados.empty());
  EXPECT_EQ(diario_.inits, 0);
  EXPECT_TRUE(backend_->ventanas.empty());
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait());

  reanudar();
  EXPECT_EQ(diario_.inits, 1);
  handle().dispatch(AppDePrueba::Texto{"luego"});
  loop_->pasada();
  EXPECT_EQ(diario_.mensajes, Lineas{"luego"});
  EXPECT_EQ(modelo(), 1);
}

TEST_F(Bucle, TheMainWindowIsCreatedHiddenThenShownWithItsAttributes) {
  reanudar();
  ASSERT_EQ(backend_->ventanas.size(), 1u);
  const auto& v = *backend_->ventanas[0];
  EXPECT_EQ(v.atributos().title, "vormo");
  EXPECT_EQ(v.atributos().width, 1280u);
  EXPECT_EQ(v.atributos().height, 760u);
  EXPECT_EQ(v.atributos().min_width, quorbel_ui::ANCHO_MINIMO);
  EXPECT_EQ(v.atributos().min_height, quorbel_ui::ALTO_MINIMO);
  // atributos() keeps what the window was created with, while is_visible() gives its present
  // state; the pair shows hidden first, shown later.
  EXPECT_FALSE(v.atributos().visible);
  EXPECT_TRUE(v.atributos().resizable);
  EXPECT_TRUE(v.is_visible());
  // The first redraw was requested by the resume and served in the same pass.
  ASSERT_EQ(gpu_->surfaces.size(), 1u);
  EXPECT_EQ(gpu_->surfaces[0]->presentados, 1);
}

TEST_F(Bucle, SuspendKeepsTheModelAndResumeDoesNotCallInitAgain) {
  reanudar();
  handle().dispatch(AppDePrueba::Texto{"uno"});
  handle().open_window(7, "otra", 300, 200);
  loop_->pasada();
  ASSERT_EQ(runtime().secondary().size(), 1u);
  backend_->empujar(backend_event::Resumed{});  // a second resume changes nothing
  loop_->pasada();
  // Two windows, the main one and key 7: the second resume created none.
  EXPECT_EQ(backend_->ventanas.size(), 2u);

  backend_->empujar(backend_event::Suspended{});
  loop_->pasada();
  // Suspending drops the state with its windows and GPU stack, but parks the model apart so that
  // the next resume can take it back.
  EXPECT_FALSE(runtime().state().has_value());
  EXPECT_TRUE(runtime().has_parked_model());
  EXPECT_TRUE(runtime().secondary().empty());
  // Sent while suspended, this is consumed by the pass and lost, just as before the first resume:
  // the diary still holds only "uno" afterwards.
  handle().dispatch(AppDePrueba::Texto{"perdido"});
  loop_->pasada();

  reanudar();
  EXPECT_EQ(diario_.inits, 1);
  EXPECT_EQ(diario_.mensajes, Lineas{"uno"});
  EXPECT_EQ(modelo(), 1);
  EXPECT_FALSE(runtime().has_parked_model());
  // The backend's list keeps closed windows too: the two from before the suspend plus the new main
  // one make three. The secondary window isn't reopened.
  EXPECT_EQ(backend_->ventanas.size(), 3u);  // a new main window
  EXPECT_EQ(gpu_->hals, 2);                  // and a new stack
}

TEST_F(Bucle, ASlowInitIsReported) {
  diario_.init_tarda = 150ms;
  // The capture must exist before the resume, since the report comes out during it.
  aviso::Captura captura;
  reanudar();
  EXPECT_EQ(captura.lineas(),
            Lineas{"quorbel: init tardó 150 ms antes del primer cuadro — corre DENTRO de `resumed`, con la ventana ya "
                   "creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)"});
}

TEST_F(Bucle, UserEvents) {
  reanudar();
  auto& v = *backend_->ventanas[0];
  handle().set_minimized(true);
  handle().set_fullscreen(true);
  handle().no_op();
  handle().drop_file("/datos/nota.txt");
  handle().open_window(1, "a", 320, 240);
  handle().open_window(2, "b", 100, 100);
  // One pass serves the whole queue, in order.
  loop_->pasada();
  EXPECT_TRUE(v.is_minimized());
  EXPECT_TRUE(v.is_fullscreen());
  // The path went through on_file_drop, and the message it returned took the normal way into
  // update.
  EXPECT_EQ(diario_.mensajes, Lineas{"soltado:nota.txt"});
  ASSERT_EQ(runtime().secondary().size(), 2u);
  EXPECT_EQ(backend_->ventanas[1]->atributos().title, "a");
  EXPECT_EQ(backend_->ventanas[1]->atributos().width, 320u);

  // An open key is only brought forward; its new title is dropped.
  handle().open_window(1, "otro título", 10, 10);
  // No window has key 99, so the request is ignored without an error.
  handle().close_window(99);
  loop_->pasada();
  // Still the main window and the two secondary ones: reopening key 1 raised its focus count
  // instead of creating a fourth.
  EXPECT_EQ(backend_->ventanas.size(), 3u);
  EXPECT_EQ(backend_->ventanas[1]->focos, 1);
  EXPECT_EQ(runtime().secondary().size(), 2u);

  handle().close_window(1);
  loop_->pasada();
  ASSERT_EQ(runtime().secondary().size(), 1u);
  EXPECT_EQ(runtime().secondary()[0].key, 2u);

  // A secondary window that can't be created costs one warning; the loop goes on.
  backend_->fallar_ventana = "sin recursos";
  aviso::Captura captura;
  handle().open_window(3, "c", 10, 10);
  loop_->pasada();
  EXPECT_EQ(captura.lineas(), Lineas{"open_window: no pude crear la ventana: sin recursos"});

  handle().exit();
  // Queued behind the exit in the same pass, this message is never delivered: the diary keeps its
  // single entry.
  handle().dispatch(AppDePrueba::Texto{"tras salir"});
  loop_->pasada();
  EXPECT_TRUE(loop_->terminado());
  EXPECT_EQ(diario_.mensajes, Lineas{"soltado:nota.txt"});
}

TEST_F(Bucle, ClosingTheMainWindowEndsTheLoop) {
  reanudar();
  backend_->evento(principal(), we::CloseRequested{});
  // run returns a value here: closing the main window is a normal end, unlike the failed wait in
  // the next test.
  EXPECT_TRUE(loop_->run().has_value());
  EXPECT_TRUE(loop_->terminado());
}

TEST_F(Bucle, AFailedWaitEndsTheRunWithItsError) {
  reanudar();
  backend_->fallar_espera = "se cayó el servidor X";
  auto r = loop_->run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "se cayó el servidor X");
}

TEST_F(Bucle, AWorkerPostWakesTheWait) {
  reanudar();
  // The thread is joined first, so its message is already queued when ciclo waits; the wait has to
  // notice it rather than sleep. The handle is copied into the thread.
  std::thread([h = handle()] { h.dispatch(AppDePrueba::Texto{"desde un hilo"}); }).join();
  ciclo();
  EXPECT_EQ(diario_.mensajes, Lineas{"desde un hilo"});
}

// ---- timers ------------------------------------------------------------------------

TEST_F(Bucle, HoldingAKeyRepeatsAfter600msThenEvery40msOnePassLate) {
  reanudar();
  // The fake clock moves only when a wait or a test advances it, so the deadlines below can be
  // compared exactly.
  const Instante t0 = backend_->ahora();
  tecla("ArrowDown", true);
  loop_->pasada();
  ASSERT_EQ(diario_.teclas.size(), 1u);
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait_until(t0 + 600ms));

  // Each deadline takes two passes: the first asks for one more without sleeping.
  ciclo();
  EXPECT_EQ(backend_->ahora(), t0 + 600ms);
  EXPECT_EQ(loop_->control_flow(), ControlFlow::poll());
  EXPECT_EQ(diario_.teclas.size(), 1u);
  ciclo();
  ASSERT_EQ(diario_.teclas.size(), 2u);
  // Each repeat's message asks for a redraw, which a pass serves before the next wait.
  hasta_que([&] { return diario_.teclas.size() == 5; });
  // The press, then the first repeat at 600 ms, then steps of 40: 640, 680, 720. The extra polling
  // pass takes no fake time, so the lateness doesn't add up.
  const std::vector<Instante> esperados{t0, t0 + 600ms, t0 + 640ms, t0 + 680ms, t0 + 720ms};
  EXPECT_EQ(diario_.instantes_teclas, esperados);
  for (std::size_t i = 1; i < diario_.teclas.size(); ++i) {
    const KeyEvent& k = diario_.teclas[i];
    EXPECT_TRUE(k.repeat);
    EXPECT_FALSE(k.released);
    EXPECT_EQ(k.key, quorbel_entrada::Key(quorbel_entrada::Named{quorbel_entrada::NamedKeyCode::ArrowDown}));
  }
  EXPECT_EQ(modelo(), 5);  // each repeat took the message path

  // The release disarms the repeat, and with no deadline left the loop goes back to a plain wait.
  tecla("ArrowDown", false);
  loop_->pasada();
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait());
  EXPECT_FALSE(estado().key_repeat.has_value());
}

TEST_F(Bucle, RepeatArmingFollowsTheKey) {
  reanudar();
  tecla("ArrowUp", true);  // named keys that repeat, whatever the modifiers
  loop_->pasada();
  EXPECT_TRUE(estado().key_repeat.has_value());
  // Only the second flag is set, which is ctrl.
  backend_->evento(principal(), we::ModifiersChanged{{false, true, false, false}});
  tecla("a", true, "a");  // text with ctrl held: no repeat, and the armed one goes
  loop_->pasada();
  EXPECT_FALSE(estado().key_repeat.has_value());
  tecla("Tab", true, "\t");  // a key with text and no ctrl/alt/meta
  loop_->pasada();
  EXPECT_FALSE(estado().key_repeat.has_value());  // ctrl is still held
  // Default modifiers mean none held; without this the next Tab would arm nothing, like the one
  // before.
  backend_->evento(principal(), we::ModifiersChanged{});
  tecla("Tab", true, "\t");
  tecla("Enter", false);  // releasing another key leaves it armed
  loop_->pasada();
  ASSERT_TRUE(estado().key_repeat.has_value());
  // Checks which key is armed: Enter's release in the same pass neither cleared the repeat nor
  // took it over.
  EXPECT_EQ(std::get<TeclaVentana::Nombrada>(estado().key_repeat->held.logica).valor, "Tab");
}

TEST_F(Bucle, ARepeatFromTheWindowingSystemStopsTheRuntimesOwn) {
  reanudar();
  tecla("Backspace", true);
  loop_->pasada();
  // The last argument marks the press as a repeat made by the windowing system. The runtime then
  // drops its own timer, or the key would repeat twice over.
  tecla("Backspace", true, std::nullopt, true);
  loop_->pasada();
  EXPECT_TRUE(estado().platform_repeat);
  EXPECT_FALSE(estado().key_repeat.has_value());
  EXPECT_TRUE(diario_.teclas.back().repeat);
  // An ordinary first press, yet it arms nothing: platform_repeat stays set for the keys that
  // follow.
  tecla("Delete", true);
  loop_->pasada();
  EXPECT_FALSE(estado().key_repeat.has_value());
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait());
}

TEST_F(Bucle, LongPressAndPendingClickFireAtTheirDeadlinesTheEarliestFirst) {
  reanudar();
  const Instante t0 = backend_->ahora();
  std::vector<std::array<float, 4>> llamadas;
  // The timers are put straight into the state, without pointer events, so their deadlines are
  // exact. The last four numbers are what the handler receives as x, y, width and height.
  estado().long_press = quorbel_ui::PendingLongPress{
      t0 + 500ms, std::nullopt,
      quorbel_compositor::PointerHandler([&](float x, float y, float w, float h) -> quorbel_compositor::MsgOpt {
        llamadas.push_back({x, y, w, h});
        return quorbel_ui::AnyMsg::of<AppDePrueba::Msg>(AppDePrueba::Texto{"largo"});
      }),
      1, 2, 30, 40};
  // The final false is the released flag: the button is still down, so this click isn't due
  // whatever the time.
  estado().pending_click =
      quorbel_ui::PendingClick{quorbel_ui::AnyMsg::of<AppDePrueba::Msg>(AppDePrueba::Texto{"clic"}), t0 + 400ms, 5, 5,
                               false};
  loop_->pasada();
  // The click is still held: only the long press counts.
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait_until(t0 + 500ms));
  // Once released, the click counts, and its 400 ms come before the long press's 500: the loop now
  // waits for the earlier one.
  estado().pending_click->released = true;
  loop_->pasada();
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait_until(t0 + 400ms));
  // One cycle is enough here: the pass after the wait fires the click at once, without the extra
  // polling pass that key repeats take. The long press remains armed.
  ciclo();
  EXPECT_EQ(diario_.mensajes, Lineas{"clic"});
  EXPECT_EQ(backend_->ahora(), t0 + 400ms);
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait_until(t0 + 500ms));
  hasta_que([&] { return diario_.mensajes.size() == 2; });
  EXPECT_EQ(backend_->ahora(), t0 + 500ms);
  EXPECT_EQ(diario_.mensajes, (Lineas{"clic", "largo"}));
  EXPECT_EQ(llamadas, (std::vector<std::array<float, 4>>{{1, 2, 30, 40}}));
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait());
}

TEST_F(Bucle, AHeldPendingClickNeverFires) {
  reanudar();
  estado().pending_click = quorbel_ui::PendingClick{
      quorbel_ui::AnyMsg::of<AppDePrueba::Msg>(AppDePrueba::Texto{"clic"}), backend_->ahora() + 400ms, 0, 0, false};
  // The clock is now 1.6 s past the deadline, but an unreleased click neither fires nor sets a
  // wait, so the loop doesn't spin on a deadline already gone.
  backend_->avanzar(2s);
  loop_->pasada();
  EXPECT_TRUE(diario_.mensajes.empty());
  EXPECT_EQ(loop_->control_flow(), ControlFlow::wait());
}

// ---- touch ---------------------------------------------------------------------------

TEST_F(Bucle, TouchEmulatesTheLeftButtonWithOneFingerOnly) {
  reanudar();
  std::vector<std::string> vistos;
  // Takes the place of the main window's handler, so the test sees the mouse events made from the
  // touches rather than their effects.
  runtime().set_manejador_principal([&](quorbel_ui::Runtime&, ActiveLoop&, WindowEvent e) {
    if (auto* m = std::get_if<we::CursorMoved>(&e)) vistos.push_back(fmt::format("mover {} {}", m->x, m->y));
    if (auto* b = std::get_if<we::MouseInput>(&e)) vistos.push_back(b->pressed ? "pulsar" : "soltar");
  });
  auto toque = [&](std::uint64_t id, TouchPhase fase, double x) {
    backend_->evento(principal(), we::Touch{9, id, fase, x, 10});
  };
  toque(1, TouchPhase::Moved, 1);      // no emulated touch: nothing
  toque(1, TouchPhase::Started, 2);    // becomes the mouse
  toque(2, TouchPhase::Started, 3);    // a second finger: nothing
  toque(1, TouchPhase::Moved, 4);
  toque(2, TouchPhase::Ended, 5);
  toque(1, TouchPhase::Ended, 6);      // releases the button
  toque(2, TouchPhase::Moved, 7);      // no emulated touch again
  loop_->pasada();
  // A start gives a move and a press, an end a move and a release, so the pointer is in place
  // before the button changes. Finger 2's positions 3, 5 and 7 appear nowhere.
  EXPECT_EQ(vistos, (std::vector<std::string>{"mover 2 10", "pulsar", "mover 4 10", "mover 6 10", "soltar"}));
  EXPECT_EQ(runtime().emulated_touch(), std::nullopt);
}

// ---- redraws ---------------------------------------------------------------------------

TEST_F(Bucle, ResizeReconfiguresAndRedraws) {
  reanudar();
  // A height of zero is raised to one before the surface is configured, hence {640, 1} below.
  backend_->evento(principal(), we::Resized{640, 0});
  loop_->pasada();
  auto& s = *gpu_->surfaces[0];
  EXPECT_EQ(s.resizes, (std::vector<quorbel_hal::TamanoFisico>{{640, 1}}));
  // One presentation from the resume and one from the resize.
  EXPECT_EQ(s.presentados, 2);
  // A platform redraw joins the pass's own: one redraw per pass.
  backend_->evento(principal(), we::RedrawRequested{});
  backend_->evento(principal(), we::RedrawRequested{});
  loop_->pasada();
  // Two requests in the same pass add a single presentation: from 2 to 3.
  EXPECT_EQ(s.presentados, 3);
}

TEST_F(Bucle, SevenAcquireFailuresWarnThreeTimesThenTheEighthRebuilds) {
  reanudar();
  auto& s = *gpu_->surfaces[0];
  // One error for each acquisition, eight in all: seven skipped frames and the one that sets off
  // the rebuild.
  for (int i = 0; i < 8; ++i) s.errores.push_back({quorbel_hal::SurfaceError::Kind::Timeout, {}});
  aviso::Captura captura;
  // Without the render cache every redraw is a full frame, whose acquisitions these are.
  quorbel_ui::invalidar_render(estado().frame);
  backend_->evento(principal(), we::RedrawRequested{});
  // Only one redraw was requested from outside, so a skipped frame has to ask for the next itself;
  // otherwise the count would never reach eight.
  for (int i = 0; i < 8; ++i) loop_->pasada();
  // The first three failures warn, the fourth to the seventh are silent, and the eighth reports
  // the rebuild.
  EXPECT_EQ(captura.lineas(), (Lineas{
                                  "quorbel-ui: acquire falló (Timeout), salteo el frame (1/8)",
                                  "quorbel-ui: acquire falló (Timeout), salteo el frame (2/8)",
                                  "quorbel-ui: acquire falló (Timeout), salteo el frame (3/8)",
                                  "quorbel-ui: 8 acquire fallidos seguidos (último: Timeout) → rehago el stack GPU",
                                  "quorbel-ui: stack GPU reconstruido tras DeviceLost "
                                  "(device+surface+renderer+compositores+0 secundaria/s).",
                              }));
  EXPECT_EQ(gpu_->recreaciones, 1);
  EXPECT_TRUE(s.soltada);
  // The rebuilt stack starts without a frame; the redraw it asked for is served in this pass, on
  // the new surface.
  loop_->pasada();
  EXPECT_EQ(gpu_->surfaces.back()->presentados, 1);
}

TEST_F(Bucle, AnOccludedWindowDrawsNothingAndAsksForNoRedraw) {
  reanudar();
  auto& s = *gpu_->surfaces[0];
  s.errores.push_back({quorbel_hal::SurfaceError::Kind::Occluded, {}});
  quorbel_ui::invalidar_render(estado().frame);
  backend_->evento(principal(), we::RedrawRequested{});
  loop_->pasada();
  const int adquiridos = s.adquiridos;
  // A second pass acquires nothing: unlike a timeout, an occluded frame doesn't ask for another
  // redraw, which would keep the loop busy for a window nobody sees.
  loop_->pasada();
  EXPECT_EQ(s.adquiridos, adquiridos);
  EXPECT_EQ(s.presentados, 1);
}

TEST_F(Bucle, AFailedRebuildRetriesOnTheNextRedrawWithoutTouchingTheReleasedSurface) {
  reanudar();
  auto& vieja = *gpu_->surfaces[0];
  // A lost device goes to the rebuild at once, without the eight attempts a timeout is given.
  vieja.errores.push_back({quorbel_hal::SurfaceError::Kind::DeviceLost, {}});
  // The first two rebuilds fail and the third works, which gives the count of three below.
  gpu_->recreaciones_fallidas = 2;
  aviso::Captura captura;
  backend_->evento(principal(), we::RedrawRequested{});
  loop_->pasada();  // lost: rebuild fails, asks for a redraw
  EXPECT_TRUE(vieja.soltada);
  // This flag carries the pending rebuild to the next redraw. While it is set, the old surface is
  // already released and must not be acquired or resized.
  EXPECT_TRUE(estado().gpu_rebuild);
  const int adquiridos = vieja.adquiridos;
  // A resize while the native surface is gone waits for the new surface.
  backend_->evento(principal(), we::Resized{100, 100});
  loop_->pasada();  // second failure
  EXPECT_EQ(vieja.adquiridos, adquiridos);
  EXPECT_TRUE(vieja.resizes.empty());
  loop_->pasada();  // third attempt succeeds
  EXPECT_FALSE(estado().gpu_rebuild);
  EXPECT_EQ(gpu_->recreaciones, 3);
  const std::string fallo =
      "quorbel-ui: rebuild de device tras DeviceLost falló: no GPU adapter available; reintento al próximo frame";
  EXPECT_EQ(captura.lineas(), (Lineas{fallo, fallo,
                                      "quorbel-ui: stack GPU reconstruido tras DeviceLost "
                                      "(device+surface+renderer+compositores+0 secundaria/s)."}));
  loop_->pasada();
  EXPECT_EQ(gpu_->surfaces.back()->presentados, 1);
}

// ---- the handle the runtime runs with ------------------------------------------------

class LoopDePrueba final : public ActiveLoop {
 public:
  // Only window creation and the clock matter to these tests, and both go to the fake backend. The
  // other operations do nothing, since resumed is called directly and no loop runs.
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& a) override {
    return backend.create_window(a);
  }
  void exit() override {}
  void request_redraw(WindowId) override {}
  void set_control_flow(ControlFlow) override {}
  const env::Clock& clock() const override { return backend.clock(); }
  FakeBackend backend;
};

TEST(RuntimeDeath, OnlyTheProxyHandleRunsTheWindow) {
  // Makes the child process run the test afresh instead of continuing from a fork, which matters
  // when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto intentar = [](quorbel_ui::AnyHandle handle) {
    quorbel_ui::Runtime r(quorbel_ui::erase_app<AppDePrueba>(), std::move(handle),
                          std::make_unique<FakeGpu>(std::make_shared<FakeGpu::Registro>()));
    LoopDePrueba loop;
    r.resumed(loop);
  };
  // DIARIO is null here, so these two checks also need the handle to be rejected before init,
  // which would write through it. The expected text must appear in the child's error output.
  EXPECT_DEATH(intentar(quorbel_ui::AnyHandle{}), "resumed sin event loop real");
  EXPECT_DEATH(intentar(quorbel_ui::AnyHandle::lifted([](quorbel_ui::AnyMsg) {})),
               "el runtime nunca corre con un handle lifteado");
  // The stack comes up while the model is made: `init` has run when its failure stops
  // the program.
  auto sin_adaptador = [] {
    // Unlike the two cases above, this one gets as far as init, so it needs a diary. The pointer
    // is set in the child process, which dies with it.
    Diario diario;
    LoopDePrueba loop;
    diario.backend = &loop.backend;
    DIARIO = &diario;
    auto registro = std::make_shared<FakeGpu::Registro>();
    // Makes the fake GPU report that there is no adapter; the handle is a proper proxy, so nothing
    // else stops the start.
    registro->fallar_hal = quorbel_hal::HalError{quorbel_hal::HalError::Kind::NoAdapter, {}};
    quorbel_ui::Runtime r(quorbel_ui::erase_app<AppDePrueba>(),
                          quorbel_ui::AnyHandle::proxy(quorbel_ui::EventQueue::create()),
                          std::make_unique<FakeGpu>(registro));
    r.resumed(loop);
  };
  EXPECT_DEATH(sin_adaptador(), "hal: NoAdapter");
}

TEST(TeclaDeVentana, Conversion) {
  using quorbel_entrada::Named;
  using quorbel_entrada::NamedKeyCode;
  // Generic, so that one helper can wrap any of the alternatives a window key may hold.
  auto con = [](auto logica) {
    TeclaVentana t;
    t.logica = logica;
    return quorbel_ui::tecla_de_ventana(t);
  };
  EXPECT_EQ(con(TeclaVentana::Nombrada{"ArrowUp"}), quorbel_entrada::Key(Named{NamedKeyCode::ArrowUp}));
  EXPECT_EQ(con(TeclaVentana::Nombrada{"F12"}), quorbel_entrada::Key(Named{NamedKeyCode::F12}));
  // The named keys stop short of this one. An unknown name becomes Other instead of an error, and
  // AltGraph goes the same way.
  EXPECT_EQ(con(TeclaVentana::Nombrada{"F13"}), quorbel_entrada::Key(Named{NamedKeyCode::Other}));
  EXPECT_EQ(con(TeclaVentana::Nombrada{"AltGraph"}), quorbel_entrada::Key(Named{NamedKeyCode::Other}));
  EXPECT_EQ(con(TeclaVentana::Caracter{"ñ"}), quorbel_entrada::Key(quorbel_entrada::Character{"ñ"}));
  EXPECT_EQ(con(TeclaVentana::NoIdentificada{77}), quorbel_entrada::Key(Named{NamedKeyCode::Other}));
  // A dead key carries an accent, but it isn't passed on as a character: it becomes Other, like an
  // unidentified key.
  EXPECT_EQ(con(TeclaVentana::Muerta{U'´'}), quorbel_entrada::Key(Named{NamedKeyCode::Other}));
}

}  // namespace
