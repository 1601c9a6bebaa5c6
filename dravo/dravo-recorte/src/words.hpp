#pragma once
// Words: maximal runs of characters that are not White_Space.

#include <cstddef>
#include <string_view>
#include <vector>

namespace dravo_recorte {

struct Word {
  std::size_t first;  // character index of the word's first character
  std::size_t end;    // character index just past it
  std::string_view bytes;
};

// The words of the text in order, positions counted over the whole text.
std::vector<Word> split_words(std::string_view text);

}  // namespace dravo_recorte
