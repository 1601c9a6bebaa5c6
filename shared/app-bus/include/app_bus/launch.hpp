#pragma once
// Starting applications and opening addresses.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_bus/app_entry.hpp"
#include "app_bus/process.hpp"

namespace app_bus {

// `args` with every "%f" and "%u" replaced by `target` and every "%%" by a
// literal "%", in one pass; when no argument holds a code, `target` is
// appended. The target is put in unchanged and not read again ("%F" and "%U"
// are not codes here). AppEntry::spawn, without a target, reads "%%" the same
// way and leaves "%f" and "%u" as they are.
std::vector<std::string> expand_target(const std::vector<std::string>& args, std::string_view target);

// What a launcher did.
enum class Launched { Process, Nothing };

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `entry` without a target; the error's display text on failure.
  virtual std::expected<Launched, std::string> launch(const AppEntry& entry) = 0;
};

// Starts entries as child processes (AppEntry::spawn) and does not wait for them.
class ProcessLauncher final : public Launcher {
 public:
  std::expected<Launched, std::string> launch(const AppEntry& entry) override;
};

// One command line: the program, then its arguments; never empty.
using CommandLine = std::vector<std::string>;

// The commands that may open `url`, in the order to try them: one per
// ":"-separated segment of `browser` (its "%s" replaced by the URL, else the
// URL appended), then "xdg-open" and "gio open".
std::vector<CommandLine> resolve_open_command(std::string_view url, std::optional<std::string_view> browser);

// Opens `url` with the first of resolve_open_command(url, $BROWSER) that
// starts; the error of the last attempt when none does. Only absolute http and
// https addresses (with a host) and mailto addresses are opened, scheme in any
// case: others are Error::UrlNotAllowed, and one with control characters,
// blanks around it or bytes that are not UTF-8 is Error::UrlMalformed.
std::expected<Process, std::error_code> open_url(std::string_view url);

// True when the entry handles https or http links, or "text/html" (prefix patterns count).
bool es_navegador(const AppEntry& entry);

// The desktop's default handler of https links as xdg-mime tells it (a
// desktop-file id such as "firefox.desktop"); none when it cannot be asked or answers nothing.
std::optional<std::string> default_browser();

// The desktop entries that are web browsers, in discovery order.
std::vector<AppEntry> installed_browsers();

}  // namespace app_bus
