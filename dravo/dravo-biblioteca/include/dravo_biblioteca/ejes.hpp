#pragma once
// Axes a library lends: each axis of a library document that lists at least
// one of its bodies, with copies of those bodies and their atoms' texts, and a
// key over the axis's role and texts that a loan pins as "eje:" and the name.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"
#include "dravo_biblioteca/caducidad.hpp"
#include "dravo_biblioteca/catalogo.hpp"
#include "dravo_biblioteca/prestamo.hpp"
#include "dravo_core/shared_text.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_dimension/eje.hpp"

namespace dravo_biblioteca::ejes {

struct EjePrestado {
  std::string biblioteca;  // the name of the loan that lends it
  dravo_dimension::eje::Eje eje;
  // The bodies its planes list, plane by plane in list order; a body listed
  // twice is here twice.
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::map<Uuid, dravo_core::SharedText> textos;  // of those bodies' atoms the document has
  crypto::Hash clave;

  // "eje:" and the axis's name.
  std::string nombre_fijado() const;

  friend bool operator==(const EjePrestado&, const EjePrestado&) = default;
};

// "eje:" and the name: the pin of an axis.
std::string nombre_fijado(std::string_view eje);

// One lent axis per axis of the document that lists at least one of its
// bodies, in axis order. The key is BLAKE3 of the library-key tag, the role's
// tag text, then per plane, per listed body, per atom its text (when the
// document has the atom) and 0x00, 0x01 after each body and 0x02 after each plane.
std::vector<EjePrestado> prestar_ejes(std::string_view biblioteca,
                                      std::span<const dravo_dimension::eje::Eje> ejes,
                                      std::span<const dravo_cuerpo::Cuerpo> cuerpos,
                                      const MapaAtomos& atomos);

// Pins each axis's key in the loans of its `biblioteca`, beside their other
// pins; of two axes of one name the later one's key stays.
void fijar_ejes(std::span<const EjePrestado> ejes, std::span<Prestamo> prestamos);

// The axis pins whose key differs from that of the axis `fijar_ejes` would pin
// now, or whose axis is gone; entry pins are ignored. In loan order, then
// pinned-name order.
std::vector<Caducidad> caducarian_ejes(std::span<const EjePrestado> ejes,
                                       std::span<const Prestamo> prestamos);

}  // namespace dravo_biblioteca::ejes
