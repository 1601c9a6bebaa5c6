#pragma once
// Wiki-links: a note's body names another note's title between "[[" and "]]".

#include <string>
#include <string_view>
#include <vector>

namespace vormo_core::links {

// The link texts of `text`, trimmed of Unicode white space, each once (exact
// bytes), in order of first appearance. An opening followed by another "[["
// before any "]]" is skipped and the inner one is tried.
std::vector<std::string> parse_links(std::string_view text);

}  // namespace vormo_core::links
