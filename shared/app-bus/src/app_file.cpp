/*
 * Converts applications between TOML text and registry entries, with AppFile as the step between.
 * Reading runs from `parse` to `to_entry`, writing from `of` to `to_toml`. An AppFile mirrors the
 * keys of the file, so it can name several ways to launch at once; `to_entry` settles on one. Bad
 * input gives an empty optional on the way in, while text that is not UTF-8 gives an error on the
 * way out.
 */
#include "app_bus/app_file.hpp"

#include <toml++/toml.h>

#include <sstream>

#include "app_bus/error.hpp"
#include "env/env.hpp"
#include "text.hpp"

namespace app_bus {
namespace {

// A listed key read into its place: absent leaves the default, another TOML
// type than the listed one makes the whole file invalid.
class Reader {
 public:
  // Keeps a reference, so the table must outlive the reader.
  explicit Reader(const toml::table& table) : table_(table) {}
  bool ok() const { return ok_; }

  void text(std::string_view key, std::optional<std::string>& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return;
    if (auto value = node->as_string()) {
      out = value->get();
    } else {
      ok_ = false;
    }
  }
  bool required_text(std::string_view key, std::string& out) {
    std::optional<std::string> value;
    text(key, value);
    // Assigns on purpose: a missing required key marks the reader as failed just as a wrong type
    // does, and the same false is returned.
    if (!value) return ok_ = false;
    out = std::move(*value);
    return true;
  }
  void texts(std::string_view key, std::vector<std::string>& out) {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return;
    const toml::array* array = node->as_array();
    if (array == nullptr) {
      ok_ = false;
      return;
    }
    for (const toml::node& item : *array) {
      if (auto value = item.as_string()) {
        // Items ahead of a wrongly typed one have already been added when the read fails, so `out`
        // may be used only after `ok()` has been checked.
        out.push_back(value->get());
      } else {
        ok_ = false;
        return;
      }
    }
  }

 private:
  const toml::table& table_;
  bool ok_ = true;
};

std::optional<LaunchFile> read_launch(const toml::node* node) {
  // The launch table is mandatory: without it, or with "launch" set to a plain value, `parse`
  // rejects the whole file.
  if (node == nullptr || !node->is_table()) return std::nullopt;
  LaunchFile launch;
  Reader reader(*node->as_table());
  reader.text("exec", launch.exec);
  reader.texts("args", launch.args);
  reader.text("action", launch.action);
  reader.text("wasm", launch.wasm);
  reader.text("grant", launch.grant);
  if (!reader.ok()) return std::nullopt;
  return launch;
}

// The value as a one-line TOML basic string; the formatter escapes quotes,
// backslashes and control characters.
std::string quoted(const std::string& text) {
  std::ostringstream out;
  // Passing this flag alone leaves the formatter's literal and multi-line string forms off, which
  // keeps each value double-quoted and on one line; non-ASCII letters are written as they are.
  out << toml::toml_formatter{toml::value<std::string>(text), toml::format_flags::allow_unicode_strings};
  return out.str();
}

std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(texts[i]);
  }
  return out + "]";
}

// Checks each text that `to_toml` writes, since a TOML document must be UTF-8. A new text field in
// AppFile or LaunchFile has to be added here too.
bool all_utf8(const AppFile& file) {
  auto valid = [](const std::optional<std::string>& text) { return !text || env::is_valid_utf8(*text); };
  auto all_valid = [](const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      if (!env::is_valid_utf8(text)) return false;
    }
    return true;
  };
  const LaunchFile& l = file.launch;
  return env::is_valid_utf8(file.id) && env::is_valid_utf8(file.label) && valid(file.icon) &&
         valid(file.category) && all_valid(file.handles) && valid(l.exec) && all_valid(l.args) &&
         valid(l.action) && valid(l.wasm) && valid(l.grant);
}

}  // namespace

