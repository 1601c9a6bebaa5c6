#pragma once
// Folds by indentation: a line and the block of more-indented lines under it,
// and the chain of header lines that enclose a line (the editor's sticky lines).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text-editor-core/buffer.hpp"

namespace quorbel_widget_text_editor_core::plegado {

// A header line and the last line of the more-indented block under it (first < last).
struct Plegable {
  std::size_t first = 0;
  std::size_t last = 0;

  bool operator==(const Plegable&) const = default;
  auto operator<=>(const Plegable&) const = default;
};

// The lines the fold functions read.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual std::size_t len_lines() const = 0;
  // The line with its break; none past the last line.
  virtual std::optional<std::string> line(std::size_t i) const = 0;
};

// The lines of a buffer, which must outlive it.
class BufferLines final : public LineSource {
 public:
  explicit BufferLines(const buffer::Buffer& buf) : buf_(buf) {}
  std::size_t len_lines() const override { return buf_.len_lines(); }
  std::optional<std::string> line(std::size_t i) const override;

 private:
  const buffer::Buffer& buf_;
};

// Indentation width of a line (a TAB moves to the next multiple of 4); none
// when the line is blank.
std::optional<std::size_t> sangria(std::string_view line);
// The fold that starts at the line, if any.
std::optional<Plegable> plegable_desde(std::size_t line, const LineSource& src);
// True when a fold starts at the line.
bool hay_plegable_en(std::size_t line, const LineSource& src);
// The first fold of the list that starts at the line.
std::optional<Plegable> plegable_en(const std::vector<Plegable>& folds, std::size_t line);
// Every fold of the lines, sorted.
std::vector<Plegable> plegables(const std::vector<std::string>& lines);
// The header lines enclosing the line, outermost first, looking at most `max`
// lines away.
std::vector<std::size_t> cadena_de_bloques(std::size_t line, std::size_t max, const LineSource& src);

}  // namespace quorbel_widget_text_editor_core::plegado
