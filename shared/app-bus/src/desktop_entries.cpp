/*
 * Finds installed desktop applications and turns their files into registry entries. The search
 * folders are walked in order with one shared set of ids, so a file in an earlier folder hides
 * those with the same id in later ones. Each file's text passes through `read_values` for its keys
 * and `command_tokens` for its command before `parse_desktop_file` accepts or rejects it. Files
 * that cannot be used are skipped without a report.
 */
#include "app_bus/desktop_entries.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "desktop_file.hpp"
#include "env/env.hpp"
#include "text.hpp"
#include "unicode/unicode.hpp"

namespace app_bus {
namespace fs = std::filesystem;

namespace {


struct Category {
  std::string_view desktop;
  std::string_view registry;
};

// Row order is priority order, since `categoria_primaria` returns the first row that matches.
constexpr std::array<Category, 13> CATEGORIES = {{
    {"AudioVideo", "Multimedia"},
    {"Audio", "Multimedia"},
    {"Video", "Multimedia"},
    {"Development", "Desarrollo"},
    {"Education", "Educación"},
    {"Game", "Juegos"},
    {"Graphics", "Gráficos"},
    {"Network", "Internet"},
    {"Office", "Oficina"},
    {"Science", "Ciencia"},
    {"Settings", "Configuración"},
    {"System", "Sistema"},
    {"Utility", "Accesorios"},
}};

// The values of the keys read, each absent until its key is met.
struct DesktopValues {
  std::optional<std::string> name;
  std::optional<std::string> exec;
  std::optional<std::string> type;
  std::optional<std::string> icon;
  bool hidden = false;
  bool no_display = false;
  std::vector<std::string> mime_types;
  std::string categories;
};

void read_key(DesktopValues& values, std::string_view key, std::string_view value) {
  if (key == "Name") {
    // The first Name is kept, while for the other keys a later line replaces an earlier one. Keys
    // are compared whole, so a translated "Name[es]" is not taken for the name.
    if (!values.name) values.name = std::string(value);
  } else if (key == "Exec") {
    values.exec = std::string(value);
  } else if (key == "Type") {
    values.type = std::string(value);
  } else if (key == "Icon") {
    values.icon = std::string(value);
  } else if (key == "Hidden") {
    // Only the exact text "true" hides an entry; "True" or "1" does not.
    values.hidden = value == "true";
  } else if (key == "NoDisplay") {
    values.no_display = value == "true";
  } else if (key == "MimeType") {
    // Without this a repeated key would add to the list, where the other keys replace their value.
    values.mime_types.clear();
    for (auto piece : detail::split_non_empty(value, ';')) values.mime_types.emplace_back(piece);
  } else if (key == "Categories") {
    values.categories = std::string(value);
  }
}

DesktopValues read_values(std::string_view text) {
  DesktopValues values;
  bool in_group = false;
  for (auto raw : detail::split_non_empty(text, '\n')) {
    const std::string_view line = unicode::trim_white_space(raw);
    if (line.empty()) continue;
    if (line.starts_with('[')) {
      // Any other group, such as "[Desktop Action new]", switches reading off, so its own Name and
      // Exec cannot replace those of the application.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group || line.starts_with('#')) continue;
    // Splits at the first "=" only, so "Exec=env A=1 prog" keeps "env A=1 prog" as its value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    read_key(values, unicode::trim_white_space(line.substr(0, equals)),
             unicode::trim_white_space(line.substr(equals + 1)));
  }
  return values;
}

// The command line's tokens without field codes ("%U", "%f", ...). "%%" stays
// as written: the launch reads it as a literal "%", in the same pass that puts
// the target in, so "100%%f" never turns into a code.
std::vector<std::string> command_tokens(std::string_view command_line) {
  std::vector<std::string> tokens;
  for (auto token : detail::split_white_space(command_line)) {
    // Drops only tokens that are nothing but a code: "dravo --new %U" gives {"dravo", "--new"},
    // and `expand_target` later adds the target at the end. A code inside a longer token, as in
    // "--file=%f", stays and is filled in at launch.
    if (token.size() == 2 && token[0] == '%' && token != "%%") continue;
    tokens.emplace_back(token);
  }
  return tokens;
}

using FolderId = std::pair<dev_t, ino_t>;

void walk(const fs::path& base, const fs::path& dir, SeenIds& seen, std::vector<AppEntry>& out,
          std::set<FolderId>& entered) {
  struct stat info {};
  // `stat` follows links, and device plus inode name the real folder, so a link back to a parent
  // is recognised and the recursion ends.
  if (::stat(dir.c_str(), &info) != 0 || !entered.emplace(info.st_dev, info.st_ino).second) return;
  std::error_code ec;
  fs::directory_iterator listing(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    const fs::path path = listing->path();
    std::error_code status_ec;
    if (fs::is_directory(path, status_ec)) {
      walk(base, path, seen, out, entered);
      continue;
    }
    if (detail::extension(path.filename().native()) != "desktop") continue;
    // The id comes from the path below the search folder: "tools/edit.desktop" becomes
    // "tools-edit.desktop". It is made valid UTF-8 because file names may hold any bytes.
    std::string id = unicode::to_valid_utf8(path.lexically_relative(base).native());
    std::replace(id.begin(), id.end(), '/', '-');
    // Claimed before reading: a rejected file still hides later ones of its id.
    if (!seen.insert(id).second) continue;
    auto text = detail::read_text_file(path);
    if (!text) continue;
    // The id may be moved away here because `seen` already holds its own copy.
    if (auto entry = detail::parse_desktop_file(*text, std::move(id))) out.push_back(std::move(*entry));
  }
}

}  // namespace

namespace detail {

std::optional<AppEntry> parse_desktop_file(std::string_view text, std::string id) {
  DesktopValues values = read_values(text);
  if (values.no_display || values.hidden) return std::nullopt;
  // An absent Type also compares unequal to "Application", so a file without one is rejected too.
  if (values.type != "Application" || !values.name || !values.exec) return std::nullopt;
  std::vector<std::string> tokens = command_tokens(*values.exec);
  // The command can be empty even with an Exec key, when it held only field codes.
  // `tokens.front()` and `begin() + 1` below rely on this check.
  if (tokens.empty() || values.name->empty()) return std::nullopt;

  AppEntry entry;
  entry.id = std::move(id);
  entry.label = std::move(*values.name);
  entry.icon = std::move(values.icon);
  entry.category = categoria_primaria(values.categories);
  entry.handles = std::move(values.mime_types);
  Launch::Exec exec{std::move(tokens.front()), {}};
  exec.args.assign(std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
  entry.launch = std::move(exec);
  return entry;
}

std::vector<fs::path> desktop_search_folders() {
  std::vector<fs::path> folders;
  if (auto data_home = absolute_variable("XDG_DATA_HOME")) {
    folders.push_back(*data_home / "applications");
  } else if (auto home = env::get("HOME")) {
    folders.push_back(fs::path(*home) / ".local/share" / "applications");
  }
  std::string dirs = env::get("XDG_DATA_DIRS").value_or("");
  // Unset and empty are treated alike, as both leave `dirs` empty.
  if (dirs.empty()) dirs = detail::DEFAULT_DATA_DIRS;
  // These folders follow the user's own one, so a user's file wins over a system file with the
  // same id.
  for (auto segment : split_non_empty(dirs, ':')) folders.push_back(fs::path(segment) / "applications");
  return folders;
}

}  // namespace detail

std::string categoria_primaria(std::string_view categories) {
  const auto pieces = detail::split_non_empty(categories, ';');
  // The table is the outer loop, so its order decides and not the file's: "Utility;Game;" gives
  // "Juegos", because the Game row comes before Utility.
  for (const auto& row : CATEGORIES) {
    for (auto piece : pieces) {
      if (unicode::ascii_iequals(piece, row.desktop)) return std::string(row.registry);
    }
  }
  return "Otro";
}

void collect_desktop_dir(const fs::path& base, const fs::path& dir, SeenIds& seen,
                         std::vector<AppEntry>& out) {
  // The set of entered folders is new for each call, while `seen` belongs to the caller. A search
  // folder listed twice is therefore walked again, but its ids are already claimed and nothing is
  // added twice.
  std::set<FolderId> entered;
  walk(base, dir, seen, out, entered);
}

std::vector<AppEntry> discover_desktop_entries() {
  SeenIds seen;
  std::vector<AppEntry> out;
  for (const auto& folder : detail::desktop_search_folders()) collect_desktop_dir(folder, folder, seen, out);
  return out;
}

}  // namespace app_bus