std::optional<AppFile> AppFile::parse(std::string_view text) {
  toml::table document;
  try {
    // The parser reports bad syntax by throwing; the exception is caught here so that callers see
    // only an empty optional.
    document = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  AppFile file;
  Reader reader(document);
  if (!reader.required_text("id", file.id) || !reader.required_text("label", file.label)) return std::nullopt;
  reader.text("icon", file.icon);
  reader.text("category", file.category);
  reader.texts("handles", file.handles);
  auto launch = read_launch(document.get("launch"));
  // The optional keys are read without checks in between, because the reader remembers a failure;
  // this one test covers icon, category and handles.
  if (!reader.ok() || !launch) return std::nullopt;
  file.launch = std::move(*launch);
  return file;
}

// Sets only the launch keys of the kind the entry holds, so `to_entry` picks the same kind again.
AppFile AppFile::of(const AppEntry& entry) {
  AppFile file{entry.id, entry.label, entry.icon, entry.category, entry.handles, {}};
  if (const auto* exec = std::get_if<Launch::Exec>(&entry.launch.kind)) {
    file.launch.exec = exec->program;
    file.launch.args = exec->args;
  } else if (const auto* action = std::get_if<Launch::Action>(&entry.launch.kind)) {
    file.launch.action = action->name;
  } else if (const auto* wasm = std::get_if<Launch::Wasm>(&entry.launch.kind)) {
    file.launch.wasm = wasm->hash;
    file.launch.grant = wasm->grant;
  }
  return file;
}

std::optional<AppEntry> AppFile::to_entry() const {
  Launch chosen;
  // The order decides when a file names several kinds: exec, then action, then wasm. With exec =
  // "dravo" and a wasm hash both present, the result is Exec{"dravo"} and the hash is dropped. A
  // file with only "grant" or "args" names no kind and gives no entry.
  if (launch.exec) {
    chosen = Launch::Exec{*launch.exec, launch.args};
  } else if (launch.action) {
    chosen = Launch::Action{*launch.action};
  } else if (launch.wasm) {
    chosen = Launch::Wasm{*launch.wasm, launch.grant};
  } else {
    return std::nullopt;
  }
  return AppEntry{id, label, icon, category, handles, std::move(chosen)};
}

std::expected<std::string, std::error_code> AppFile::to_toml() const {
  // Checked before any line is built, so a caller gets either the complete text or the error.
  if (!all_utf8(*this)) return std::unexpected(make_error_code(Error::NotUtf8));
  std::string out;
  auto line = [&](std::string_view key, const std::string& value) {
    out.append(key).append(" = ").append(value).append("\n");
  };
  auto optional_line = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) line(key, quoted(*value));
  };
  line("id", quoted(id));
  line("label", quoted(label));
  optional_line("icon", icon);
  optional_line("category", category);
  // Lists are written even when empty, as "handles = []", whereas an absent optional value leaves
  // out its whole line.
  line("handles", quoted_list(handles));
  // Everything after this header belongs to the launch table, so the top-level keys must all come
  // before it.
  out += "\n[launch]\n";
  optional_line("exec", launch.exec);
  line("args", quoted_list(launch.args));
  optional_line("action", launch.action);
  optional_line("wasm", launch.wasm);
  optional_line("grant", launch.grant);
  return out;
}

std::optional<AppEntry> parse_entry(std::string_view text) {
  auto file = AppFile::parse(text);
  if (!file) return std::nullopt;
  return file->to_entry();
}

std::expected<std::string, std::error_code> entry_to_toml(const AppEntry& entry) {
  return AppFile::of(entry).to_toml();
}

std::optional<std::filesystem::path> apps_dir() {
  // XDG_CONFIG_HOME comes first and HOME is asked only when that yields nothing: a HOME of /home/u
  // gives /home/u/.config/pelandor/apps. With neither there is no folder, which callers must
  // handle.
  std::optional<std::filesystem::path> config = detail::absolute_variable("XDG_CONFIG_HOME");
  if (!config) {
    auto home = detail::absolute_variable("HOME");
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  return *config / "pelandor" / "apps";
}

}  // namespace app_bus
