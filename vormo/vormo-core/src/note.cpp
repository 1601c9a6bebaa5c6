/*
 * Answers questions about a single note: whether its text holds a query regardless of case,
 * whether it bears a tag, and whether it has a drawing or links.
 */
#include "vormo_core/note.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"
#include "vormo_core/links.hpp"

namespace vormo_core::note {

bool Note::matches(std::string_view query) const { return matches_lowered(unicode::to_lower(query)); }

// The query must already be lower-cased, since only the note's side is folded here; tags are not
// searched.
bool Note::matches_lowered(std::string_view lowered_query) const {
  if (lowered_query.empty()) return true;
  return unicode::to_lower(title).find(lowered_query) != std::string::npos ||
         unicode::to_lower(body).find(lowered_query) != std::string::npos;
}

bool Note::has_tag(std::string_view tag) const {
  return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return unicode::ascii_iequals(t, tag); });
}

bool Note::dibujado() const { return dibujo.has_value() && dibujo->len() > 0; }

std::vector<std::string> Note::outgoing_links() const { return links::parse_links(body); }

}  // namespace vormo_core::note
