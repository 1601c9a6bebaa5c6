#pragma once
// The project file in memory: encoding a project and decoding file bytes.

#include <cstdint>
#include <expected>
#include <span>

#include "compact/compact.hpp"
#include "dravo_proyecto/proyecto.hpp"

namespace dravo_proyecto::archivo {

ProyectoError io(int codigo);

// The version of a file from its first bytes: a header of a known version, or
// the error that refuses the file.
std::expected<std::uint32_t, ProyectoError> check_cabecera(std::span<const std::uint8_t> bytes);

// The version-8 file of the project, written from the project itself.
std::expected<compact::Bytes, ProyectoError> encode(const Proyecto& proyecto);

// A project from a whole file of any version; bytes after the record are ignored.
std::expected<Proyecto, ProyectoError> decode(std::span<const std::uint8_t> bytes);
// The same with the report of upgrading an older file's working documents.
std::expected<ProyectoAbierto, ProyectoError> decode_con_informe(std::span<const std::uint8_t> bytes);

// The readers by version, given the whole file (its header already read).
std::expected<Proyecto, ProyectoError> decode_v8(std::span<const std::uint8_t> bytes);
// Versions 1 to 7, each read as its own record and brought to the current
// form; stored objects keep their bytes.
std::expected<ProyectoAbierto, ProyectoError> decode_older(std::uint32_t version,
                                                           std::span<const std::uint8_t> bytes);

}  // namespace dravo_proyecto::archivo
