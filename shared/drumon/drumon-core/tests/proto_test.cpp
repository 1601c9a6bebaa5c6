/*
 * Checks bus messages against hand-written bytes in which the leading byte is the alternative's
 * position in its variant, so reordering the alternatives breaks these tests. Requests are encoded
 * and decoded back, answers are decoded from raw bytes, and the filter is tried on small events.
 */
#include "drumon_core/proto.hpp"

#include <gtest/gtest.h>

using namespace drumon_core;
using namespace drumon_core::proto;
using Bytes = std::vector<std::uint8_t>;

TEST(Proto, RequestsHaveTheirIndexAndFieldsOnTheWire) {
  const auto evento = Evento::checkpoint("a", "k", "t", "h", std::nullopt, 5);
  // An Emitir is its index followed directly by the event's own encoding, with no length in
  // between.
  Bytes emitir = {0x00};
  compact::encode_compact_into(emitir, evento);
  struct Case {
    const char* name;
    Solicitud solicitud;
    Bytes bytes;
  };
  // In "suscribir", 02 03 02 is a list of two classes, 01 marks the prefix as present and 02 is
  // its length. An empty list and an absent prefix take one zero byte each, so the filter that
  // passes everything is 07 00 00.
  const Case cases[] = {
      {"emitir", solicitud::Emitir{evento}, emitir},
      {"ultimos", solicitud::Ultimos{300}, {0x01, 0xac, 0x02}},
      {"por clase", solicitud::PorClase{Clase::Checkpoint, 10}, {0x02, 0x03, 0x0a}},
      {"buscar", solicitud::Buscar{"x", 5}, {0x03, 0x01, 'x', 0x05}},
      {"ping", solicitud::Ping{}, {0x04}},
      {"desuscribir", solicitud::Desuscribir{}, {0x05}},
      {"registrar", solicitud::Registrar{{0xde, 0xad}}, {0x06, 0x02, 0xde, 0xad}},
      {"suscribir", solicitud::Suscribir{Filtro{{Clase::Checkpoint, Clase::Clip}, "vo"}},
       {0x07, 0x02, 0x03, 0x02, 0x01, 0x02, 'v', 'o'}},
      {"suscribir a todo", solicitud::Suscribir{Filtro{}}, {0x07, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact::encode_compact(c.solicitud), c.bytes);
    const auto back = compact::decode_compact<Solicitud>(c.bytes);
    ASSERT_TRUE(back.has_value());
    // Compares which alternative came back, not its fields.
    EXPECT_EQ(back->index(), c.solicitud.index());
  }
  // The eight requests take indexes 0 to 7, so 8 names none.
  EXPECT_FALSE(compact::decode_compact<Solicitud>(Bytes{0x08}).has_value());
}

TEST(Proto, AnswersDecodeByIndex) {
  const auto hecho = compact::decode_compact<Respuesta>(Bytes{0x00});
  ASSERT_TRUE(hecho.has_value());
  EXPECT_TRUE(std::holds_alternative<respuesta::Hecho>(*hecho));

  const auto error = compact::decode_compact<Respuesta>(Bytes{0x02, 0x03, 'm', 'a', 'l'});
  ASSERT_TRUE(error.has_value());
  ASSERT_TRUE(std::holds_alternative<respuesta::Error>(*error));
  EXPECT_EQ(std::get<respuesta::Error>(*error).mensaje, "mal");

  // The last of the seven answers has index 6, so 7 matches no alternative.
  EXPECT_EQ(compact::decode_compact<Respuesta>(Bytes{0x07}).error(), compact::CompactError::RecordMismatch);
  // The text announces five bytes but only one follows.
  EXPECT_EQ(compact::decode_compact<Respuesta>(Bytes{0x02, 0x05, 'm'}).error(), compact::CompactError::EndOfInput);
}

TEST(Proto, FilterChecksClassesThenOriginPrefix) {
  auto evento = [](Clase clase, std::string origen) {
    Evento e;
    e.clase = clase;
    e.origen = std::move(origen);
    return e;
  };
  struct Case {
    const char* name;
    Filtro filtro;
    Evento evento;
    bool pasa;
  };
  // Both conditions must hold: a listed class does not make up for a wrong prefix, nor a matching
  // prefix for an unlisted class. An empty prefix matches any origin, just as an absent one does.
  const Case cases[] = {
      {"empty filter passes all", {}, evento(Clase::Energia, "x"), true},
      {"empty prefix passes listed class", {{Clase::Clip}, ""}, evento(Clase::Clip, "x"), true},
      {"unlisted class refused despite prefix", {{Clase::Clip}, "vo"}, evento(Clase::Captura, "vormo"), false},
      {"prefix matches", {{}, "vo"}, evento(Clase::Captura, "vormo"), true},
      {"prefix is byte-exact", {{}, "Vo"}, evento(Clase::Captura, "vormo"), false},
      {"prefix longer than origin", {{}, "vormo!"}, evento(Clase::Captura, "vormo"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filtro.deja_pasar(c.evento), c.pasa) << c.name;
}
