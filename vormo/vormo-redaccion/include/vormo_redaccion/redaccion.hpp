#pragma once
// Drafting a cord: its woven note and then its notes become the text atoms of
// one document of the document engine, in one body, so the person can go on
// writing in the document application.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "crypto/random.hpp"
#include "dravo_proyecto/doc_estado.hpp"
#include "vormo_core/note.hpp"
#include "vormo_core/note_store.hpp"

namespace vormo_redaccion {

// The producer's tag of the body and of every atom.
inline constexpr std::string_view ORIGEN = "vormo";

// A built draft.
struct Redaccion {
  // Its title, one body and the atoms in the body's order; nothing else.
  dravo_proyecto::DocEstado documento;
  std::uint64_t nudos = 0;  // the cord's notes in it, the woven note not counted
  bool con_tejido = false;  // it opens with the cord's woven note
};

enum class ErrorRedaccion {
  SinCuerda,  // the cord does not exist
  SinNudos,   // the cord has neither a woven note nor any note
};

// "esa cuerda ya no está", "la cuerda no tiene nudos: no hay qué redactar".
std::string_view to_string(ErrorRedaccion error);

// The draft of the cord; `now` (Unix seconds) stamps the body.
std::expected<Redaccion, ErrorRedaccion> redactar(const vormo_core::store::NoteStore& store,
                                                  std::uint64_t cuerda, std::uint64_t now,
                                                  crypto::RandomSource& random = crypto::system_random());

// The note's atom text: its trimmed title and body on their own lines, the
// title left out when the body already opens with it.
std::string texto_de(const vormo_core::note::Note& note);

// The file name (no extension) of a draft: an ASCII slug of the title of at
// most 48 characters, "-" and the cord id. Only [a-z0-9-] reach it, so no
// separator, dot or control character of a cord name gets into a path.
std::string nombre_de_archivo(std::string_view titulo, std::uint64_t id);

// How many notes the draft holds, as the status texts say it: "1 nudo",
// "3 nudos", "0 nudos + el tejido".
std::string cuenta(const Redaccion& redaccion);

}  // namespace vormo_redaccion
