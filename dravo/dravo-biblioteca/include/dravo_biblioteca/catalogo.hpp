#pragma once
// The catalogue of a document's named entries: every section of its catalogue
// canvases (bodies of role Catalogo) becomes an entry, named by its label or
// else by the first non-blank line of its first atom, merged with the
// catalogues borrowed through the document's loans. A borrowed entry is named
// by the loan's name, "/" and its own name, and is found by its own (short)
// name too while no other library offers that one.
//
// Entries mention one another with "@"; each entry's key covers its text and
// the names and keys of what it mentions, transitively.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"
#include "dravo_biblioteca/caducidad.hpp"
#include "dravo_biblioteca/entrada.hpp"
#include "dravo_biblioteca/prestamo.hpp"
#include "dravo_biblioteca/reparo.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"

namespace dravo_biblioteca {

// A document's atoms by id.
using MapaAtomos = std::unordered_map<Uuid, dravo_core::NarrativeAtom, crypto::UuidHash>;
// Entry name -> entry, in byte order of the names.
using Entradas = std::map<std::string, Entrada, std::less<>>;

struct Catalogo;
// What one loan lends: its name and the library's own catalogue.
using Prestado = std::pair<std::string, Catalogo>;

struct Catalogo {
  Entradas entradas;
  std::map<std::string, std::string, std::less<>> cortos;  // short name -> qualified name
  std::vector<Reparo> reparos;                             // in the order found

  // The catalogue of these bodies' catalogue canvases, with the borrowed
  // catalogues merged in list order. Borrowed entries keep their keys.
  static Catalogo con_prestados(std::span<const dravo_cuerpo::Cuerpo> cuerpos, const MapaAtomos& atomos,
                                std::span<const Prestado> prestados);

  // Merges the other catalogue's entries under the library's name, replacing
  // entries of equal qualified names; no key is recomputed.
  void importar(std::string_view biblioteca, const Catalogo& otro);

  // The entry of that name, else the one the short name stands for; null when none.
  const Entrada* get(std::string_view nombre) const;
  // Whether `get` finds an own entry.
  bool editable(std::string_view nombre) const;
  // The key of the text's mentions and of the entries they find (short names
  // resolve); none when the text mentions nothing.
  std::optional<crypto::Hash> cono(std::string_view texto) const;

  // Own entry name -> key: what a borrower of this catalogue pins.
  std::map<std::string, crypto::Hash> fijado() const;
  // Replaces each loan's pins, axis pins included, by the current keys of the
  // entries borrowed through exactly that loan (`biblioteca` equal to its
  // name), under their names without the loan's qualifier. To pin axes too,
  // call ejes::fijar_ejes after this.
  void fijar(std::span<Prestamo> prestamos) const;
  // The pins, of every form, that no longer match an entry borrowed through
  // their loan: in loan order, then pinned-name order.
  std::vector<Caducidad> caducarian(std::span<const Prestamo> prestamos) const;

  friend bool operator==(const Catalogo&, const Catalogo&) = default;
};

// The entry under the library's name: name and mentions prefixed with the
// library's name and "/", `biblioteca` set to it (or prefixed to it); the
// qualified name beside the qualified entry.
std::pair<std::string, Entrada> calificar(std::string_view biblioteca, const Entrada& entrada);

// Records the short name for the qualified one; when it already stands for
// another, forgets it and reports both as ambiguous.
void anotar_corto(std::map<std::string, std::string, std::less<>>& cortos, std::vector<Reparo>& reparos,
                  std::string_view corto, std::string_view calificado);

// The text without its lines up to the first non-blank one, rejoined with
// "\n" (a "\r" before a "\n" is dropped), leading white space removed.
std::string sin_primer_renglon(std::string_view texto);

}  // namespace dravo_biblioteca
