/*
 * Checks the last-writer-wins map from single writes up to whole merges and its wire form. set and
 * remove follow one stamp rule, join applies the same rule across replicas, and decoding puts
 * entries in place without comparing stamps. Many checks go through entries(), since get() and
 * len() hide tombstones. The codec tests use hand-written bytes for the layout, for malformed
 * input and for the greatest timestamp that reads.
 */
#include "crdt/lww_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using compact::Bytes;
using compact::CompactError;
using Map = crdt::map::LwwMap<std::uint64_t, std::string>;
using PairMap = crdt::map::LwwMap<std::pair<std::uint64_t, std::uint64_t>, std::string>;

// Proves just the shape of join(): callable on const maps and returning a Map. The algebraic laws
// need the runtime tests further down.
static_assert(crdt::JoinSemilattice<Map>);

// Goes through the member serialize(), so the codec tests can compare it with the free
// encode_compact.
Bytes encode(const auto& m) {
  Bytes out;
  compact::Writer w(out);
  m.serialize(w);
  return out;
}

TEST(LwwMapSet, AbsentKeyTakesAnyStamp) {
  Map m;
  // The stamp (0, 0) equals that of a default slot, so this write would lose if an absent key were
  // treated as an empty slot and compared.
  m.set(1, "a", 0, 0);
  ASSERT_NE(m.get(1), nullptr);
  EXPECT_EQ(*m.get(1), "a");
  EXPECT_EQ(m.len(), 1u);
}

TEST(LwwMapSet, StampRules) {
  struct Case {
    std::uint64_t ts, actor;
    const char* expected;
  };
  // Stored: ("old", ts 5, actor 3).
  const Case cases[] = {
      {5, 3, "old"},  // equal stamp loses, even with another value
      {5, 2, "old"},  // same time, smaller actor
      {4, 9, "old"},  // older time, whatever the actor
      {5, 4, "new"},  // same time, greater actor
      {6, 0, "new"},  // greater time, whatever the actor
  };
  for (const auto& c : cases) {
    // A new map for each case, so the stored stamp is (5, 3) each time.
    Map m;
    m.set(1, "old", 5, 3);
    m.set(1, "new", c.ts, c.actor);
    EXPECT_EQ(*m.get(1), c.expected) << "ts " << c.ts << " actor " << c.actor;
  }
}

TEST(LwwMapRemove, TombstoneBeatsOlderWritesAndIsRevivedByNewer) {
  Map m;
  // Removing a key that was never written still stores its stamp; otherwise the older write below
  // would bring the key to life.
  m.remove(7, 10, 1);
  EXPECT_EQ(m.len(), 0u);
  EXPECT_EQ(m.entries().size(), 1u);
  EXPECT_TRUE(m.entries().at(7).tombstone());

  // Time 9 loses to 10 although actor 5 is greater than 1: the actor counts just when the times
  // are equal.
  m.set(7, "stale", 9, 5);
  EXPECT_EQ(m.get(7), nullptr);
  EXPECT_EQ(m.len(), 0u);

  m.set(7, "fresh", 11, 0);
  ASSERT_NE(m.get(7), nullptr);
  EXPECT_EQ(*m.get(7), "fresh");
}

TEST(LwwMapRemove, StaleRemovalKeepsNewerWriteAndTombstoneStamp) {
  Map m;
  m.set(1, "a", 5, 1);
  m.remove(1, 4, 9);
  EXPECT_EQ(*m.get(1), "a");

  m.remove(2, 8, 2);
  // Same time but smaller actor, so it loses. A tombstone is replaced under the same rule as a
  // value.
  m.remove(2, 8, 1);
  EXPECT_EQ(m.entries().at(2).timestamp, 8u);
  EXPECT_EQ(m.entries().at(2).actor, 2u);
}

TEST(LwwMapCounts, LenAndMaxTimestamp) {
  Map empty;
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.max_timestamp(), 0u);

  Map tombs;
  tombs.remove(1, 3, 1);
  tombs.remove(2, 12, 1);
  EXPECT_EQ(tombs.len(), 0u);
  // Removals count too, so a writer that picks max_timestamp() + 1 also beats the latest removal.
  EXPECT_EQ(tombs.max_timestamp(), 12u);
}

TEST(LwwMapDelta, StrictlyAfterSinceTombstonesIncluded) {
  Map m;
  m.set(1, "a", 1, 1);
  m.set(2, "b", 2, 1);
  m.remove(3, 3, 1);

  // The slot stamped exactly 1 is left out, and the removal of key 3 travels as a tombstone so
  // that a peer learns of it.
  Map d = m.desde_timestamp(1);
  ASSERT_EQ(d.entries().size(), 2u);
  EXPECT_FALSE(d.entries().contains(1));
  EXPECT_TRUE(d.entries().at(3).tombstone());

  // Nothing is newer than the newest slot. The next line gets the whole map from 0 because its
  // stamps all start at 1.
  EXPECT_TRUE(m.desde_timestamp(m.max_timestamp()).entries().empty());
  EXPECT_EQ(m.desde_timestamp(0), m);
}

TEST(LwwMapJoin, EmptyAndEqualStamps) {
  Map a;
  a.set(1, "mine", 4, 2);
  a.remove(2, 1, 1);
  EXPECT_EQ(a.join(Map{}), a);
  EXPECT_EQ(Map{}.join(a), a);

  // Two different values under one stamp: each side keeps its own, so the order of the join
  // matters here. Replicas converge only if a stamp is never used for two different writes to a
  // key.
  Map b;
  b.set(1, "theirs", 4, 2);
  EXPECT_EQ(*a.join(b).get(1), "mine");
  EXPECT_EQ(*b.join(a).get(1), "theirs");
}

