/*
 * Compares loans, resolves their paths against a base directory, and writes and reads them in one
 * fixed field order.
 */
#include "dravo_biblioteca/prestamo.hpp"

#include "env/env.hpp"

namespace dravo_biblioteca {

// Compares the paths' raw text, because path equality works by components and would treat "a//b"
// and "a/b" as equal.
bool operator==(const Prestamo& a, const Prestamo& b) {
  return a.nombre == b.nombre && a.ruta.native() == b.ruta.native() && a.documento == b.documento &&
         a.fijados == b.fijados;
}

std::filesystem::path Prestamo::ruta_desde(const std::filesystem::path& base) const {
  return ruta.is_absolute() ? ruta : base / ruta;
}

void compact_write(compact::Writer& w, const Prestamo& prestamo) {
  w.write(prestamo.nombre);
  const std::string& ruta = prestamo.ruta.native();
  // Stops before the path and the remaining fields are written.
  if (!env::is_valid_utf8(ruta)) {
    w.fail(compact::CompactError::InvalidUtf8);
    return;
  }
  w.write(ruta);
  w.write(prestamo.documento);
  w.write(prestamo.fijados);
}

void compact_read(compact::Reader& r, Prestamo& prestamo) {
  r.read(prestamo.nombre);
  std::string ruta;
  r.read(ruta);
  prestamo.ruta = std::move(ruta);
  r.read(prestamo.documento);
  r.read(prestamo.fijados);
}

}  // namespace dravo_biblioteca
