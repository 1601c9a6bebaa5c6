/*
 * Drives applications through their type-erased face: erase_app wraps a struct of static
 * functions, and the tests call it with a ModelBox for the model and an AnyMsg for the message.
 * Contador is the base application; ConArchivos adds file drops and ConLado a side state, both
 * reusing its model and messages. A model is moved into each update and replaced by the result, so
 * the box has to be reassigned before its next use.
 */
#include "quorbel_ui/app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "quorbel_ui/eventloop/vigia.hpp"

using namespace std::chrono_literals;
using quorbel_compositor::View;
using quorbel_ui::AnyHandle;
using quorbel_ui::AnyMsg;
using quorbel_ui::EventQueue;
using quorbel_ui::Handle;
using quorbel_ui::ModelBox;

namespace {

// Counts copies, so a test can tell whether update received a moved message.
struct Rastro {
  std::string texto;
  int copias = 0;
  explicit Rastro(std::string t) : texto(std::move(t)) {}
  // Only a copy raises the count; the defaulted moves carry it over unchanged, so a message that
  // was moved all the way still reads 0.
  Rastro(const Rastro& o) : texto(o.texto), copias(o.copias + 1) {}
  Rastro(Rastro&&) noexcept = default;
  Rastro& operator=(Rastro&&) noexcept = default;
};

struct Sumar {
  int n = 0;
};
struct Anotar {
  Rastro nota;
};
using Msg = std::variant<Sumar, Anotar>;

struct Modelo {
  int total = 0;
  std::vector<std::string> notas;
  std::vector<int> copias;
};

struct Contador {
  using Model = Modelo;
  using Msg = std::variant<Sumar, Anotar>;
  // The message goes through the handle and is not applied here: the returned model still has
  // total 0, and the 10 arrives only if a loop pops it and calls update.
  static Model init(const Handle<Msg>& h) {
    h.dispatch(Sumar{10});
    return Model{};
  }
  static Model update(Model m, Msg msg, const Handle<Msg>&) {
    if (auto* s = std::get_if<Sumar>(&msg)) m.total += s->n;
    // The count is read from the message in place, so recording it adds no copy of its own.
    if (auto* a = std::get_if<Anotar>(&msg)) {
      m.notas.push_back(a->nota.texto);
      m.copias.push_back(a->nota.copias);
    }
    return m;
  }
  static View<Msg> view(const Model& m) {
    return View<Msg>().text(std::to_string(m.total), 14, {}).on_click(Msg{Sumar{1}});
  }
  static std::optional<View<Msg>> view_overlay(const Model& m) {
    if (m.total < 100) return std::nullopt;
    return View<Msg>().over_layer();
  }
  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent& k) {
    if (k.key == quorbel_entrada::Key{quorbel_entrada::Character{"+"}}) return Msg{Sumar{1}};
    return std::nullopt;
  }
};
static_assert(quorbel_ui::App<Contador>);

struct ConArchivos : Contador {
  static std::optional<Msg> on_file_drop(const Model&, std::filesystem::path p) {
    return Msg{Anotar{Rastro(p.filename().string())}};
  }
};

// Keeps, beside its model, how many views were built and the last total a view
// showed; the model's copies share none of it.
struct ConLado : Contador {
  struct Side {
    int vistas = 0;
    int ultimo_total = -1;
  };
  // Replaces the initial -1 with 0, so a note reading 0 shows that init and update were given the
  // same side.
  static Model init(const Handle<Msg>& h, Side& side) {
    side.ultimo_total = 0;
    return Contador::init(h);
  }
  static Model update(Model m, Msg msg, const Handle<Msg>& h, Side& side) {
    m = Contador::update(std::move(m), std::move(msg), h);
    // Written after the total has changed but before another view, so the note holds what the last
    // view saw, not the new total.
    m.notas.push_back(std::to_string(side.vistas) + " vistas, " + std::to_string(side.ultimo_total));
    return m;
  }
  static View<Msg> view(const Model& m, Side& side) {
    ++side.vistas;
    side.ultimo_total = m.total;
    return Contador::view(m);
  }
  static std::optional<View<Msg>> view_overlay(const Model& m, Side&) { return Contador::view_overlay(m); }
};
static_assert(quorbel_ui::App<ConLado>);

const Modelo& modelo(const ModelBox& b) { return b.get<Modelo>(); }

}  // namespace

