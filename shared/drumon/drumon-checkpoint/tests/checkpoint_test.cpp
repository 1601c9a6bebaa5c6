/*
 * Checks how checkpoints become events and come back, their exact byte layout, and the texts for
 * authors and hashes. Most hashes come from counting, whose 32 bytes all differ, so a swapped or
 * shifted byte would show in the expected hex.
 */
#include "drumon_checkpoint/checkpoint.hpp"

#include <gtest/gtest.h>

using drumon_checkpoint::Checkpoint;
using drumon_checkpoint::Humano;
using drumon_checkpoint::Ia;
using drumon_core::Archivo;
using drumon_core::Clase;
using drumon_core::Evento;
using Bytes = std::vector<std::uint8_t>;

namespace {
crypto::Hash counting(std::uint8_t from) {
  crypto::Hash h;
  // The cast wraps past 255: from 0xf0, index 15 gives 0xff and index 16 gives 0x00.
  for (std::size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<std::uint8_t>(from + i);
  return h;
}
}  // namespace

TEST(Checkpoint, BecomesACheckpointEventWithHexHashes) {
  const Checkpoint c{"vormo", "nota:1", "t", counting(0xf0), counting(0x00), 7, Ia{"m"}};
  const auto e = c.a_evento();
  EXPECT_EQ(e, Evento::checkpoint("vormo", "nota:1", "t",
                                  "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f",
                                  "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 7));

  // Reading it back loses only the author.
  auto back = Checkpoint::desde_evento(e);
  ASSERT_TRUE(back.has_value());
  auto expected = c;
  expected.autor = Humano{};
  EXPECT_EQ(*back, expected);
}

TEST(Checkpoint, FromEventNeedsACheckpointWithWellFormedHashes) {
  // The bytes run from 0xa0 to 0xbf, so the hex holds letters and its upper-case form really
  // differs.
  const std::string hex64 = counting(0xa0).to_hex();
  std::string upper = hex64;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto with = [](std::string hash, std::optional<std::string> padre) {
    return Evento::checkpoint("a", "k", "t", std::move(hash), std::move(padre), 1);
  };
  Evento other_class = with(hex64, std::nullopt);
  // Only the class changes and the payload stays an Archivo, so the class check alone must refuse
  // it; other_payload is the reverse, a checkpoint class over a Texto.
  other_class.clase = Clase::Captura;
  Evento other_payload = with(hex64, std::nullopt);
  other_payload.payload = drumon_core::Texto{hex64};
  std::string with_g = hex64;
  with_g[10] = 'g';
  struct Case {
    const char* name;
    Evento evento;
    bool some;
  };
  const Case cases[] = {
      {"lower case", with(hex64, std::nullopt), true},
      {"upper case", with(upper, upper), true},
      {"63 digits", with(hex64.substr(1), std::nullopt), false},
      {"65 digits", with(hex64 + "0", std::nullopt), false},
      {"not hex", with(with_g, std::nullopt), false},
      {"bad padre", with(hex64, hex64.substr(2)), false},
      {"empty padre", with(hex64, ""), false},
      {"other class", other_class, false},
      {"other payload", other_payload, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Checkpoint::desde_evento(c.evento).has_value(), c.some) << c.name;
  // Upper-case digits give the same bytes as lower-case ones, so the case of the text does not
  // survive reading.
  EXPECT_EQ(Checkpoint::desde_evento(with(upper, std::nullopt))->hash, counting(0xa0));
}

TEST(Checkpoint, CompactLayoutIsSevenFieldsAuthorLast) {
  crypto::Hash h;
  h.bytes.fill(0xab);
  const Checkpoint c{"v", "k", "", h, std::nullopt, 300, Ia{"m"}};
  // Each text is its length and then its bytes, so the empty title is a single 0x00. The hash that
  // follows has no length, being always 32 bytes.
  Bytes expected = {0x01, 'v', 0x01, 'k', 0x00};
  expected.insert(expected.end(), 32, 0xab);
  // In order: 0x00 for no padre, 300 as 0xac 0x02 (low seven bits 44 plus the continuation bit,
  // then 2), 0x01 for the Ia alternative, and the model as length 1 and 'm'.
  expected.insert(expected.end(), {0x00, 0xac, 0x02, 0x01, 0x01, 'm'});
  EXPECT_EQ(compact::encode_compact(c), expected);
  EXPECT_EQ(compact::decode_compact<Checkpoint>(expected), c);
  // The last three bytes are the whole author, so this input ends cleanly after ts_us and still
  // must not read.
  EXPECT_FALSE(compact::decode_compact<Checkpoint>(Bytes(expected.begin(), expected.end() - 3)).has_value());
}

TEST(Checkpoint, AuthorSlugs) {
  EXPECT_EQ(drumon_checkpoint::slug(Humano{}), "humano");
  EXPECT_EQ(drumon_checkpoint::slug(Ia{"claude"}), "ia:claude");
  EXPECT_EQ(drumon_checkpoint::hex(counting(0)), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}
