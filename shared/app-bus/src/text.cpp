/*
 * Splits and replaces text, and reads and writes whole files, with failures returned as error
 * codes. The splitting functions return views into their argument, so the caller's text must
 * outlive the pieces. File descriptors are held by a small guard that closes them on each early
 * return.
 */
#include "text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app_bus/error.hpp"
#include "env/env.hpp"
#include "unicode/unicode.hpp"

namespace app_bus::detail {

std::vector<std::string_view> split_non_empty(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The bound includes text.size() so that the last piece is handled; start then becomes size + 1
  // and ends the loop. "a::b" gives "a" and "b".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // npos means that no token is open, which is how a run of several blanks yields no empty pieces.
  std::size_t token_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (unicode::is_white_space(c)) {
      if (token_start != std::string_view::npos) out.push_back(text.substr(token_start, at - token_start));
      token_start = std::string_view::npos;
    } else if (token_start == std::string_view::npos) {
      token_start = at;
    }
  }
  // A text that does not end in white space still has its last token open here.
  if (token_start != std::string_view::npos) out.push_back(text.substr(token_start));
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // The search resumes after the match in the source, so inserted text is not searched again:
  // replacing "%s" by "x%s" in "-u %s" gives "-u x%s" and stops.
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

std::optional<std::string_view> extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A name ending in a dot, such as "a.", gives an empty extension rather than none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  // O_NOCTTY keeps a terminal opened under this name from becoming the controlling terminal.
  const Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat info {};
  // Asks the open descriptor and not the path, so the checks hold for the very file that is read.
  if (::fstat(file.fd, &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  if (!S_ISREG(info.st_mode)) return std::unexpected(make_error_code(Error::NotRegularFile));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Checked once on the whole text, since a character may be split between two reads.
  if (!env::is_valid_utf8(text)) return std::unexpected(make_error_code(Error::NotUtf8));
  return text;
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view text) {
  // Reads errno when called, so it must follow the failed call directly.
  auto failure = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644)};
  if (file.fd < 0) return failure();
  while (!text.empty()) {
    const ssize_t n = ::write(file.fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure();
    // write may take only part of the text; the rest goes out in the next round.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Takes the descriptor from the guard so that it is closed once. Closing by hand matters because
  // some file systems report a failed write only at that point.
  const int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) return failure();
  return {};
}

std::optional<std::filesystem::path> absolute_variable(std::string_view name) {
  auto value = env::get(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace app_bus::detail
