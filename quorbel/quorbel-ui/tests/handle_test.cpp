/*
 * Tests the queue that carries events to the loop and the handles that post to it from other
 * threads. A handle takes one of three forms: a proxy that sends to an EventQueue, a lifted one
 * that calls a callback, and a loop-less one that drops messages. The spawn tests run closures on
 * worker threads and learn that a closure is finished from a Centinela captured in it. Where
 * timing matters, the sleep function or the clock is replaced, so that results don't depend on
 * real waits.
 */
#include "quorbel_ui/handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorbel_motion/animate.hpp"

using namespace std::chrono_literals;
using quorbel_ui::AnyHandle;
using quorbel_ui::EventQueue;
using quorbel_ui::Handle;
using quorbel_ui::UserEvent;
namespace ue = quorbel_ui::user_event;

namespace {

using Msg = std::string;

// An empty result and an event of another kind both become nullopt, so a comparison with the
// expected text fails instead of dereferencing nothing.
std::optional<Msg> mensaje(std::optional<UserEvent> ev) {
  if (!ev) return std::nullopt;
  auto* m = std::get_if<ue::Message>(&*ev);
  if (m == nullptr) return std::nullopt;
  return std::move(m->msg).take<Msg>();
}

// The 5 s limit only bounds a failing run; a message ends the wait at once. With 0 ms it takes
// what is already queued.
std::optional<Msg> esperar(EventQueue& q, std::chrono::milliseconds limite = 5000ms) {
  return mensaje(q.recv_until(std::chrono::steady_clock::now() + limite));
}

// Signals when the closure that owns it is destroyed: the worker thread is done.
struct Fin {
  std::mutex m;
  std::condition_variable cv;
  bool hecho = false;
  bool esperar(std::chrono::milliseconds limite = 5000ms) {
    std::unique_lock lock(m);
    // The predicate is checked before sleeping, so a signal that came before the call is not
    // missed.
    return cv.wait_for(lock, limite, [&] { return hecho; });
  }
};
// Declaring the move constructor removes the copy, so a closure that captures this is move-only.
// Moving empties the source's fin, so the temporaries left behind on the way to the worker stay
// silent and only the last holder signals.
struct Centinela {
  std::shared_ptr<Fin> fin;
  explicit Centinela(std::shared_ptr<Fin> f) : fin(std::move(f)) {}
  Centinela(Centinela&& o) noexcept : fin(std::move(o.fin)) {}
  ~Centinela() {
    if (!fin) return;
    // The guard is released at the end of the body, before the member fin is destroyed, so the
    // mutex outlives its lock.
    std::lock_guard lock(fin->m);
    fin->hecho = true;
    fin->cv.notify_all();
  }
};

}  // namespace

TEST(EventQueue, DeliversInOrderAndWakesTheLoop) {
  auto q = EventQueue::create();
  std::atomic<int> despertares = 0;
  // Counts one wake for each accepted send: two sends below, two wakes.
  q->set_waker([&] { ++despertares; });
  ASSERT_TRUE(q->send(ue::Message{quorbel_ui::AnyMsg::of(Msg("a"))}));
  ASSERT_TRUE(q->send(ue::Exit{}));
  EXPECT_EQ(despertares, 2);
  EXPECT_EQ(q->len(), 2u);
  EXPECT_EQ(mensaje(q->try_recv()), "a");
  EXPECT_TRUE(std::holds_alternative<ue::Exit>(*q->try_recv()));
  EXPECT_FALSE(q->try_recv().has_value());
  EXPECT_FALSE(q->recv_until(std::chrono::steady_clock::now() + 5ms).has_value());
}

TEST(EventQueue, ClosedQueueHandsTheEventBackAndNeverWakes) {
  auto q = EventQueue::create();
  std::atomic<int> despertares = 0;
  q->set_waker([&] { ++despertares; });
  ASSERT_TRUE(q->send(ue::NoOp{}));
  // Closing twice must be harmless.
  q->close();
  q->close();
  EXPECT_EQ(q->len(), 0u) << "queued events are dropped";
  // A refused send returns the event in its error, so the caller can still take the message out of
  // it.
  auto devuelto = q->send(ue::Message{quorbel_ui::AnyMsg::of(Msg("tarde"))});
  ASSERT_FALSE(devuelto);
  EXPECT_EQ(mensaje(std::move(devuelto.error())), "tarde");
  // Adding 100 would make even one wake through the new waker stand out; the total stays at the 1
  // from the send before the close.
  q->set_waker([&] { despertares += 100; });
  (void)q->send(ue::NoOp{});
  EXPECT_EQ(despertares, 1);
  EXPECT_TRUE(q->is_closed());
}

