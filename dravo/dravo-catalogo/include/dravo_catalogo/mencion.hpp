#pragma once
// How catalogue entries are named and referred to: "@" mentions, slugs and
// the test of whether a text names an entry. Everything works on characters
// (Unicode scalar values), never on bytes.
//
// A mention is the run of name characters right after an "@": alphanumeric
// ones (Alphabetic, or general category Nd, Nl or No) and "-", "/", "_". A
// slash separates a library's name from an entry's in a qualified mention.

#include <string>
#include <string_view>
#include <vector>

namespace dravo_catalogo::mencion {

// The text's distinct mentions, without the "@", in ascending byte order. An
// "@" starts a mention wherever it stands, also right after letters or at the
// end of another mention.
std::vector<std::string> menciones(std::string_view texto);

// The name trimmed of white space, lower-cased character by character, with
// each run of white space made one "-" and every "-" trimmed off both ends;
// possibly empty.
std::string slug(std::string_view nombre);

// True when the text holds the trimmed name as a whole word, ignoring case, or
// mentions its slug, alone or after a library's "/". A blank name is never named.
bool menciona(std::string_view texto, std::string_view nombre);

}  // namespace dravo_catalogo::mencion
