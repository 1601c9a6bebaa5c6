#pragma once
// Content keys of catalogue entries and of texts that mention them. Every key
// is BLAKE3 over the library-key tag and then its parts, with no lengths.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hash.hpp"
#include "dravo_biblioteca/catalogo.hpp"
#include "format/domain_tags.hpp"

namespace dravo_biblioteca::clave {

// Begins every entry key, text cone and lent-axis key; stored pins compare
// only under it.
inline constexpr std::span<const std::uint8_t, 18> ETIQUETA = format::domain_tags::LIBRARY_KEY.bytes();

// Keys already known, by entry name.
using Conocidas = std::map<std::string, crypto::Hash, std::less<>>;
// Names whose key is being computed.
using EnCurso = std::set<std::string, std::less<>>;

// The key of the entry named `nombre`: a known key as it is; zero for a name
// without an entry; otherwise BLAKE3 of the tag, the entry's text, and for each
// mention its bytes and the mentioned entry's key, computed the same way and
// stored in `conocidas`. A mention no entry has is reported and counts as a
// zero key; an entry met again while its key is being computed is reported as
// a cycle and counts as zero there. Chains of any length are walked without
// recursion.
crypto::Hash clave_de(std::span<const std::uint8_t> etiqueta, std::string_view nombre,
                      const Entradas& entradas, Conocidas& conocidas, EnCurso& en_curso,
                      std::vector<Reparo>& reparos);

// BLAKE3 of the tag and, per mention, its bytes and the key of the entry the
// catalogue's `get` finds for it (zero when none).
crypto::Hash cono_de(std::span<const std::uint8_t> etiqueta, std::span<const std::string> menciones,
                     const Catalogo& catalogo);

}  // namespace dravo_biblioteca::clave
