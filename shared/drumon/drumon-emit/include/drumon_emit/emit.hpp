#pragma once
// Handing events to the local event bus without caring whether it is there.
//
// The bus listens on "drumon.sock" in the user's private runtime folder
// (XDG_RUNTIME_DIR). Nothing else is tried: a socket in a shared temporary
// folder could belong to another local user, who would then read every
// event. Without a private folder nothing is sent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/hash.hpp"
#include "drumon_core/evento.hpp"

namespace env {
class Clock;
}

namespace drumon_emit {

// Microseconds since the Unix epoch by `reloj`; 0 when it reads before 1970.
std::uint64_t ahora_usec(const env::Clock& reloj);
std::uint64_t ahora_usec();

// XDG_RUNTIME_DIR joined with "drumon.sock", when that folder is given as an
// absolute path, exists, belongs to this user and is closed to everyone else;
// none otherwise.
std::optional<std::filesystem::path> socket_path();

// 64 lowercase hex digits, high digit first.
std::string a_hex(const crypto::Hash& bytes);
// Exactly 64 hex digits of either case; none otherwise.
std::optional<crypto::Hash> de_hex(std::string_view texto);

// The cause every event of this process inherits: DRUMON_CAUSE, trimmed of
// white space, as 64 hex digits. Read on the first call and never again.
const std::optional<crypto::Hash>& causa_heredada();

// `evento` caused by `heredada` when it has no cause of its own; unchanged otherwise.
drumon_core::Evento con_causa_heredada(drumon_core::Evento evento, const std::optional<crypto::Hash>& heredada);
// The same with the process's inherited cause.
drumon_core::Evento con_causa_heredada(drumon_core::Evento evento);

// Sends `evento` (with the inherited cause) to the bus and waits for its
// answer, dropping every failure. Without a bus it returns at once; with a
// bus that stays silent, after at most a few hundred milliseconds.
void emitir_silencioso(const drumon_core::Evento& evento);

// Registers this process with the bus (an empty registration), dropping every failure.
void registrar_silencioso();

}  // namespace drumon_emit