TEST(Handle, ThreeFormsPostDifferently) {
  auto q = EventQueue::create();
  Handle<Msg> proxy(AnyHandle::proxy(q));
  Handle<Msg> copia = proxy;
  EXPECT_EQ(copia.form(), AnyHandle::Form::Proxy);
  copia.dispatch("hola");
  // Both names post to the same queue, and the copy shares that queue with the original, so the
  // messages come out in posting order.
  proxy.despachar("chau");
  EXPECT_EQ(esperar(*q, 0ms), "hola");
  EXPECT_EQ(esperar(*q, 0ms), "chau");

  Handle<Msg> sin_loop;
  EXPECT_EQ(sin_loop.form(), AnyHandle::Form::LoopLess);
  sin_loop.dispatch("nadie");  // dropped

  std::vector<std::pair<Msg, std::thread::id>> recibidos;
  std::mutex m;
  auto lifted = Handle<Msg>::lifted([&](Msg msg) {
    std::lock_guard lock(m);
    recibidos.emplace_back(std::move(msg), std::this_thread::get_id());
  });
  Handle<Msg> otro = lifted;
  otro.dispatch("directo");
  // The callback has already run when dispatch() returns, so no wait is needed here.
  ASSERT_EQ(recibidos.size(), 1u);
  EXPECT_EQ(recibidos[0].first, "directo");
  EXPECT_EQ(recibidos[0].second, std::this_thread::get_id()) << "the callback runs on the posting thread";
}

TEST(Handle, PostingAfterTheLoopIsGoneDoesNothing) {
  auto q = EventQueue::create();
  Handle<Msg> h(AnyHandle::proxy(q));
  std::weak_ptr<EventQueue> testigo = q;
  q->close();
  q.reset();  // the loop lets go; the handle still owns the queue
  EXPECT_FALSE(testigo.expired());
  h.dispatch("tarde");
  h.exit();
  h.open_window(1, "x", 10, 10);
}

TEST(Handle, UserEventsTravelOnlyThroughTheProxy) {
  auto q = EventQueue::create();
  Handle<Msg> h(AnyHandle::proxy(q));
  h.exit();
  h.open_window(7, "Notas", 640, 480);
  h.close_window(7);
  h.set_minimized(true);
  h.set_fullscreen(false);
  h.no_op();
  h.drop_file("/tmp/a.txt");
  std::vector<std::size_t> indices;
  while (auto ev = q->try_recv()) indices.push_back(ev->index());
  // These are positions in the UserEvent variant, in the order of the calls above; reordering its
  // alternatives changes the numbers.
  EXPECT_EQ(indices, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 8}));

  Handle<Msg> sin_loop;
  sin_loop.exit();
  auto lifted = Handle<Msg>::lifted([](Msg) { ADD_FAILURE() << "only messages reach the callback"; });
  lifted.exit();
}

TEST(Spawn, EachFormPostsTheResult) {
  auto q = EventQueue::create();
  Handle<Msg>(AnyHandle::proxy(q)).spawn([] { return Msg("del worker"); });
  EXPECT_EQ(esperar(*q), "del worker");

  auto fin = std::make_shared<Fin>();
  std::thread::id hilo;
  std::mutex m;
  auto lifted = Handle<Msg>::lifted([&](Msg) {
    std::lock_guard lock(m);
    hilo = std::this_thread::get_id();
  });
  lifted.spawn([c = Centinela(fin)] { return Msg("x"); });
  // The closure is destroyed after its result was posted, so once this returns the callback has
  // stored its thread id.
  ASSERT_TRUE(fin->esperar());
  std::lock_guard lock(m);
  // A default id would mean that the callback never ran.
  EXPECT_NE(hilo, std::thread::id());
  EXPECT_NE(hilo, std::this_thread::get_id());

  // Loop-less: the closure still runs; its message is dropped.
  auto corrio = std::make_shared<std::atomic<bool>>(false);
  auto fin2 = std::make_shared<Fin>();
  Handle<Msg>().spawn([corrio, c = Centinela(fin2)] {
    *corrio = true;
    return Msg("perdido");
  });
  ASSERT_TRUE(fin2->esperar());
  EXPECT_TRUE(*corrio);
}

