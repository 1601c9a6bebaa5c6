#pragma once
// A loan: a document borrowing from another project file (a library). It names
// the library, says where its file lies, may pick one of its working
// documents, and keeps the keys of borrowed things as they were when pinned.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"

namespace dravo_biblioteca {

using crypto::Uuid;

struct Prestamo {
  std::string nombre;  // qualifies everything borrowed through the loan
  // The library's project file; a relative path is resolved against a base
  // folder the caller gives. Stored as UTF-8: a path that is not cannot be written.
  std::filesystem::path ruta;
  std::optional<Uuid> documento;  // one working document, or all of them
  // An entry's name as the library knows it, or "eje:" and an axis name -> key.
  std::map<std::string, crypto::Hash> fijados;

  // The file to open: `ruta` when it is absolute, else `base` joined with it.
  std::filesystem::path ruta_desde(const std::filesystem::path& base) const;

  // Paths compare by their bytes, as they are written.
  friend bool operator==(const Prestamo& a, const Prestamo& b);
};

// The loan's compact fields; writing fails (InvalidUtf8) on a path that is not
// UTF-8 and writes nothing of the path.
void compact_write(compact::Writer& w, const Prestamo& prestamo);
void compact_read(compact::Reader& r, Prestamo& prestamo);

}  // namespace dravo_biblioteca
