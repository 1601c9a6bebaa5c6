/*
 * Upgrades older data to axes. ejes_desde_transformaciones feeds the transformations in order to
 * an AxisSynthesis, which finds or creates the axis for the kind, puts a source not yet placed
 * there in its base plane and gives the target a plane of its own; finish then hands the axes
 * over. rekeyar_urdimbre looks axes up by canvas pair, so it needs finished axes as input. Order
 * matters in both: the first matching axis wins, and numbers are given to names as they are met.
 */
#include "dravo_dimension/mudanza.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dravo_dimension/regla.hpp"
#include "overloaded/overloaded.hpp"
#include "unicode/unicode.hpp"

namespace dravo_dimension::mudanza {
namespace {

using dravo_cuerpo::Cuerpo;
using dravo_cuerpo::Rol;
using dravo_seccion::Corte;
using dravo_transform::TipoTransformacion;
using dravo_transform::Transformacion;
using eje::Eje;

const std::string BASE_AXIS = "prosa";

// The axis a transformation's kind gives its target: its name and role.
struct Kind {
  std::string nombre;
  Rol rol = Rol::Hebrado;
};

// Kinds that name no role keep Hebrado from the struct's default. Custom names are lowercased, so
// "Formal" and "formal" ask for the same axis name.
Kind kind_of(const TipoTransformacion& tipo) {
  return std::visit(overloaded::Overloaded{
                        [](const TipoTransformacion::Identidad&) { return Kind{"copia"}; },
                        [](const TipoTransformacion::Traducir&) { return Kind{"idioma"}; },
                        [](const TipoTransformacion::Tono&) { return Kind{"tono"}; },
                        [](const TipoTransformacion::Resumir&) { return Kind{"resumen"}; },
                        [](const TipoTransformacion::Reescribir&) { return Kind{"reescritura"}; },
                        [](const TipoTransformacion::Custom& k) { return Kind{unicode::to_lower(k.nombre)}; },
                        [](const TipoTransformacion::Traza&) {
                          return Kind{"personajes", Rol::Catalogo};
                        },
                        [](const TipoTransformacion::Esquema&) {
                          return Kind{"estructura", Rol::Indice};
                        },
                    },
                    tipo.forma);
}

bool holds(const Eje& eje, const Uuid& lienzo) {
  return eje.plano_de(lienzo) != nullptr;
}

// The size test comes first so that the index is in range: "tono-2" matches "tono", while "tono"
// and "tonos" do not.
bool starts_with_numbered(std::string_view name, std::string_view kind) {
  return name.size() > kind.size() && name.starts_with(kind) && name[kind.size()] == '-';
}

// An axis being built, with what the steps ask of it kept at hand: planes are
// only added and canvases only placed, so these tables only grow.
struct AxisInProgress {
  Eje eje;
  std::unordered_set<Uuid, crypto::UuidHash> placed;  // canvases in some plane
  std::unordered_set<std::string> plane_names;
  // Per plane name: the smallest suffix not yet seen taken.
  std::unordered_map<std::string, std::uint64_t> next_suffix;

  explicit AxisInProgress(Eje nuevo) : eje(std::move(nuevo)) {
    // Seeded with the base plane's name, so a plane that wants "base" becomes "base-2".
    for (const auto& plano : eje.planos) plane_names.insert(plano.nombre);
  }

  void put_in_base(const Uuid& lienzo) {
    eje.poner_en_base(lienzo);
    placed.insert(lienzo);
  }

  // `wanted`, or `wanted`-k with the smallest k from 2 up that no plane has.
  std::string unique_plane_name(const std::string& wanted) {
    if (!plane_names.contains(wanted)) return wanted;
    // The counter is remembered per name, so repeats do not search from 2 again. With "en" taken
    // and "en-2" free, the first call returns "en-2" and leaves 3 for the next.
    auto& k = next_suffix.try_emplace(wanted, 2).first->second;
    std::string candidate;
    do {
      candidate = wanted + "-" + std::to_string(k++);
    } while (plane_names.contains(candidate));
    return candidate;
  }

  // The name is recorded before it is moved into the axis. poner_lienzo takes the canvas out of
  // any other plane, so a canvas that sat in the base moves here.
  void add_plane(std::string nombre, Regla regla, const Uuid& lienzo) {
    plane_names.insert(nombre);
    const Uuid plano = eje.agregar_plano(std::move(nombre), std::move(regla));
    eje.poner_lienzo(plano, lienzo);
    placed.insert(lienzo);
  }
};

class AxisSynthesis {
 public:
  explicit AxisSynthesis(std::span<const Cuerpo> cuerpos) {
    // These are pointers into the caller's span, which must stay alive while add is called; of two
    // bodies with one id the later is used.
    for (const auto& cuerpo : cuerpos) bodies_.insert_or_assign(cuerpo.id, &cuerpo);
    start_base_axis(cuerpos);
  }

