/*
 * Holds the built-in application table, turns its rows into entries, and fills a new apps folder
 * with files for some of them. `seed_default_apps` builds the entries through `default_entries`,
 * picks those named in the seed list and writes one TOML file for each. It does so only while the
 * folder holds no app file.
 */
#include <algorithm>
#include <array>

#include "app_bus/app_file.hpp"
#include "text.hpp"

namespace app_bus {
namespace {

// A table row made of views into string literals, so the table is built at compile time and its
// views never dangle. A row has room for four patterns; a fifth needs a larger array.
struct Row {
  std::string_view id;
  std::string_view label;
  std::string_view icon;
  std::string_view program;
  std::string_view category;
  std::array<std::string_view, 4> handles;  // empty ones unused
};

// The family's own grouping: "Escritura", "Cálculo", "Red" and "Sistema".
constexpr std::string_view FALLBACK_CATEGORY = "Sistema";
// Used by `seed_text` for an entry without an icon. Rows converted by `default_entries` always
// carry an icon and a category, so both fallbacks matter only for entries built in another way.
constexpr std::string_view FALLBACK_ICON = "\u25CB";

// Ids are lower-case ASCII letters and hyphens (they name the seeded files);
// no value holds a quote, a backslash or a control character.
constexpr std::array<Row, 34> TABLE = {{
    {"vormo", "Vormo", "\u270E", "vormo", "Escritura", {"application/x-vormo"}},
    {"dravo", "Dravo", "\u2761", "dravo", "Escritura", {"application/x-dravo", "text/markdown"}},
    {"tolmena", "Tolmena", "\u2710", "tolmena", "Escritura", {"application/x-tolmena", "image/svg+xml"}},
    {"lindra", "Lindra", "\u00B6", "lindra", "Escritura", {"text/plain", "text/x-log"}},
    {"parvo", "Parvo", "\u25A4", "parvo", "Escritura", {"application/x-parvo"}},
    {"kesta", "Kesta", "\u2399", "kesta", "Escritura", {"application/pdf", "application/epub+zip"}},
    {"mirta", "Mirta", "\u25D0", "mirta", "Escritura", {"image/"}},
    {"sorna", "Sorna", "\u266A", "sorna", "Escritura", {"audio/", "application/ogg"}},
    {"talve", "Talve", "\u25B6", "talve", "Escritura", {"video/"}},
    {"zelto", "Zelto", "\u2211", "zelto", "C\u00E1lculo", {"application/x-zelto", "text/x-zelto"}},
    {"belso", "Belso", "\u25A6", "belso", "C\u00E1lculo", {"text/csv", "text/tab-separated-values"}},
    {"grafo", "Grafo", "\u2206", "grafo", "C\u00E1lculo", {"application/x-grafo"}},
    {"unira", "Unira", "\u2248", "unira", "C\u00E1lculo", {}},
    {"cifra", "Cifra", "\u00A4", "cifra", "C\u00E1lculo", {"application/x-cifra"}},
    {"regla", "Regla", "\u2316", "regla", "C\u00E1lculo", {}},
    {"navia",
     "Navia",
     "\u2609",
     "navia",
     "Red",
     {"x-scheme-handler/https", "x-scheme-handler/http", "text/html"}},
    {"calmo", "Calmo", "\u2709", "calmo", "Red", {"x-scheme-handler/mailto", "message/rfc822"}},
    {"fluma", "Fluma", "\u2635", "fluma", "Red", {"application/rss+xml", "application/atom+xml"}},
    {"varpa", "Varpa", "\u2637", "varpa", "Red", {"x-scheme-handler/xmpp"}},
    {"tobri", "Tobri", "\u21C4", "tobri", "Red", {"application/x-tobri"}},
    {"senda", "Senda", "\u21E2", "senda", "Red", {"x-scheme-handler/magnet", "application/x-bittorrent"}},
    {"drumon-visor", "Drumon visor", "\u2630", "drumon-visor", "Red", {"application/x-drumon"}},
    {"hoska", "Hoska", "\u224B", "hoska", "Sistema", {}},
    {"fesky", "Fesky", "\u26BF", "fesky", "Sistema", {"application/x-fesky-key"}},
    {"zunt", "Zunt", "\u2699", "zunt", "Sistema", {"application/json"}},
    {"pelandor", "Pelandor", "\u2318", "pelandor", "Sistema", {}},
    {"quorbel-muestra", "Quorbel muestra", "\u25E7", "quorbel-muestra", "Sistema", {}},
    {"arca", "Arca", "\u2302", "arca", "Sistema", {"inode/directory"}},
    {"termo", "Termo", "\u2328", "termo", "Sistema", {"application/x-shellscript"}},
    {"pliego",
     "Pliego",
     "\u29C9",
     "pliego",
     "Sistema",
     {"application/zip", "application/x-tar", "application/gzip"}},
    {"vigia", "Vig\u00EDa", "\u2300", "vigia", "Sistema", {}},
    {"marea", "Marea", "\u224C", "marea", "Sistema", {"application/x-marea"}},
    {"ritmo", "Ritmo", "\u231A", "ritmo", "Sistema", {"text/calendar"}},
    {"lumen", "Lumen", "\u2600", "lumen", "Sistema", {}},
}};

// Each id must match a row of the table above, because an id without a row is skipped silently
// when seeding. The array size has to change along with the list.
constexpr std::array<std::string_view, 10> SEEDED = {"vormo", "dravo", "tolmena", "zelto", "belso",
                                                     "navia", "calmo", "arca",    "termo", "pelandor"};

// Puts values between quotes without escaping, which holds only because table values contain no
// quote, backslash or control character; text from elsewhere must go through `AppFile::to_toml`.
// The header line comes after the four top-level keys so that only "exec" falls into the launch
// table.
std::string seed_text(const AppEntry& entry, const Launch::Exec& exec) {
  auto line = [](std::string_view key, std::string_view value) {
    return std::string(key) + " = \"" + std::string(value) + "\"\n";
  };
  return line("id", entry.id) + line("label", entry.label) +
         line("icon", entry.icon.value_or(std::string(FALLBACK_ICON))) +
         line("category", entry.category.value_or(std::string(FALLBACK_CATEGORY))) + "\n[launch]\n" +
         line("exec", exec.program);
}

// Looks at names in the folder itself, not in subfolders, and does not parse anything: a single
// "x.toml" counts even if its content is invalid. A folder that does not exist or cannot be listed
// counts as holding none.
bool holds_app_file(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator listing(dir, ec);
  if (ec) return false;
  for (const std::filesystem::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) return false;
    if (detail::extension(listing->path().filename().native()) == "toml") return true;
  }
  return false;
}

}  // namespace

