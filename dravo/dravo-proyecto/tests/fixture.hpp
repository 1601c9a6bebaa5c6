/*
 * Builds sample values out of ids and hashes that repeat one byte, so that a part can name another
 * without looking it up. `full_project` calls `full_document`, which collects the bodies, atoms,
 * links, transformations, styles and axes from the builders above it. One random source is passed
 * by reference through these calls, so the same seed gives equal projects only while the order of
 * the calls stays the same. The file tests search the saved bytes for the cell rule and the last
 * link built here, so changing either value means changing those patterns too.
 */
#pragma once
// Test fixtures: a document with every member filled and every variant of its
// records used, a project holding it with objects and branches, and helpers.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "dravo_proyecto/proyecto.hpp"

namespace fixture {

using crypto::Uuid;

// `id(0xD1)` is the byte 0xD1 repeated, so ids sort by their argument and are easy to find in a
// saved file.
inline Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

inline crypto::Hash hash(std::uint8_t b) {
  crypto::Hash h;
  h.bytes.fill(b);
  return h;
}

// A hash that begins with these bytes, zero after them.
inline crypto::Hash hash_starting(std::initializer_list<std::uint8_t> first) {
  crypto::Hash h;
  // The copy does not check its bounds, so the list must not be longer than a hash.
  std::copy(first.begin(), first.end(), h.bytes.begin());
  return h;
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The stream buffer iterator reads every byte, whitespace included. A file that cannot be opened
  // gives an empty list and no error, so callers see it only as a mismatch.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<dravo_cuerpo::Cuerpo> every_body(crypto::RandomSource& random) {
  using namespace dravo_cuerpo;
  // Resumen appears with and without its number, because an absent optional is encoded differently
  // from a present one.
  const Intencion intents[] = {Ninguna{}, Reservada1{},     Tono{"seco"}, Resumen{40},
                               Resumen{}, Reescritura{"x"}, Reservada5{}, Custom{"c"}};
  std::vector<Cuerpo> bodies;
  for (const auto& intent : intents) {
    auto cuerpo = Cuerpo::nuevo("vormo", "cuerpo", intent, 100 + bodies.size(), random);
    cuerpo.meta.descripcion = "d";
    cuerpo.meta.derivado_de = id(0x70);
    cuerpo.meta.derivado_en = 99;
    // The index picks the enum value: eight bodies go through 0, 1, 2 for the cut and 0 to 3 for
    // the role, so body 5 gets cut 2 and role 1.
    cuerpo.meta.corte = static_cast<Corte>(bodies.size() % 3);
    cuerpo.meta.rol = static_cast<Rol>(bodies.size() % 4);
    cuerpo.agregar(id(0x01), 120);
    cuerpo.agregar(id(0x02), 120);
    cuerpo.normalizar_secciones(random);
    // The section is dereferenced without a check, so atom 0x01 must already have been added to
    // the body.
    cuerpo.secciones.set_rotulo(*cuerpo.seccion_de(id(0x01)), "rótulo");
    bodies.push_back(std::move(cuerpo));
  }
  return bodies;
}

inline std::vector<dravo_core::NarrativeAtom> every_atom(crypto::RandomSource& random) {
  using namespace dravo_core;
  std::vector<NarrativeAtom> atoms;
  const CoherenceState states[] = {Unchecked{}, InConflict{id(0x02), "choca"}, Reserved{}};
  for (const auto& state : states) {
    NarrativeAtom atom("párrafo " + std::to_string(atoms.size()), "vormo", random);
    // The random id is replaced by 1, 2 or 3, the values by which bodies, links and cuttings refer
    // to these atoms.
    atom.id = id(static_cast<std::uint8_t>(atoms.size() + 1));
    // Both scores are exact in binary floating point, so a round trip can be compared with plain
    // equality.
    atom.scores = {{"peso", 0.5f}, {"otro", -1.0f}};
    atom.depends_on = {id(0x03)};
    atom.coherence = state;
    atoms.push_back(std::move(atom));
  }
  return atoms;
}

inline dravo_urdimbre::Urdimbre every_link_and_chart() {
  using namespace dravo_align;
  using dravo_fidelidad_tipos::ContratoHebra;
  using dravo_fidelidad_tipos::MedidaContrato;
  dravo_urdimbre::Urdimbre u;
  CartaHebras carta{id(0x20), id(0x10), {}, ContratoHebra{}};
  carta.contrato->medida_2 = {MedidaContrato::Valor{0.75f}};
  carta.contrato->medida_3 = {MedidaContrato::Completa{}};
  carta.agregar({id(0x31), id(0x01), id(0x02), 0.5f, {OrigenAlineamiento::Embeddings{"modelo", 1}}, true});
  carta.agregar({id(0x32), id(0x02), id(0x01), 1.0f, {OrigenAlineamiento::Manual{"mano", 2}}, false});
  carta.agregar({id(0x33), id(0x03), id(0x03), 0.0f, {OrigenAlineamiento::Derivado{id(0x40), 3}}, true});
  u.poner_carta_en(Uuid{}, carta);
  // The same chart is stored again without its contract, so both states of that optional are
  // written.
  carta.contrato.reset();
  u.poner_carta_en(id(0xE0), carta);
  using dravo_urdimbre::ClaseVinculo;
  u.poner_vinculo({id(0x50), id(0x10), ClaseVinculo::Contiene, Uuid{}});
  u.poner_vinculo({id(0x50), id(0x20), ClaseVinculo::Reservada1, id(0x51)});
  // The file tests find this link by its canvas, its kind and the start of its dato, so these
  // three values must stay in step with the pattern there.
  u.poner_vinculo({id(0x52), id(0x20), ClaseVinculo::Reservada2, id(0x53)});
  return u;
}

inline std::vector<dravo_transform::Transformacion> every_transformation() {
  using T = dravo_transform::TipoTransformacion;
  const T kinds[] = {{T::Identidad{}},      {T::Traducir{"en"}},    {T::Tono{"seco"}},
                     {T::Resumir{120}},     {T::Resumir{}},         {T::Reescribir{"r"}},
                     {T::Custom{"a", "b"}}, {T::Traza{{"x", "y"}}}, {T::Esquema{}}};
  std::vector<dravo_transform::Transformacion> list;
  for (const auto& kind : kinds) {
    const auto n = static_cast<std::uint8_t>(list.size());
    // The index n serves as id and as number. The last member is filled only for odd n: entry 3
    // holds 3, entry 4 holds nothing.
    list.push_back(
        {id(0x60), id(0x10), id(n), kind, "t", n, n % 2 ? std::optional<std::uint64_t>(n) : std::nullopt});
  }
  return list;
}

inline dravo_estilo::EstiloLienzo full_style() {
  dravo_estilo::EstiloTexto all;
  all.color = dravo_estilo::Color{1, 2, 3, 4};
  all.fondo = dravo_estilo::Color{5, 6, 7, 8};
  all.fuente = "Inter";
  all.size_px = 14.0f;
  all.segunda_medida = 1.5f;
  all.marca_1 = true;
  // An explicit false must survive a round trip as a set value and not turn into an unset one.
  all.marca_2 = false;
  all.marca_3 = true;
  dravo_estilo::EstiloLienzo estilo;
  estilo.set_base(all);
  estilo.set_seccion(id(0x05), all);
  estilo.set_span(id(0x01), 0, 3, all);
  return estilo;
}

inline std::vector<dravo_dimension::eje::Eje> every_axis() {
  using namespace dravo_dimension;
  using dravo_cuerpo::Rol;
  using dravo_seccion::Corte;
  auto idioma = eje::Eje::nuevo(0, "idioma", Rol::Hebrado, Corte::Continuo);
  idioma.poner_en_base(id(0x10));
  // The new plane's key is kept because the next call needs it to give that plane its canvas.
  const auto en = idioma.agregar_plano(
      "en", Regla{"TRADUCIR", {{Param::Lienzo{id(0x10)}}, {Param::Recorte{id(0x80)}}, {Param::Texto{"en"}}}});
  idioma.poner_lienzo(en, id(0x20));
  return {idioma, eje::Eje::nuevo(0, "catálogo", Rol::Catalogo, Corte::Reservado),
          eje::Eje::nuevo(0, "índice", Rol::Indice, Corte::Atomo)};
}

inline dravo_proyecto::DocEstado full_document(crypto::RandomSource& random) {
  using namespace dravo_proyecto;
  auto doc = DocEstado::vacio("todo");
  doc.cuerpos = every_body(random);
  doc.atoms = every_atom(random);
  doc.urdimbre = every_link_and_chart();
  doc.transformaciones = every_transformation();
  doc.estilos = {{id(0x10), full_style()}, {id(0x20), dravo_estilo::EstiloLienzo{}}};
  dravo_biblioteca::Prestamo loan{"lib", "../lib.dravo", id(0x90), {{"eje:idioma", hash(1)}, {"e", hash(2)}}};
  // The second loan has no optional id and an empty list, the counterpart of the full one above.
  doc.prestamos = {loan, dravo_biblioteca::Prestamo{"otra", "/x/otra.dravo", std::nullopt, {}}};
  dravo_dimension::eje::SeccionesDelHaz haz;
  haz.conexion(id(0xE0), id(0x10)).etiquetar(id(0x01), id(0x05));
  // This names the same pair of ids as the line before, and labels the group 0x05 that atom 0x01
  // was just put in.
  haz.conexion(id(0xE0), id(0x10)).set_rotulo(id(0x05), "grupo");
  // The text repeats that of atom 0x01 as `every_atom` builds it, so the two must be changed
  // together.
  auto recorte =
      dravo_recorte::Recorte::acunar({*dravo_recorte::Trozo::acunar(id(0x01), "párrafo 0", 1, 4)}, random);
  recorte.rotulo = "cita";
  // `doc` is moved into the call and assigned from its result, so it is valid again for the last
  // step.
  doc = std::move(doc).con_ejes(every_axis(), haz, {recorte, dravo_recorte::Recorte::acunar({}, random)});
  dravo_dimension::ReglaCelda celda{
      id(0x10), id(0x05), {"RESUMIR", {{dravo_dimension::Param::Texto{"9"}}}}, id(0xC0)};
  return std::move(doc).con_reglas_celda({celda});
}

inline dravo_proyecto::Proyecto full_project(crypto::RandomSource& random) {
  auto proyecto = dravo_proyecto::Proyecto::nuevo("proyecto ñ");
  // Keys and bytes are set by hand and not through `put_obj`. One object is empty, so a zero
  // length is written too.
  proyecto.objetos = {{hash(0xAA), {1, 2, 3}}, {hash(0x01), {}}};
  proyecto.ramas = {{"principal", hash(0xAA)}, {"Zeta", hash(0x01)}};
  proyecto.head = dravo_proyecto::Head{dravo_proyecto::Head::Desprendido{hash(0xAA)}};
  // The larger id goes in first, which lets a test tell sorting by id from insertion order.
  proyecto.set_documento(id(0xD2), full_document(random));
  proyecto.set_documento(id(0xD1), dravo_proyecto::DocEstado::vacio("vacío"));
  return proyecto;
}

}  // namespace fixture
