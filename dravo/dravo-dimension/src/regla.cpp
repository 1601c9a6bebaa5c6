/*
 * Builds rules and reads their parameters back by type. de_transformacion sets the layout: the
 * source canvas first, then the texts. fuente returns the first canvas met, extras and recortes
 * gather theirs in order, and con_recorte appends at the end, so adding clippings leaves the
 * source and the texts as they were.
 */
#include "dravo_dimension/regla.hpp"

#include <string_view>

#include "dravo_transform/transformacion.hpp"
#include "overloaded/overloaded.hpp"

namespace dravo_dimension {

using dravo_transform::TipoTransformacion;

Regla Regla::con_recorte(const Uuid& recorte) const& {
  // The copy is a temporary, so this calls the && overload and not itself.
  return Regla(*this).con_recorte(recorte);
}

Regla Regla::con_recorte(const Uuid& recorte) && {
  params.push_back(Param{Param::Recorte{recorte}});
  return std::move(*this);
}

std::vector<std::string> Regla::extras() const {
  std::vector<std::string> texts;
  for (const auto& p : params) {
    if (const auto* t = std::get_if<Param::Texto>(&p.forma)) texts.push_back(t->texto);
  }
  return texts;
}

std::optional<Uuid> Regla::fuente() const {
  for (const auto& p : params) {
    if (const auto* l = std::get_if<Param::Lienzo>(&p.forma)) return l->id;
  }
  // A rule without a canvas has no source; Dimensiones::construir then places no formula for it.
  return std::nullopt;
}

std::vector<Uuid> Regla::recortes() const {
  std::vector<Uuid> ids;
  for (const auto& p : params) {
    if (const auto* r = std::get_if<Param::Recorte>(&p.forma)) ids.push_back(r->id);
  }
  return ids;
}

Regla Regla::de_transformacion(const dravo_transform::Transformacion& t) {
  Regla regla;
  regla.params.push_back(Param{Param::Lienzo{t.origen}});
  auto text = [&](std::string texto) { regla.params.push_back(Param{Param::Texto{std::move(texto)}}); };
  // The branches return string literals, which decay to one pointer type as std::visit requires;
  // the texts are added as a side effect. Traducir with idioma "en" gives TRADUCIR with the
  // canvas, then "en".
  regla.funcion = std::visit(overloaded::Overloaded{
                                 [](const TipoTransformacion::Identidad&) { return "IDENTIDAD"; },
                                 [&](const TipoTransformacion::Traducir& k) {
                                   text(k.idioma);
                                   return "TRADUCIR";
                                 },
                                 [&](const TipoTransformacion::Tono& k) {
                                   text(k.tono);
                                   return "TONO";
                                 },
                                 [&](const TipoTransformacion::Resumir& k) {
                                   // A limit of 200 becomes the text "200"; without a limit the
                                   // rule has just its canvas.
                                   if (k.limite) text(std::to_string(*k.limite));
                                   return "RESUMIR";
                                 },
                                 [&](const TipoTransformacion::Reescribir& k) {
                                   text(k.instruccion);
                                   return "REESCRIBIR";
                                 },
                                 [&](const TipoTransformacion::Custom& k) {
                                   // The custom name travels as a text, so the function name stays
                                   // plain and formula accepts it whatever the name holds.
                                   text(k.nombre);
                                   return "CUSTOM";
                                 },
                                 [&](const TipoTransformacion::Traza& k) {
                                   // One text per name, in order; an empty list adds none.
                                   for (const auto& nombre : k.nombres) text(nombre);
                                   return "TRAZA";
                                 },
                                 [](const TipoTransformacion::Esquema&) { return "ESQUEMA"; },
                             },
                             t.tipo.forma);
  return regla;
}

}  // namespace dravo_dimension