  void add(const Transformacion& t) {
    const auto target = bodies_.find(t.destino);
    if (target == bodies_.end()) {
      ++result_.hijas_ausentes;
      return;
    }
    const Cuerpo& hija = *target->second;
    const Kind kind = kind_of(t.tipo);
    AxisInProgress& axis = axis_for(kind, hija.meta.corte);
    // A source that already has a plane stays there, as when it was the target of an earlier
    // transformation in this axis; putting it in the base would pull it out.
    if (!axis.placed.contains(t.origen)) axis.put_in_base(t.origen);
    Regla regla = Regla::de_transformacion(t);
    // plane_name reads the texts of the rule, so the name is settled before the rule is moved into
    // the plane.
    const std::string nombre = axis.unique_plane_name(plane_name(regla, hija, kind));
    axis.add_plane(nombre, std::move(regla), t.destino);
  }

  Mudanza finish() && {
    for (auto& axis : axes_) result_.ejes.push_back(std::move(axis.eje));
    return std::move(result_);
  }

 private:
  void start_base_axis(std::span<const Cuerpo> cuerpos) {
    for (const auto& cuerpo : cuerpos) {
      if (cuerpo.meta.rol != Rol::Base) continue;
      // Created at the first Base body with that body's cut; later ones join it whatever their
      // cut. Without Base bodies there is no such axis.
      if (axes_.empty()) axes_.emplace_back(Eje::nuevo(0, BASE_AXIS, Rol::Base, cuerpo.meta.corte));
      axes_.front().put_in_base(cuerpo.id);
    }
  }

  // The first axis of the kind with this role and cut, else a new one,
  // numbered when the kind's own name is taken.
  AxisInProgress& axis_for(const Kind& kind, Corte corte) {
    for (auto& axis : axes_) {
      const auto& e = axis.eje;
      if ((e.nombre == kind.nombre || starts_with_numbered(e.nombre, kind.nombre)) && e.rol == kind.rol &&
          e.corte == corte)
        return axis;
    }
    // Growing axes_ can invalidate earlier references, so the result of axis_for is good until the
    // next axis is added.
    axes_.emplace_back(Eje::nuevo(0, new_axis_name(kind.nombre), kind.rol, corte));
    return axes_.back();
  }

  std::string new_axis_name(const std::string& kind) {
    if (!axis_named(kind)) return kind;
    ++result_.conflictos_corte;
    std::uint64_t n = 2;
    // Starts at 2 plus the numbered axes already there: with "tono" and "tono-2" present, n is 3
    // and the name "tono-3".
    for (const auto& axis : axes_) n += starts_with_numbered(axis.eje.nombre, kind) ? 1 : 0;
    // Two axes of one name would share their id (and their planes' ids): a
    // numbered name already taken moves on to the next number.
    std::string nombre = kind + "-" + std::to_string(n);
    while (axis_named(nombre)) nombre = kind + "-" + std::to_string(++n);
    return nombre;
  }

  bool axis_named(std::string_view nombre) const {
    for (const auto& axis : axes_) {
      if (axis.eje.nombre == nombre) return true;
    }
    return false;
  }

  // The rule's first text, else the target's trimmed name, else the kind name.
  static std::string plane_name(const Regla& regla, const Cuerpo& hija, const Kind& kind) {
    for (const auto& p : regla.params) {
      if (const auto* texto = std::get_if<Param::Texto>(&p.forma)) {
        if (!texto->texto.empty()) return texto->texto;
        // An empty first text ends the search; later texts are not tried.
        break;
      }
    }
    const auto trimmed = unicode::trim_white_space(hija.meta.nombre);
    if (!trimmed.empty()) return std::string(trimmed);
    return kind.nombre;
  }

  std::unordered_map<Uuid, const Cuerpo*, crypto::UuidHash> bodies_;
  std::vector<AxisInProgress> axes_;
  Mudanza result_;
};

}  // namespace

std::optional<Uuid> eje_de_par(std::span<const Eje> ejes, const Uuid& a, const Uuid& b) {
  for (const auto& eje : ejes) {
    if (holds(eje, a) && holds(eje, b)) return eje.id;
  }
  return std::nullopt;
}

Rekeyed rekeyar_urdimbre(dravo_urdimbre::v1::UrdimbreV1 vieja, std::span<const Eje> ejes) {
  Rekeyed out;
  for (auto& [par, carta] : vieja.cartas) {
    const auto eje = eje_de_par(ejes, par.a, par.b);
    if (!eje) ++out.sin_eje;
    out.urdimbre.poner_carta_en(eje.value_or(Uuid{}), std::move(carta));
  }
  for (const auto& vinculo : vieja.vinculos) out.urdimbre.poner_vinculo(vinculo.a_v2());
  return out;
}

Mudanza ejes_desde_transformaciones(std::span<const Cuerpo> cuerpos,
                                    std::span<const Transformacion> transformaciones) {
  AxisSynthesis synthesis(cuerpos);
  for (const auto& t : transformaciones) synthesis.add(t);
  return std::move(synthesis).finish();
}

}  // namespace dravo_dimension::mudanza