// The runtime's message path over a fake loop: pop a user event, run update under
// the watchdog, keep the model.
TEST(App, MessagesFromTheHandleReachUpdate) {
  auto app = quorbel_ui::erase_app<Contador>();
  auto q = EventQueue::create();
  AnyHandle handle = AnyHandle::proxy(q);
  ModelBox model = app->init(handle);
  // Runs the function elsewhere and sends its result to the same queue as the message from init.
  // The two may arrive in either order, which the sum 10 + 5 does not reveal.
  Handle<Msg>(handle).spawn([] { return Msg{Sumar{5}}; });

  for (int recibidos = 0; recibidos < 2;) {
    // The deadline turns a lost message into a failed assertion instead of a test that hangs.
    auto ev = q->recv_until(std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(ev.has_value());
    auto* m = std::get_if<quorbel_ui::user_event::Message>(&*ev);
    ASSERT_NE(m, nullptr);
    model = quorbel_ui::eventloop::vigia::aplicar_update(*app, std::move(model), std::move(m->msg), handle);
    ++recibidos;
  }
  EXPECT_EQ(modelo(model).total, 15);
}

TEST(App, UpdateGetsAnUnsharedMessageWithoutACopy) {
  auto app = quorbel_ui::erase_app<Contador>();
  AnyHandle handle;
  ModelBox model = app->init(handle);
  // The temporary is the sole owner of its message, so update can move it out: 0 copies.
  model = app->update(std::move(model), AnyMsg::of(Msg{Anotar{Rastro("nueva")}}), handle);
  AnyMsg guardado = AnyMsg::of(Msg{Anotar{Rastro("del nodo")}});
  // Here guardado still holds the message, so update must leave it intact and work on a copy: 1
  // copy.
  model = app->update(std::move(model), guardado, handle);  // a node keeps its copy
  EXPECT_EQ(modelo(model).notas, (std::vector<std::string>{"nueva", "del nodo"}));
  EXPECT_EQ(modelo(model).copias, (std::vector<int>{0, 1}));
}

TEST(App, ViewsKeysAndDropsGoThroughTheErasedFace) {
  auto app = quorbel_ui::erase_app<Contador>();
  AnyHandle handle;
  ModelBox model = app->init(handle);
  quorbel_compositor::ViewNode v = app->view(model);
  // Still 0, because the default handle is tied to no queue that this test drains, and the 10 sent
  // by init never reaches update.
  EXPECT_EQ(v.text->text, "0");
  EXPECT_TRUE(std::holds_alternative<Sumar>(v.on_click->get<Msg>()));
  EXPECT_FALSE(app->view_overlay(model).has_value());
  // 0 + 100 lands exactly on the limit: view_overlay returns nothing only below 100.
  model = app->update(std::move(model), AnyMsg::of(Msg{Sumar{100}}), handle);
  EXPECT_TRUE(app->view_overlay(model)->over_layer);

  quorbel_entrada::KeyEvent mas{quorbel_entrada::Character{"+"}, "+", {}, false, false};
  EXPECT_TRUE(app->on_key(model, mas).has_value());
  EXPECT_FALSE(app->on_key(model, quorbel_entrada::KeyEvent{}).has_value());

  EXPECT_FALSE(app->on_file_drop(model, "/tmp/nota.txt").has_value()) << "the contract's default";
  auto con_archivos = quorbel_ui::erase_app<ConArchivos>();
  // ConArchivos inherits the Model type of Contador, so the box made by the other adapter can be
  // read here too.
  auto msg = con_archivos->on_file_drop(model, "/tmp/nota.txt");
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(std::get<Anotar>(msg->get<Msg>()).nota.texto, "nota.txt");
}

// The side the adapter keeps outlives each call: what the views left there reaches
// the next update.
TEST(App, ASideKeptBesideTheModelReachesEveryOperation) {
  auto app = quorbel_ui::erase_app<ConLado>();
  AnyHandle handle;
  ModelBox model = app->init(handle);
  model = app->update(std::move(model), AnyMsg::of(Msg{Sumar{2}}), handle);
  (void)app->view(model);
  (void)app->view(model);
  model = app->update(std::move(model), AnyMsg::of(Msg{Sumar{3}}), handle);
  EXPECT_EQ(modelo(model).total, 5);
  // The first update runs before any view and finds the values left by init. Two views at total 2
  // follow, so the second update notes 2 and 2 although its own total is already 5.
  EXPECT_EQ(modelo(model).notas, (std::vector<std::string>{"0 vistas, 0", "2 vistas, 2"}));
  EXPECT_EQ(app->view(model).text->text, "5");
  EXPECT_FALSE(app->view_overlay(model).has_value());
}

TEST(AppDeathTest, AMissingModelStops) {
  // The threadsafe style runs the test again from the start in a new process for each death check,
  // instead of only forking this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = quorbel_ui::erase_app<Contador>();
  ModelBox model = app->init(AnyHandle());
  // Moving leaves the first box empty, while the second holds a Modelo.
  ModelBox movido = std::move(model);
  EXPECT_DEATH((void)app->view(model), "^model\n$");
  // Asking for the wrong type stops the same way as an empty box. The anchored pattern also
  // requires that nothing else is written to standard error.
  EXPECT_DEATH((void)movido.get<int>(), "^model\n$");
}