std::vector<AppEntry> default_entries() {
  std::vector<AppEntry> entries;
  entries.reserve(TABLE.size());
  for (const Row& row : TABLE) {
    // The empty argument list means that opening a target passes it as the program's only
    // argument.
    AppEntry entry{std::string(row.id),
                   std::string(row.label),
                   std::string(row.icon),
                   std::string(row.category),
                   {},
                   Launch::Exec{std::string(row.program), {}}};
    for (auto pattern : row.handles) {
      // Unused slots must not reach the entry: an empty pattern would equal an empty type in
      // `AppEntry::handles_mime`.
      if (!pattern.empty()) entry.handles.emplace_back(pattern);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::expected<std::size_t, std::error_code> seed_default_apps() {
  const auto dir = apps_dir();
  // Having no place for app files is not a failure; the caller sees zero files written.
  if (!dir) return 0;
  // One app file is enough to leave the folder alone, so a seeded file that the user deletes does
  // not come back while another remains.
  if (holds_app_file(*dir)) return 0;
  std::error_code ec;
  // An existing folder is no error here, so an empty one is filled just like a new one.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec);

  const std::vector<AppEntry> entries = default_entries();
  std::size_t written = 0;
  for (std::string_view id : SEEDED) {
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const AppEntry& e) { return e.id == id; });
    if (entry == entries.end()) continue;
    // The file text needs a program name, which only an Exec launch has; all table rows are of
    // that kind.
    const auto* exec = std::get_if<Launch::Exec>(&entry->launch.kind);
    if (exec == nullptr) continue;
    const std::string text = seed_text(*entry, *exec);
    // The file is named after the id, which is why ids keep to lower-case letters and hyphens:
    // "arca" becomes arca.toml. The first failed write ends the run with its error, and files
    // written before it stay.
    if (auto wrote = detail::write_file(*dir / (std::string(id) + ".toml"), text); !wrote) {
      return std::unexpected(wrote.error());
    }
    ++written;
  }
  return written;
}

}  // namespace app_bus
