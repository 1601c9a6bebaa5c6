#include "quorbel_compositor/sugerencia.hpp"

#include <cmath>
#include <fmt/format.h>

namespace quorbel_compositor {
namespace {

// The first `n` Unicode scalar values of UTF-8 `s`.
std::string_view primeros(std::string_view s, std::size_t n) {
  std::size_t contados = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {  // a lead byte starts a new scalar value
      if (contados == n) return s.substr(0, i);
      ++contados;
    }
  }
  return s;
}

}  // namespace

std::string describir(const SugerenciaBoundary& s) {
  // nearbyint rounds half to even in the default rounding mode.
  std::string linea = fmt::format("  nodo {} · {} nodos · ({:.0f},{:.0f} {:.0f}×{:.0f}) · {} cuadros quieto", s.start,
                                  s.count, std::nearbyint(s.rect[0]), std::nearbyint(s.rect[1]),
                                  std::nearbyint(s.rect[2]), std::nearbyint(s.rect[3]), s.stable_frames);
  if (s.label) {
    linea += " «";
    linea += primeros(*s.label, 28);
    linea += "»";
  }
  return linea;
}

}  // namespace quorbel_compositor
