/*
 * Cuts heartbeat text into fields and numbers, and turns clock readings into microsecond stamps.
 * first_line and split return views into the caller's text, which must outlive them.
 */
#include "lines.hpp"

#include <charconv>
#include <limits>

namespace ia_latido::detail {

std::uint64_t micros_since_epoch(const env::Clock& clock) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(clock.wall().time_since_epoch()).count();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

std::optional<std::string_view> first_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return text;
  auto line = text.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Empty fields are kept: "a\t\tb" split at tabs gives three parts. Empty text gives one empty
// part, so the result always has an element.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Only one plus is skipped, so "+7" gives 7 and "++7" none.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text, such as "12x".
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  const auto value = parse_u64(text);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace ia_latido::detail
