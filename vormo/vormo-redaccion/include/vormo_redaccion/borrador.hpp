#pragma once
// Writing a draft to its project file. Drafting a cord again replaces the
// file, but the person may have gone on writing in it: the earlier file is
// first kept beside it as "<name>.<unix seconds>.dravo.bak" ("<name>.<unix
// seconds>.<n>.dravo.bak", n from 2, when that one is taken: an earlier backup
// is never replaced); the three newest stay.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "crypto/random.hpp"
#include "dravo_proyecto/error.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "vormo_redaccion/redaccion.hpp"

namespace vormo_redaccion {

inline constexpr std::string_view EXTENSION = ".dravo";
inline constexpr std::size_t BACKUPS_KEPT = 3;

// A project named by the draft's title holding one document under a fresh id,
// whose state is the draft's document.
dravo_proyecto::Proyecto proyecto_de(const Redaccion& redaccion,
                                     crypto::RandomSource& random = crypto::system_random());

// Writes the draft's project to `path` (whole or not at all), keeping an
// existing file as a backup named by `now` first. When the write fails the
// file at `path` keeps its bytes and no backup is added. Backups beyond the
// three newest are removed after a successful write.
std::expected<void, dravo_proyecto::ProyectoError> escribir(
    const Redaccion& redaccion, const std::filesystem::path& path, std::uint64_t now,
    crypto::RandomSource& random = crypto::system_random());

}  // namespace vormo_redaccion
