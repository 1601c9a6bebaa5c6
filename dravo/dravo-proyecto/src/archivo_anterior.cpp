#include "archivo.hpp"

namespace dravo_proyecto::archivo {

// The readers of versions 1 to 7 and their upgrade chain are not here yet:
// such files are refused as incompatible rather than misread.
std::expected<Proyecto, ProyectoError> decode_older(std::uint32_t version, std::span<const std::uint8_t>) {
  return std::unexpected(ProyectoError{ProyectoError::VersionIncompatible{version}});
}

}  // namespace dravo_proyecto::archivo
