/*
 * Rebuilds the state of the calls by listing the two folders and parsing the first line of each
 * readable file. leer_en opens the root once and both passes work from that descriptor. Files that
 * read_text refuses are passed over; of the two passes, only the in-use one deletes files. A
 * folder that cannot be opened gives an empty list, not an error. Both lists are sorted newest
 * first, which fallo_fresco depends on.
 */
#include "ia_latido/pulso.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "ia_latido/latido.hpp"
#include "lines.hpp"
#include "private_folder.hpp"

namespace ia_latido {

using detail::Create;
using detail::Fd;

namespace {

constexpr std::uint64_t IN_USE_MAX_AGE_US = 600'000'000;
constexpr std::uint64_t FRESH_FAILURE_US = 300'000'000;

// A start or close later than now counts as zero elapsed, so a clock set back does not make an
// entry look old.
std::uint64_t elapsed(std::uint64_t from, std::uint64_t to) {
  return to > from ? to - from : 0;
}

// Calls `visit` with the name of each entry of `folder`, in listing order.
void for_each_entry(const Fd& folder, const std::function<void(const char*)>& visit) {
  // closedir closes the descriptor the listing uses, so it gets a duplicate and `folder` stays
  // open for reading and unlinking. Duplicates share one read position, so a second listing of the
  // same Fd would start where the first ended.
  DIR* dir = ::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(entry->d_name);
  }
  ::closedir(dir);
}

std::optional<Uso> parse_in_use(std::string_view text) {
  const auto fields = detail::split(detail::first_line(text).value_or(""), '\t');
  // Extra fields are ignored; only a shorter line is malformed.
  if (fields.size() < 4) return std::nullopt;
  const auto start = detail::parse_u64(fields[3]);
  if (!start) return std::nullopt;
  return Uso{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), *start};
}

std::optional<Ultimo> parse_last_call(std::string_view text) {
  const auto line = detail::first_line(text);
  if (!line) return std::nullopt;
  const auto fields = detail::split(*line, '\t');
  if (fields.size() < 5) return std::nullopt;
  const auto closed = detail::parse_u64(fields[2]);
  if (!closed) return std::nullopt;
  Ultimo last;
  last.app = fields[0];
  last.ok = fields[1] == "ok";
  last.ts_us = *closed;
  last.backend = fields[3];
  last.modelo = fields[4];
  // Duration and error may be absent, and an unreadable duration counts as 0, so five fields are
  // enough for an entry.
  last.duracion_ms = fields.size() > 5 ? detail::parse_u64(fields[5]).value_or(0) : 0;
  last.error = fields.size() > 6 ? std::string(fields[6]) : std::string();
  return last;
}

// True when the in-use file's name carries a process id that /proc shows is gone.
bool writer_is_gone(std::string_view name) {
  const auto parts = detail::split(name, '-');
  if (parts.size() < 2 || !env::is_valid_utf8(name)) return false;
  // Counted from the end because the application's name may hold dashes: "my-app-4242-7" still
  // gives 4242.
  const auto pid = detail::parse_u32(parts[parts.size() - 2]);
  if (!pid) return false;
  std::error_code error;
  if (!std::filesystem::is_directory("/proc", error)) return false;
  // A failed lookup does not count as proof that the process is gone, since a true result gets the
  // file deleted.
  return !std::filesystem::exists("/proc/" + std::to_string(*pid), error) && !error;
}

std::vector<Uso> read_in_use(const Fd& root, std::uint64_t now_us) {
  std::vector<Uso> usos;
  const auto folder = detail::open_private_child(root, "uso", Create::No);
  if (!folder) return usos;
  for_each_entry(*folder, [&](const char* name) {
    const auto text = detail::read_text(*folder, name);
    if (!text) return;
    const auto uso = parse_in_use(*text);
    // An age of exactly 600'000'000 microseconds is kept and one more is removed. The age limit
    // also catches a file whose process id now belongs to another process.
    if (!uso || elapsed(uso->inicio_us, now_us) > IN_USE_MAX_AGE_US || writer_is_gone(name)) {
      ::unlinkat(folder->get(), name, 0);
      return;
    }
    usos.push_back(*uso);
  });
  std::stable_sort(usos.begin(), usos.end(),
                   [](const Uso& a, const Uso& b) { return a.inicio_us > b.inicio_us; });
  return usos;
}

std::vector<Ultimo> read_last_calls(const Fd& root) {
  std::vector<Ultimo> ultimos;
  const auto folder = detail::open_private_child(root, "ultimo", Create::No);
  if (!folder) return ultimos;
  for_each_entry(*folder, [&](const char* name) {
    const auto text = detail::read_text(*folder, name);
    if (!text) return;
    if (auto last = parse_last_call(*text)) ultimos.push_back(std::move(*last));
  });
  std::stable_sort(ultimos.begin(), ultimos.end(),
                   [](const Ultimo& a, const Ultimo& b) { return a.ts_us > b.ts_us; });
  return ultimos;
}

}  // namespace

std::vector<std::string> Pulso::apps_activas() const {
  std::vector<std::string> apps;
  for (const auto& uso : usos) apps.push_back(uso.app);
  std::sort(apps.begin(), apps.end());
  // unique merges only neighbours, so the sort has to come first.
  apps.erase(std::unique(apps.begin(), apps.end()), apps.end());
  return apps;
}

const Ultimo* Pulso::fallo_fresco(std::uint64_t ahora_us) const {
  // With the newest close first, the first match is the newest failure. One 299'999'999
  // microseconds old still counts, one of 300'000'000 does not. The result points into ultimos and
  // is valid only while that vector is left unchanged.
  const auto it = std::find_if(ultimos.begin(), ultimos.end(), [&](const Ultimo& u) {
    return !u.ok && elapsed(u.ts_us, ahora_us) < FRESH_FAILURE_US;
  });
  return it == ultimos.end() ? nullptr : &*it;
}

Pulso leer_en(const std::filesystem::path& root, const env::Clock& clock) {
  const std::uint64_t now_us = detail::micros_since_epoch(clock);
  const auto root_fd = detail::open_private_folder(root, Create::No);
  if (!root_fd) return {};
  // Braces evaluate left to right, so in-use files are read first. As cerrar writes the outcome
  // before removing its file, a call closing between the two passes still shows up.
  return Pulso{read_in_use(*root_fd, now_us), read_last_calls(*root_fd)};
}

Pulso leer() {
  return leer_en(raiz());
}

}  // namespace ia_latido