TEST(Spawn, MoveOnlyClosuresAreAccepted) {
  auto q = EventQueue::create();
  auto dato = std::make_unique<int>(41);
  Handle<Msg>(AnyHandle::proxy(q)).spawn([d = std::move(dato)] { return std::to_string(*d + 1); });
  EXPECT_EQ(esperar(*q), "42");
}

TEST(SpawnPeriodic, LoopLessStartsNothing) {
  auto fin = std::make_shared<Fin>();
  bool llamado = false;
  Handle<Msg>().spawn_periodic(1ms, [&llamado, c = Centinela(fin)] {
    llamado = true;
    return Msg("x");
  });
  // A limit of 0 ms passes only if the closure was already destroyed when spawn_periodic()
  // returned.
  EXPECT_TRUE(fin->esperar(0ms)) << "the closure is dropped at once";
  EXPECT_FALSE(llamado);
}

TEST(SpawnPeriodic, SleepsFirstAndStopsAfterAFailedSend) {
  auto q = EventQueue::create();
  auto fin = std::make_shared<Fin>();
  auto registro = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  quorbel_despacho::Tiempo tiempo;
  // Records the 60 s asked for but sleeps 1 ms, so the test sees the real period without waiting
  // for it.
  tiempo.dormir = [registro, mutex](std::chrono::nanoseconds d) {
    {
      std::lock_guard lock(*mutex);
      registro->push_back("dormir " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()));
    }
    std::this_thread::sleep_for(1ms);
  };
  int n = 0;
  Handle<Msg>(AnyHandle::proxy(q)).spawn_periodic(
      60s,
      [registro, mutex, n, c = Centinela(fin)]() mutable {
        std::lock_guard lock(*mutex);
        registro->push_back("f");
        return std::to_string(++n);
      },
      tiempo);
  EXPECT_EQ(esperar(*q), "1");
  EXPECT_EQ(esperar(*q), "2");
  q->close();
  ASSERT_TRUE(fin->esperar()) << "the thread ends after the first failed send";
  std::lock_guard lock(*mutex);
  // Two messages received mean two full rounds of sleep and call. More rounds may fit in before
  // the close, so only the first four entries and the last one are fixed.
  ASSERT_GE(registro->size(), 4u);
  EXPECT_EQ((std::vector<std::string>(registro->begin(), registro->begin() + 4)),
            (std::vector<std::string>{"dormir 60", "f", "dormir 60", "f"}));
  EXPECT_EQ(registro->back(), "f") << "the thread ends right after a send, without sleeping again";
}

TEST(SpawnPeriodicTiming, FirstMessageComesOnePeriodAfterTheCall) {
  auto q = EventQueue::create();
  const auto antes = std::chrono::steady_clock::now();
  Handle<Msg>(AnyHandle::proxy(q)).spawn_periodic(60ms, [] { return Msg("tic"); });
  EXPECT_EQ(esperar(*q), "tic");
  // Only the lower bound is checked, since a busy machine can delay the message by any amount.
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 60ms);
  q->close();
}

TEST(Animate, ThroughAHandle) {
  static_assert(quorbel_despacho::Despachador<Handle<Msg>, Msg>);
  auto q = EventQueue::create();
  auto reloj = std::make_shared<env::FakeClock>();
  // Sleeping advances the fake clock and takes no real time, which makes the counts of 3 and 4
  // below exact.
  quorbel_despacho::Tiempo tiempo{reloj, [reloj](std::chrono::nanoseconds d) { reloj->advance(d); }};
  auto fin = std::make_shared<Fin>();
  quorbel_motion::animate(Handle<Msg>(AnyHandle::proxy(q)), 0ns, [c = Centinela(fin)] { return Msg("cuadro"); },
                          tiempo);
  ASSERT_TRUE(fin->esperar());
  EXPECT_EQ(q->len(), 3u);

  // With the loop gone the sends fail, but the animation runs to its limit anyway.
  q->close();
  auto fin2 = std::make_shared<Fin>();
  auto llamadas = std::make_shared<std::atomic<int>>(0);
  quorbel_motion::animate(Handle<Msg>(AnyHandle::proxy(q)), 16ms, [llamadas, c = Centinela(fin2)] {
    // Calls are counted inside the closure because a closed queue keeps nothing to count.
    ++*llamadas;
    return Msg("nadie");
  }, tiempo);
  ASSERT_TRUE(fin2->esperar());
  EXPECT_EQ(*llamadas, 4);
}