TEST(LwwMapJoin, LeavesInputsUnchanged) {
  Map a, b;
  a.set(1, "a", 1, 1);
  b.set(1, "b", 2, 1);
  const Map a0 = a, b0 = b;
  Map j = a.join(b);
  EXPECT_EQ(*j.get(1), "b");
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
}

// Replicas that wrote the same keys apart, no two slots of one key with equal stamps.
std::vector<Map> replicas() {
  // Keys overlap on purpose: key 1 ties on time between a and b, key 3 between b and c, and
  // removals meet writes on keys 1, 2 and 4. The empty map at the end serves as the identity.
  Map a, b, c, d;
  a.set(1, "a1", 3, 1);
  a.set(2, "a2", 1, 1);
  a.remove(4, 6, 1);
  b.set(1, "b1", 3, 2);  // same time as a, greater actor
  b.remove(2, 2, 2);
  b.set(3, "b3", 1, 2);
  c.set(2, "c2", 5, 3);
  c.set(3, "c3", 1, 3);
  c.set(4, "c4", 5, 3);
  d.remove(1, 9, 4);
  return {a, b, c, d, Map{}};
}

TEST(LwwMapJoin, CommutativeAssociativeIdempotent) {
  const auto maps = replicas();
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const Map& x = maps[i];
    // Equality compares the slots with their stamps and tombstones, so it is stricter than
    // comparing live values.
    EXPECT_EQ(x.join(x), x) << i;
    for (std::size_t j = 0; j < maps.size(); ++j) {
      const Map& y = maps[j];
      EXPECT_EQ(x.join(y), y.join(x)) << i << "," << j;
      for (std::size_t k = 0; k < maps.size(); ++k) {
        const Map& z = maps[k];
        EXPECT_EQ(x.join(y).join(z), x.join(y.join(z))) << i << "," << j << "," << k;
      }
    }
  }
}

TEST(LwwMapJoin, TieOnTimestampGoesToGreaterActor) {
  const auto maps = replicas();
  // d is left out, because its removal of key 1 at time 9 would hide the tie between a and b. For
  // key 2, c's write at 5 beats b's removal at 2.
  Map all = maps[0].join(maps[1]).join(maps[2]);
  EXPECT_EQ(*all.get(1), "b1");
  EXPECT_EQ(*all.get(2), "c2");
  EXPECT_EQ(*all.get(3), "c3");
  EXPECT_EQ(all.get(4), nullptr);  // a's removal at 6 beats c's write at 5
}

TEST(LwwMapCodec, Bytes) {
  EXPECT_EQ(encode(Map{}), Bytes{0x00});

  PairMap m;
  m.set({1, 2}, "x", 300, 1);
  // Removed after the other key was set, yet written first, since key order decides.
  m.remove({1, 1}, 5, 2);
  // Key (1,1) first: tombstone (option 0, then the two varints); then (1,2).
  const Bytes expected{0x02, 0x01, 0x01, 0x00, 0x05, 0x02, 0x01, 0x02, 0x01, 0x01, 'x', 0xAC, 0x02, 0x01};
  EXPECT_EQ(encode(m), expected);
  // Both ways of encoding must agree, or a map nested in a record would differ from one written
  // alone.
  EXPECT_EQ(compact::encode_compact(m), expected);

  auto back = PairMap::deserialize(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
  EXPECT_TRUE(back->entries().at({1, 1}).tombstone());
}

TEST(LwwMapCodec, MalformedInput) {
  struct Case {
    const char* what;
    Bytes bytes;
    CompactError error;
  };
  // The third case ends after a text length of 1 with no text. The fourth claims five entries and
  // holds one. In the last, the ninth byte 40 is 2^6 << 56 = 2^62, and the 1 comes from the
  // leading 81.
  const Case cases[] = {
      {"empty", {}, CompactError::EndOfInput},
      {"option byte 2", {0x01, 0x01, 0x02, 0x05, 0x01}, CompactError::InvalidOptionTag},
      {"stops inside an entry", {0x01, 0x01, 0x01, 0x01}, CompactError::EndOfInput},
      {"count past the input", {0x05, 0x01, 0x00, 0x01, 0x01}, CompactError::EndOfInput},
      // A tombstone stamped 2^62 + 1, one past the greatest stamp that reads.
      {"stamp past the bound",
       {0x01, 0x01, 0x00, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 0x01},
       CompactError::RecordMismatch},
  };
  for (const auto& c : cases) {
    auto r = Map::deserialize(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(LwwMapCodec, StampAtTheBoundReadsAndLeavesRoomForALaterWrite) {
  Map m;
  // set() does not check the bound; reading does, so this is the greatest stamp that survives the
  // trip.
  m.set(1, "a", crdt::map::MAX_TIMESTAMP, 1);
  auto back = Map::deserialize(encode(m));
  ASSERT_TRUE(back.has_value());
  // 2^62 + 1 is far from the 64-bit limit, so the sum cannot wrap round and the removal wins.
  back->remove(1, back->max_timestamp() + 1, 1);
  EXPECT_EQ(back->get(1), nullptr);
}

TEST(LwwMapCodec, RepeatedKeyKeepsLaterEntryWhateverItsStamp) {
  // Two entries for key 1: ("a", ts 9) then ("b", ts 1).
  const Bytes bytes{0x02, 0x01, 0x01, 0x01, 'a', 0x09, 0x01, 0x01, 0x01, 0x01, 'b', 0x01, 0x01};
  auto m = Map::deserialize(bytes);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->entries().size(), 1u);
  EXPECT_EQ(*m->get(1), "b");
  // The slot with time 9 is gone, though join() would have kept it: repeats within one input go by
  // position, not by stamp.
  EXPECT_EQ(m->entries().at(1).timestamp, 1u);
}

}  // namespace
