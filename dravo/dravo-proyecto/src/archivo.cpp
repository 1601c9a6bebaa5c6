#include "archivo.hpp"

#include <cerrno>
#include <new>
#include <optional>

#include "posix_file.hpp"

namespace dravo_proyecto {
namespace archivo {
namespace {

ProyectoError codificacion(const char* contexto) {
  return ProyectoError{ProyectoError::Codificacion{contexto}};
}

// About the encoded size of the project, a little over for drafted
// documents. Growing the buffer from empty copies and faults in every page
// several times over; a short hint only costs one late growth.
std::size_t encoded_size_hint(const Proyecto& proyecto) {
  std::size_t size = 64 + proyecto.nombre.size();
  for (const auto& [hash, object] : proyecto.objetos) size += 42 + object.size();
  size += 48 * proyecto.ramas.size();
  for (const auto& [id, doc] : proyecto.trabajo) {
    size += 64 + doc.titulo.size();
    for (const auto& atom : doc.atoms) {
      size += 64 + atom.text.view().size() + atom.origin.size() + 24 * atom.scores.size() +
              17 * atom.depends_on.size();
    }
    for (const auto& cuerpo : doc.cuerpos) {
      size += 128 + cuerpo.origen.size() + cuerpo.meta.nombre.size() + 17 * cuerpo.atomos.size() +
              34 * cuerpo.secciones.asignacion.size();
    }
  }
  return size;
}

}  // namespace

ProyectoError io(int codigo) {
  return ProyectoError{ProyectoError::Io{codigo}};
}

std::expected<compact::Bytes, ProyectoError> encode(const Proyecto& proyecto) {
  compact::Bytes out;
  out.reserve(encoded_size_hint(proyecto));
  compact::Writer w(out);
  // The header, then the record straight from the project: an ArchivoProyecto
  // without copying the documents into one.
  w.write(Cabecera{MAGIA, VERSION_ACTUAL});
  w.write(static_cast<const ProjectRecord<DocEstado>&>(proyecto));
  if (!w.ok()) return std::unexpected(codificacion("serializar archivo"));
  return out;
}

std::expected<std::uint32_t, ProyectoError> check_cabecera(std::span<const std::uint8_t> bytes) {
  const auto cabecera = compact::decode_compact<Cabecera>(bytes);
  if (!cabecera) return std::unexpected(codificacion("deserializar cabecera"));
  if (cabecera->magia != MAGIA) return std::unexpected(ProyectoError{ProyectoError::MagiaInvalida{}});
  const std::uint32_t version = cabecera->version;
  if (version < 1 || version > VERSION_ACTUAL)
    return std::unexpected(ProyectoError{ProyectoError::VersionIncompatible{version}});
  return version;
}

std::expected<ProyectoAbierto, ProyectoError> decode_con_informe(std::span<const std::uint8_t> bytes) {
  const auto checked = check_cabecera(bytes);
  if (!checked) return std::unexpected(checked.error());
  const std::uint32_t version = *checked;
  if (version == VERSION_ACTUAL) {
    auto proyecto = decode_v8(bytes);
    if (!proyecto) return std::unexpected(proyecto.error());
    return ProyectoAbierto{std::move(*proyecto), {}};
  }
  return decode_older(version, bytes);
}

std::expected<Proyecto, ProyectoError> decode(std::span<const std::uint8_t> bytes) {
  auto abierto = decode_con_informe(bytes);
  if (!abierto) return std::unexpected(abierto.error());
  return std::move(abierto->proyecto);
}

std::expected<Proyecto, ProyectoError> decode_v8(std::span<const std::uint8_t> bytes) {
  auto archivo = compact::decode_compact<ArchivoProyecto>(bytes);
  if (!archivo) return std::unexpected(codificacion("deserializar archivo"));
  Proyecto proyecto;
  static_cast<ProjectRecord<DocEstado>&>(proyecto) = std::move(archivo->proyecto);
  return proyecto;
}

}  // namespace archivo

std::expected<void, ProyectoError> Proyecto::guardar(const std::filesystem::path& path) const {
  const auto bytes = archivo::encode(*this);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = posix_file::replace(path, *bytes); !written)
    return std::unexpected(archivo::io(written.error()));
  return {};
}

namespace {

// Eight magic bytes and a varint of at most five.
constexpr std::size_t CABECERA_MAX = 13;

// Reads a project file, judging its header before the rest is read: a file
// that is no project or of an unknown version is not read to its end.
template <typename Decoded>
std::expected<Decoded, ProyectoError> read_project_file(
    const std::filesystem::path& path,
    std::expected<Decoded, ProyectoError> (*decode)(std::span<const std::uint8_t>)) {
  posix_file::remove_stale_siblings(path);
  std::optional<ProyectoError> refused;
  const auto bytes = posix_file::read_regular(path, CABECERA_MAX, [&](std::span<const std::uint8_t> head) {
    if (auto judged = archivo::check_cabecera(head); !judged) refused = judged.error();
    return !refused;
  });
  if (!bytes) return std::unexpected(archivo::io(bytes.error()));
  if (refused) return std::unexpected(*refused);
  try {
    return decode(*bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(archivo::io(ENOMEM));
  }
}

}  // namespace

std::expected<Proyecto, ProyectoError> Proyecto::abrir(const std::filesystem::path& path) {
  return read_project_file<Proyecto>(path, archivo::decode);
}

std::expected<ProyectoAbierto, ProyectoError> Proyecto::abrir_con_informe(const std::filesystem::path& path) {
  return read_project_file<ProyectoAbierto>(path, archivo::decode_con_informe);
}

}  // namespace dravo_proyecto
