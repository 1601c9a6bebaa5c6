#include "quorbel_compositor/erased_msg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using quorbel_compositor::ErasedMsg;

namespace {

// Counts how it was made, so tests can tell a move from a copy.
struct Rastro {
  std::string texto;
  int copias = 0;
  int movidas = 0;
  explicit Rastro(std::string t) : texto(std::move(t)) {}
  Rastro(const Rastro& o) : texto(o.texto), copias(o.copias + 1), movidas(o.movidas) {}
  Rastro(Rastro&& o) noexcept : texto(std::move(o.texto)), copias(o.copias), movidas(o.movidas + 1) {}
};

}  // namespace

TEST(ErasedMsg, CopiesShareThePayload) {
  ErasedMsg a = ErasedMsg::of(Rastro("hola"));
  ErasedMsg b = a;
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(&a.get<Rastro>(), &b.get<Rastro>());
  EXPECT_TRUE(a.holds<Rastro>());
  EXPECT_FALSE(a.holds<int>());
}

TEST(ErasedMsg, TakeMovesWhenAloneAndCopiesWhenShared) {
  ErasedMsg solo = ErasedMsg::of(Rastro("solo"));
  Rastro r = std::move(solo).take<Rastro>();
  EXPECT_EQ(r.texto, "solo");
  EXPECT_EQ(r.copias, 0);

  ErasedMsg a = ErasedMsg::of(Rastro("compartido"));
  ErasedMsg b = a;
  Rastro c = std::move(a).take<Rastro>();
  EXPECT_EQ(c.copias, 1);
  EXPECT_EQ(b.get<Rastro>().texto, "compartido") << "the other holder still sees the message";
  EXPECT_EQ(b.use_count(), 1);
}

// `take` moves out of a payload it is the only holder of, so no payload may be an
// object created const: a const message type is refused when the payload is made.
template <class Msg>
concept Envolvible = requires(Msg m) {
  ErasedMsg::of<Msg>(m);
};
static_assert(Envolvible<Rastro>);
static_assert(!Envolvible<const Rastro>);

TEST(ErasedMsg, CrossesThreads) {
  ErasedMsg m = ErasedMsg::of(std::string("viaja"));
  std::string visto;
  std::thread t([m, &visto]() mutable { visto = std::move(m).take<std::string>(); });
  t.join();
  EXPECT_EQ(visto, "viaja");
  EXPECT_EQ(m.get<std::string>(), "viaja");
}

TEST(ErasedMsgDeathTest, WrongTypeStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ErasedMsg m = ErasedMsg::of(1);
  EXPECT_DEATH((void)m.get<double>(), "mensaje de otro tipo");
}
