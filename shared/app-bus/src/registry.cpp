/*
 * Gathers the known apps from up to three sources into one list sorted by label, and answers
 * lookups by scanning it. The app files are read first; with_defaults lays them over the built-in
 * entries by id, and discover_merged takes them as they are. Both then add desktop entries whose
 * label is still free, so an app file or built-in entry wins over a desktop entry of the same
 * name. discover stops at the app files.
 */
#include "app_bus/registry.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "app_bus/app_file.hpp"
#include "app_bus/desktop_entries.hpp"
#include "text.hpp"
#include "unicode/unicode.hpp"

namespace app_bus {
namespace fs = std::filesystem;

namespace {

// Byte order of the UTF-8 labels; stable, so equal labels keep their order
// and the same folders always give the same opener.
void sort_by_label(std::vector<AppEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AppEntry& a, const AppEntry& b) { return a.label < b.label; });
}

// A path as a quoted, escaped text that stays on one line.
std::string debug_form(const fs::path& path) {
  std::string out = "\"";
  const std::string text = path.native();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_next(text, pos);
    // decode_next gives U+FFFD for undecodable bytes, but a name may also contain that character
    // itself; comparing the source bytes tells them apart. A lone byte FF is written as \xFF, a
    // real U+FFFD is copied.
    if (c == unicode::REPLACEMENT && text.compare(at, pos - at, "\xEF\xBF\xBD") != 0) {
      for (std::size_t i = at; i < pos; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
        out += hex;
      }
    } else if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char code[12];
      std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
      out += code;
    } else {
      out.append(text, at, pos - at);
    }
  }
  return out + "\"";
}

void complain(const std::string& line) {
  const std::string full = "app-bus: " + line + "\n";
  // Written in one call so that the parts of a line are not mixed with other output.
  std::fwrite(full.data(), 1, full.size(), stderr);
}

std::vector<AppEntry> app_file_entries() {
  std::vector<AppEntry> entries;
  const auto dir = apps_dir();
  // No apps folder, or one that cannot be opened, gives an empty list without a complaint; a
  // single bad file is reported and skipped, and the others still count.
  if (!dir) return entries;
  std::error_code ec;
  fs::directory_iterator listing(*dir, ec);
  if (ec) return entries;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    const fs::path path = listing->path();
    // The extension is compared exactly, so "a.TOML" is passed over.
    if (detail::extension(path.filename().native()) != "toml") continue;
    auto text = detail::read_text_file(path);
    if (!text) {
      complain("no se pudo leer " + debug_form(path) + ": " + text.error().message());
      continue;
    }
    auto entry = parse_entry(*text);
    if (!entry) {
      complain(debug_form(path) + " no declara una app válida");
      continue;
    }
    entries.push_back(std::move(*entry));
  }
  // Folder listings come in no fixed order, so the sort also settles the order in which
  // with_defaults applies the files.
  sort_by_label(entries);
  return entries;
}

// Appends the desktop entries whose lowercased label no entry has yet, then sorts.
AppRegistry merged_with_desktop(std::vector<AppEntry> entries) {
  std::unordered_set<std::string> labels;
  labels.reserve(entries.size());
  // Adds only the labels as keys; entries already in the list stay even when two of them share a
  // label.
  for (const auto& entry : entries) labels.insert(unicode::to_lower(entry.label));
  for (auto& entry : discover_desktop_entries()) {
    // insert reports false for a label already present. The new label is recorded as well, so of
    // two desktop entries called "Visor" and "visor" the first one found is kept.
    if (labels.insert(unicode::to_lower(entry.label)).second) entries.push_back(std::move(entry));
  }
  return AppRegistry(std::move(entries));
}

// The file decides launch and label. Icon and category change only if the file gives them, and its
// patterns are added to the built-in ones, so a file cannot take a pattern away. The id is the
// same on both sides.
void overlay(AppEntry& built_in, AppEntry&& file) {
  built_in.launch = std::move(file.launch);
  built_in.label = std::move(file.label);
  if (file.icon) built_in.icon = std::move(file.icon);
  if (file.category) built_in.category = std::move(file.category);
  for (auto& pattern : file.handles) {
    if (std::find(built_in.handles.begin(), built_in.handles.end(), pattern) == built_in.handles.end()) {
      built_in.handles.push_back(std::move(pattern));
    }
  }
}

}  // namespace

AppRegistry::AppRegistry(std::vector<AppEntry> entries) : entries_(std::move(entries)) {
  sort_by_label(entries_);
}

AppRegistry AppRegistry::discover() {
  AppRegistry registry;
  registry.entries_ = app_file_entries();
  return registry;
}

AppRegistry AppRegistry::discover_merged() {
  return merged_with_desktop(app_file_entries());
}

AppRegistry AppRegistry::with_defaults() {
  std::map<std::string, AppEntry> by_id;
  for (auto& entry : default_entries()) {
    // The id is copied beforehand because the entry holding it is moved in the same call.
    std::string id = entry.id;
    by_id.emplace(std::move(id), std::move(entry));
  }
  for (auto& entry : app_file_entries()) {
    if (auto found = by_id.find(entry.id); found != by_id.end()) {
      // Also reached when two app files share an id: the later one by label is laid over the
      // earlier.
      overlay(found->second, std::move(entry));
    } else {
      std::string id = entry.id;
      by_id.emplace(std::move(id), std::move(entry));
    }
  }
  std::vector<AppEntry> entries;
  entries.reserve(by_id.size());
  for (auto& [id, entry] : by_id) entries.push_back(std::move(entry));
  return merged_with_desktop(std::move(entries));
}

// The pointer refers into entries_, so it is valid only while the registry lives and is not
// changed. Null means that no entry has the id; if several share it, the first by label is
// returned.
const AppEntry* AppRegistry::get(std::string_view id) const& {
  for (const auto& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::vector<const AppEntry*> AppRegistry::in_category(std::string_view category) const& {
  std::vector<const AppEntry*> out;
  for (const auto& entry : entries_) {
    // An entry without a category is in none, not even the one with an empty name.
    if (entry.category && *entry.category == category) out.push_back(&entry);
  }
  return out;
}

std::vector<const AppEntry*> AppRegistry::handlers_for(std::string_view mime) const& {
  std::vector<const AppEntry*> out;
  for (const auto& entry : entries_) {
    if (entry.handles_mime(mime)) out.push_back(&entry);
  }
  return out;
}

}  // namespace app_bus
