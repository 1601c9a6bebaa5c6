#pragma once
// A rope of UTF-8 text: a height-balanced tree of chunks with the character,
// byte and line-break counts of every subtree cached in its node, so that
// conversions between char offsets, byte offsets and lines, single-character
// reads and edits all cost O(log n).
//
// Positions count characters (Unicode scalar values). Lines break at LF, VT,
// FF, CR, CR LF (one break), NEL, LS and PS; a CR LF pair is never split
// between two chunks. Indices out of range are programmer errors and stop the
// program with a message; callers clamp.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rope {

class Chars;

class Rope {
 public:
  Rope();
  // Ill-formed UTF-8 is stored with U+FFFD in place of each bad sequence.
  explicit Rope(std::string_view utf8);
  Rope(const Rope& other);
  Rope& operator=(const Rope& other);
  Rope(Rope&& other) noexcept;
  Rope& operator=(Rope&& other) noexcept;
  ~Rope();

  std::size_t len_chars() const;
  std::size_t len_bytes() const;
  std::size_t len_breaks() const;
  // Breaks + 1: the empty rope has one (empty) line.
  std::size_t len_lines() const { return len_breaks() + 1; }
  bool empty() const { return len_bytes() == 0; }

  // char_idx <= len_chars.
  std::size_t char_to_byte(std::size_t char_idx) const;
  // byte_idx <= len_bytes; a byte inside a character gives that character.
  std::size_t byte_to_char(std::size_t byte_idx) const;
  // The number of breaks whose last character lies before char_idx (<= len_chars).
  std::size_t char_to_line(std::size_t char_idx) const;
  // Start of a line, line <= len_lines; len_lines gives the end of the text.
  std::size_t line_to_char(std::size_t line) const;
  std::size_t line_to_byte(std::size_t line) const;
  // char_idx < len_chars.
  char32_t char_at(std::size_t char_idx) const;

  // Text of the chars [start, end), start <= end <= len_chars.
  std::string slice(std::size_t start, std::size_t end) const;
  // Text of a line with its break, line < len_lines.
  std::string line(std::size_t line) const;
  std::string to_string() const;

  // char_idx <= len_chars; ill-formed UTF-8 as in the constructor.
  void insert(std::size_t char_idx, std::string_view utf8);
  // Removes the chars [start, end), start <= end <= len_chars.
  void remove(std::size_t start, std::size_t end);

  // Calls fn(std::string_view) on every chunk in order; no chunk ends inside
  // a character or between the CR and LF of a pair.
  template <class F>
  void for_each_chunk(F&& fn) const {
    using Fn = std::remove_reference_t<F>;
    visit_chunks([](void* ctx, std::string_view chunk) { (*static_cast<Fn*>(ctx))(chunk); },
                 const_cast<void*>(static_cast<const void*>(&fn)));
  }

  // A bidirectional character iterator standing before char_idx (<= len_chars).
  // Valid until the rope changes.
  Chars chars_at(std::size_t char_idx) const;

  // Empty when every cached count, the balance and the chunk rules hold;
  // otherwise what is wrong (for tests).
  std::string check() const;
  std::size_t chunk_count() const;
  // Levels of the tree below the root (0 for one chunk or none).
  std::size_t height() const;

  struct Node;  // defined in the implementation

 private:
  friend class Chars;
  void visit_chunks(void (*fn)(void*, std::string_view), void* ctx) const;
  void replace(std::size_t start, std::size_t end, std::string_view utf8);
  bool edit_in_place(Node& leaf, std::size_t rs, std::size_t re, std::size_t p, std::size_t q,
                     std::string_view utf8, std::size_t start);

  std::unique_ptr<Node> root_;
};

class Chars {
 public:
  // Char offset of the character `next` would return.
  std::size_t position() const { return pos_; }
  // The character at position(), then moves past it; none at the end.
  std::optional<char32_t> next();
  // Moves back over one character and returns it; none at the start.
  std::optional<char32_t> prev();

 private:
  friend class Rope;
  Chars() = default;
  bool next_leaf();
  bool prev_leaf();

  std::vector<const Rope::Node*> path_;  // root to the current leaf
  std::size_t offset_ = 0;               // byte offset inside the current leaf
  std::size_t pos_ = 0;
};

}  // namespace rope
