#pragma once
// A bus event: what a component puts on the local event bus, with an id
// derived from its content.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "drumon_core/clase.hpp"
#include "drumon_core/payload.hpp"

namespace drumon_core {

struct Evento {
  // BLAKE3 of the content: version 1 without the cause, version 2 with it.
  crypto::Hash id;
  Clase clase = Clase::Notificacion;
  std::uint64_t ts_us = 0;  // microseconds since the Unix epoch
  // A plain application tag, or "@host/tag" for an event from another machine.
  std::string origen;
  std::string titulo;
  std::string sujeto;  // what the event is about; a note checkpoint's note key
  Payload payload;
  std::optional<crypto::Hash> causa;
  std::uint8_t version_id = 1;
  COMPACT_FIELDS(id, clase, ts_us, origen, titulo, sujeto, payload, causa, version_id)
  friend bool operator==(const Evento&, const Evento&) = default;

  // A checkpoint of `clave` from `app`: class checkpoint, origin `app`, subject
  // `clave`, payload Archivo of the hex hashes, no cause, the version-1 id.
  static Evento checkpoint(std::string app, std::string clave, std::string titulo, std::string hash,
                           std::optional<std::string> padre, std::uint64_t ts_us);

  // This event caused by `causa`: version 2 and the id recomputed with it. A
  // cause already present is replaced.
  [[nodiscard]] Evento con_causa(const crypto::Hash& causa) const&;
  [[nodiscard]] Evento con_causa(const crypto::Hash& causa) &&;

  // 64 lowercase hex digits.
  std::string id_hex() const;

  // Whether the lower-cased title, subject or origin contains `aguja`. The
  // needle is taken as it comes: callers lower-case it. Empty matches all.
  bool coincide(std::string_view aguja) const;

  bool es_ajeno() const;
  std::optional<std::string> host_ajeno() const;
  std::string origen_limpio() const;

  // Decodes the current layout, else the older seven-field one (which gets no
  // cause and version 1); with both failing, the first error. Trailing bytes
  // are ignored.
  static std::expected<Evento, compact::CompactError> desde_compacto(std::span<const std::uint8_t> bytes);
};

// The older layout, without `causa` and `version_id`; read only.
struct EventoV1 {
  crypto::Hash id;
  Clase clase = Clase::Notificacion;
  std::uint64_t ts_us = 0;
  std::string origen;
  std::string titulo;
  std::string sujeto;
  Payload payload;
  COMPACT_FIELDS(id, clase, ts_us, origen, titulo, sujeto, payload)

  // Its stored id is kept as it is.
  Evento a_evento() &&;
};

// True when `evento.origen` starts with "@".
bool es_ajeno(const Evento& evento);

// The host of "@host/tag" (empty for "@/tag"); none without the "@" or the "/".
std::optional<std::string> host_ajeno(std::string_view origen);

// The origin without its "@host/" prefix: "@host/a/b" gives "a/b", "@host"
// gives "host", a local origin stays as it is.
std::string origen_limpio(std::string_view origen);

}  // namespace drumon_core
