/*
 * Tests grants over name patterns: which patterns are well formed, which names they cover, and
 * when a grant permits a party. It then pins the encoding and checks that reading applies the
 * body's own validation, which writing does not. The order in which errors are reported is part of
 * what is tested.
 */
#include "format/concesion_tejido.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::concesion_tejido;

// Party and closing key are fixed, so cases vary by version, pattern and window alone.
CuerpoConcesion body(std::uint8_t version, std::string patron, std::uint64_t desde, std::uint64_t hasta) {
  return {version, filled(0xbe), std::move(patron), desde, hasta, filled(0xc1)};
}

TEST(Patron, WellFormed) {
  struct Case {
    std::string_view patron;
    bool ok;
  };
  // A star is accepted alone or after one dotless, non-empty segment. Without a star, some dot
  // must have text on both sides: "a..b" and "a.b." pass, "ab." does not.
  const Case cases[] = {
      {"*", true},    {"svc.*", true}, {".*", false},   {"a.b.*", false}, {"*.*", false}, {"a*.b", false},
      {"a.b", true},  {"a", false},    {"", false},     {"a..b", true},   {"a.b.", true}, {"ab", false},
      {".ab", false}, {"ab.", false},  {"a.b*", false}, {"**", false},
  };
  for (const auto& c : cases) EXPECT_EQ(patron_bien_formado(c.patron), c.ok) << c.patron;
}

TEST(Patron, Covers) {
  struct Case {
    std::string_view patron;
    std::string_view nombre;
    bool covers;
  };
  // A trailing star needs at least one byte after the dot, and may span further dots. The name is
  // plain text, so "svc.*" as a name is covered like any other.
  const Case cases[] = {
      {"*", "", true},
      {"*", "cualquier.cosa", true},
      {"svc.*", "svc.leer", true},
      {"svc.*", "svc.a.b", true},
      {"svc.*", "svc.", false},
      {"svc.*", "svc", false},
      {"svc.*", "svcx.leer", false},
      {"svc.*", "svc.*", true},
      {"svc.leer", "svc.leer", true},
      {"svc.leer", "svc.leer2", false},
      {"svc.leer", "svc.lee", false},
      // Not well formed, yet covering is still defined on it.
      {".*", ".", false},
      {".*", ".a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(patron_cubre(c.patron, c.nombre), c.covers) << c.patron << " " << c.nombre;
}

TEST(CuerpoConcesion, PermiteWithinTheHalfOpenWindow) {
  const auto b = body(1, "svc.*", 10, 20);
  const auto party = filled(0xbe);
  auto stranger = party;
  // Flips one bit of the last byte, so a comparison that stopped early would be caught.
  stranger[31] ^= 0x01;
  // The window runs from 10 up to but not including 20.
  EXPECT_TRUE(b.permite(party, "svc.leer", 10));
  EXPECT_TRUE(b.permite(party, "svc.leer", 19));
  EXPECT_FALSE(b.permite(party, "svc.leer", 9));
  EXPECT_FALSE(b.permite(party, "svc.leer", 20));
  EXPECT_FALSE(b.permite(stranger, "svc.leer", 15));
  EXPECT_FALSE(b.permite(party, "otro.leer", 15));
  // Neither version nor pattern form is its concern.
  EXPECT_TRUE(body(9, "sin-punto", 0, 1).permite(party, "sin-punto", 0));
}

TEST(CuerpoConcesion, ChecksInOrderAndTheDecoderAgrees) {
  struct Case {
    const char* what;
    CuerpoConcesion cuerpo;
    std::optional<ErrorConcesion> error;
  };
  // Cases with two faults fix the order: version before window, window before pattern. A window of
  // 3 to 3 is already invalid, since it contains no instant.
  const Case cases[] = {
      {"sound", body(1, "svc.*", 1, 2), std::nullopt},
      {"version 2 and an inverted window", body(2, "svc.*", 5, 1), error::VersionDesconocida{2}},
      {"version 0", body(0, "svc.*", 1, 2), error::VersionDesconocida{0}},
      {"empty window and bad pattern", body(1, "ab", 3, 3), error::VentanaInvalida{}},
      {"bad pattern", body(1, "a.b.*", 0, UINT64_MAX), error::PatronInvalido{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = c.cuerpo.validar();
    const ConcesionTejido grant{c.cuerpo, filled<64>(0x51)};
    // The value() on writing relies on unsound bodies still being encoded; the refusal has to come
    // from reading.
    const auto read = ConcesionTejido::deserializar(grant.serializar().value());
    if (c.error) {
      EXPECT_EQ(checked.error(), *c.error);
      EXPECT_EQ(read.error(), *c.error);
    } else {
      EXPECT_TRUE(checked.has_value());
      EXPECT_EQ(read.value(), grant);
    }
  }
}

TEST(ConcesionTejido, GoldenBytesAndIdentityOfTheBodyAlone) {
  const ConcesionTejido grant{body(1, "svc.*", 300, 301), filled<64>(0x51)};
  const auto bytes = grant.serializar().value();
  // Version, party, the pattern with its length 05, then the window as varints: 300 is ac 02 and
  // 301 is ad 02.
  const std::string body_hex = "01" + repeat("be", 32) +
                               "05"
                               "7376632e2a"
                               "ac02"
                               "ad02" +
                               repeat("c1", 32);
  EXPECT_EQ(hex(bytes), body_hex + repeat("51", 64));

  auto resigned = grant;
  // Signing the same body again must not change the grant's identity.
  resigned.firma = filled<64>(0x52);
  EXPECT_EQ(grant.id().value(), resigned.id().value());
  // Hashes the literal body bytes, so the identity is tied to the layout above and not just to
  // itself.
  EXPECT_EQ(grant.id().value().to_hex(), b3sum(unhex(body_hex)));
  EXPECT_EQ(grant.cuerpo.id().value(), grant.id().value());
}

TEST(ConcesionTejido, UndecodableBytesAreCodificacion) {
  // Version, pattern and window are all wrong here, yet the cut signature is what gets reported.
  const auto bytes = ConcesionTejido{body(2, "", 9, 1), {}}.serializar().value();
  // Ends inside the signature: Codificacion comes before the body's own checks.
  EXPECT_EQ(ConcesionTejido::deserializar(std::span(bytes).first(bytes.size() - 1)).error(),
            ErrorConcesion{error::Codificacion{}});
  auto bad_utf8 = ConcesionTejido{body(1, "a.b", 0, 1), {}}.serializar().value();
  // Version takes index 0, the party 1 to 32 and the pattern's length 33.
  bad_utf8[34] = 0xff;  // the pattern's first byte
  EXPECT_EQ(ConcesionTejido::deserializar(bad_utf8).error(), ErrorConcesion{error::Codificacion{}});

  // 0xff occurs nowhere in UTF-8. Writing and hashing both encode the text first, so both fail.
  const ConcesionTejido not_utf8{body(1, "\xff.x", 0, 1), {}};
  EXPECT_EQ(not_utf8.serializar().error(), ErrorConcesion{error::Codificacion{}});
  EXPECT_EQ(not_utf8.id().error(), ErrorConcesion{error::Codificacion{}});
}

}  // namespace
