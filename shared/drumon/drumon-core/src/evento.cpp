/*
 * Computes content ids for events, decodes stored events and answers questions about their texts
 * and origin. An id is a BLAKE3 hash of the class, time, three texts and payload; con_causa
 * rehashes the same content with a leading 0x02 and the cause at the end. Here only checkpoint and
 * con_causa compute an id, so editing a field afterwards does not refresh it. Decoding keeps the
 * stored id, whichever of the two layouts is read.
 */
#include "drumon_core/evento.hpp"

#include <array>
#include <bit>

#include "crypto/blake3.hpp"
#include "unicode/unicode.hpp"
#include "overloaded/overloaded.hpp"

namespace drumon_core {

namespace {

// Integers in the id are hashed big-endian.
void hash_u64(crypto::Blake3Hasher& h, std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  // Fills from the last byte back, so the low byte ends up last: 300 gives six zero bytes, then 01
  // 2c.
  for (int i = 7; i >= 0; --i) {
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
  h.update(b);
}

void hash_byte(crypto::Blake3Hasher& h, std::uint8_t b) { h.update(std::span<const std::uint8_t>(&b, 1)); }

void hash_text(crypto::Blake3Hasher& h, std::string_view s) {
  // The length comes first so that neighbouring texts cannot run together: "ab", "c" and "a", "bc"
  // hash differently.
  hash_u64(h, s.size());
  h.update(s);
}

// Items shared by both versions: class, time, the three texts, the payload.
void hash_content(crypto::Blake3Hasher& h, const Evento& e) {
  hash_byte(h, static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.clase) + 1));
  hash_u64(h, e.ts_us);
  hash_text(h, e.origen);
  hash_text(h, e.titulo);
  hash_text(h, e.sujeto);
  hash_en(e.payload, h);
}

crypto::Hash id_v1(const Evento& e) {
  crypto::Blake3Hasher h;
  hash_content(h, e);
  return h.finalize();
}

crypto::Hash id_v2(const Evento& e, const crypto::Hash& causa) {
  crypto::Blake3Hasher h;
  hash_byte(h, 0x02);
  hash_content(h, e);
  hash_u64(h, causa.bytes.size());
  h.update(causa.bytes);
  return h.finalize();
}

bool starts_with_at(std::string_view origen) { return !origen.empty() && origen.front() == '@'; }

}  // namespace

void hash_en(const Payload& payload, crypto::Blake3Hasher& h) {
  std::visit(overloaded::Overloaded{
                 [&](const Vacio&) { hash_byte(h, 0x00); },
                 [&](const Texto& t) {
                   hash_byte(h, 0x01);
                   h.update(t.texto);
                 },
                 [&](const Estado& s) {
                   hash_byte(h, 0x02);
                   h.update(s.nombre);
                   hash_byte(h, 0x00);
                   h.update(s.valor);
                 },
                 [&](const Archivo& a) {
                   hash_byte(h, 0x03);
                   h.update(a.hash);
                   hash_byte(h, 0x00);
                   // A presence byte tells a missing padre (0x00) from an empty one (0x01 with
                   // nothing after it).
                   if (a.padre) {
                     hash_byte(h, 0x01);
                     h.update(*a.padre);
                   } else {
                     hash_byte(h, 0x00);
                   }
                 },
             },
             payload);
}

Evento Evento::checkpoint(std::string app, std::string clave, std::string titulo, std::string hash,
                          std::optional<std::string> padre, std::uint64_t ts_us) {
  Evento e;
  e.clase = Clase::Checkpoint;
  e.ts_us = ts_us;
  e.origen = std::move(app);
  e.titulo = std::move(titulo);
  e.sujeto = std::move(clave);
  e.payload = Archivo{std::move(hash), std::move(padre)};
  // Must come last, since id_v1 reads the fields set above.
  e.id = id_v1(e);
  return e;
}

// Works on a copy, so the event it is called on keeps its own id and cause.
Evento Evento::con_causa(const crypto::Hash& causa) const& { return Evento(*this).con_causa(causa); }

Evento Evento::con_causa(const crypto::Hash& nueva) && {
  causa = nueva;
  version_id = 2;
  // Hashes the content and the new cause but neither the old id nor the old cause, so a second
  // call gives the id it would have given alone.
  id = id_v2(*this, nueva);
  return std::move(*this);
}

std::string Evento::id_hex() const { return id.to_hex(); }

bool Evento::coincide(std::string_view aguja) const {
  if (aguja.empty()) return true;
  // Only the fields are lower-cased. The caller must pass the needle in lower case already:
  // "Árbol" finds nothing, even in "ÁRBOL Grande".
  for (const std::string* campo : {&titulo, &sujeto, &origen}) {
    if (unicode::to_lower(*campo).find(aguja) != std::string::npos) return true;
  }
  return false;
}

bool Evento::es_ajeno() const { return starts_with_at(origen); }
std::optional<std::string> Evento::host_ajeno() const { return drumon_core::host_ajeno(origen); }
std::string Evento::origen_limpio() const { return drumon_core::origen_limpio(origen); }

std::expected<Evento, compact::CompactError> Evento::desde_compacto(std::span<const std::uint8_t> bytes) {
  auto actual = compact::decode_compact<Evento>(bytes);
  if (actual) return actual;
  // Tried only after the current layout fails. If this fails too, the caller gets the first
  // attempt's error, not this one's.
  auto antiguo = compact::decode_compact<EventoV1>(bytes);
  if (antiguo) return std::move(*antiguo).a_evento();
  return std::unexpected(actual.error());
}

Evento EventoV1::a_evento() && {
  // The cause and version_id keep their defaults, which stand for no cause and version 1.
  Evento e;
  e.id = id;
  e.clase = clase;
  e.ts_us = ts_us;
  e.origen = std::move(origen);
  e.titulo = std::move(titulo);
  e.sujeto = std::move(sujeto);
  e.payload = std::move(payload);
  return e;
}

bool es_ajeno(const Evento& evento) { return evento.es_ajeno(); }

std::optional<std::string> host_ajeno(std::string_view origen) {
  if (!starts_with_at(origen)) return std::nullopt;
  // The first slash ends the host: "@casa/a/b" gives "casa" and "@/vormo" an empty host, while
  // "@casa" has none.
  const auto slash = origen.find('/', 1);
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(origen.substr(1, slash - 1));
}

std::string origen_limpio(std::string_view origen) {
  if (!starts_with_at(origen)) return std::string(origen);
  const auto slash = origen.find('/', 1);
  // With no slash, all that follows the '@' is kept, so "@casa" gives "casa".
  if (slash == std::string_view::npos) return std::string(origen.substr(1));
  return std::string(origen.substr(slash + 1));
}

}  // namespace drumon_core
