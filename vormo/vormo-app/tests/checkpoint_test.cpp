/*
 * Pins the record checkpoint_nota makes from a stored note and its way to the bus. An id the store
 * lacks gives no record, and emitir_checkpoint_nota then sends nothing. The bus test decodes the
 * one request received and compares its hash with that of a record built directly, so both paths
 * must agree.
 */
#include "vormo_app/checkpoint.hpp"

#include <gtest/gtest.h>

#include "drumon_checkpoint/checkpoint.hpp"
#include "drumon_core/proto.hpp"
#include "support.hpp"
#include "test_bus.hpp"

namespace {

using namespace vormo_test;
using namespace vormo_app::estado;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;

using outside_tool::b3sum;

TEST(Checkpoint, HashIsTheBlake3OfTheNoteRecord) {
  Model m = Model::blank(Embedder::local());
  const auto id = *m.store.create("  con espacios  ", "cuerpo", {"t"}, 42);
  const env::FakeClock clock(std::chrono::system_clock::time_point{std::chrono::microseconds{1'234'567}});
  const auto checkpoint = checkpoint_nota(m, id, clock);
  ASSERT_TRUE(checkpoint.has_value());
  EXPECT_EQ(checkpoint->app, "vormo");
  EXPECT_EQ(checkpoint->clave, "nota:1");
  EXPECT_EQ(checkpoint->titulo, "  con espacios  ");
  EXPECT_FALSE(checkpoint->padre.has_value());
  EXPECT_EQ(checkpoint->ts_us, 1'234'567u);
  EXPECT_EQ(checkpoint->hash.to_hex(), b3sum(compact::encode_compact(*m.store.get(id))));

  // An untouched note must hash the same twice; otherwise the inequality below could pass on a
  // hash that merely varies from call to call.
  EXPECT_EQ(checkpoint_nota(m, id, clock)->hash, checkpoint->hash);
  tolmena_core::Tolmena board(1);
  board.agregar(tolmena_core::Elemento{});
  m.store.set_dibujo(id, board.doc(), 42);  // a drawing, the same time: only the drawing differs
  EXPECT_NE(checkpoint_nota(m, id, clock)->hash, checkpoint->hash);
  EXPECT_FALSE(checkpoint_nota(m, 99, clock).has_value());
}

TEST(Checkpoint, BlankTitlesAreAnnouncedAsUntitled) {
  Model m = Model::blank(Embedder::local());
  // U+3000 is the ideographic space, so blankness covers more than ASCII whitespace.
  for (const char* title : {"", "   ", "\t\u3000"}) {
    const auto id = *m.store.create(title, "b", {}, 1);
    EXPECT_EQ(checkpoint_nota(m, id)->titulo, "nudo sin título") << '"' << title << '"';
  }
}

TEST(Checkpoint, EmittedToTheBusAsACheckpointEvent) {
  namespace proto = drumon_core::proto;
  drumon_test::TestBus bus([](const compact::Bytes&) -> std::optional<compact::Bytes> {
    return drumon_test::frame_of(compact::encode_compact(proto::Respuesta{proto::respuesta::Hecho{}}));
  });
  Model m = Model::blank(Embedder::local());
  const auto id = *m.store.create("idea", "", {}, 1);
  emitir_checkpoint_nota(m, id);
  emitir_checkpoint_nota(m, 99);  // missing: nothing sent
  bus.stop();
  const auto requests = bus.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto solicitud = compact::decode_compact<proto::Solicitud>(requests[0]);
  ASSERT_TRUE(solicitud && std::holds_alternative<proto::solicitud::Emitir>(*solicitud));
  const auto sent =
      drumon_checkpoint::Checkpoint::desde_evento(std::get<proto::solicitud::Emitir>(*solicitud).evento);
  ASSERT_TRUE(sent.has_value());
  // Its time may differ from the sent one's; the hash covers only the note record, so it can still
  // be compared.
  const auto expected = checkpoint_nota(m, id);
  EXPECT_EQ(sent->clave, "nota:1");
  EXPECT_EQ(sent->titulo, "idea");
  EXPECT_EQ(sent->hash, expected->hash);
}

TEST(Checkpoint, WithoutABusNothingHappens) {
  // The empty environment stands in for the real one during the test, so a bus named by the
  // developer's own variables is not used.
  env::ScopedEnv scope(env::FakeEnv{});
  Model m = Model::blank(Embedder::local());
  const auto id = *m.store.create("idea", "", {}, 1);
  emitir_checkpoint_nota(m, id);
}

}  // namespace
