#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app_bus/desktop_entries.hpp"
#include "app_bus/error.hpp"
#include "app_bus/launch.hpp"
#include "child.hpp"
#include "env/env.hpp"
#include "text.hpp"
#include "unicode/unicode.hpp"

namespace app_bus {

namespace {

// xdg-mime is a short query; one that hangs must not hang its caller.
constexpr std::chrono::milliseconds QUERY_LIMIT{5000};

}  // namespace

std::vector<CommandLine> resolve_open_command(std::string_view url, std::optional<std::string_view> browser) {
  std::vector<CommandLine> candidates;
  if (browser) {
    for (auto segment : detail::split_non_empty(*browser, ':')) {
      CommandLine candidate;
      bool placed = false;
      for (auto token : detail::split_white_space(unicode::trim_white_space(segment))) {
        if (token.find("%s") != std::string_view::npos) {
          placed = true;
          candidate.push_back(detail::replace_all(token, "%s", url));
        } else {
          candidate.emplace_back(token);
        }
      }
      if (candidate.empty()) continue;
      if (!placed) candidate.emplace_back(url);
      candidates.push_back(std::move(candidate));
    }
  }
  candidates.push_back({"xdg-open", std::string(url)});
  candidates.push_back({"gio", "open", std::string(url)});
  return candidates;
}

std::expected<Process, std::error_code> open_url(std::string_view url) {
  if (url.starts_with('-')) return std::unexpected(make_error_code(Error::UrlIsOption));
  auto browser = env::get("BROWSER");
  if (browser && browser->empty()) browser.reset();
  std::error_code latest = make_error_code(Error::NoUrlOpener);
  for (auto& candidate : resolve_open_command(url, browser)) {
    if (candidate.empty()) {
      std::fputs("candidato no vacío\n", stderr);
      std::abort();
    }
    Command command{candidate.front(), {candidate.begin() + 1, candidate.end()}, {}};
    auto process = command.spawn();
    if (process) return std::move(*process);
    latest = process.error();
  }
  return std::unexpected(latest);
}

bool es_navegador(const AppEntry& entry) {
  return entry.handles_mime("x-scheme-handler/https") || entry.handles_mime("x-scheme-handler/http") ||
         entry.handles_mime("text/html");
}

std::optional<std::string> default_browser() {
  const Command query{"xdg-mime", {"query", "default", "x-scheme-handler/https"}, {}};
  auto out = detail::run_captured(query, QUERY_LIMIT);
  if (!out) return std::nullopt;
  std::string answer(unicode::trim_white_space(unicode::to_valid_utf8(*out)));
  if (answer.empty()) return std::nullopt;
  return answer;
}

std::vector<AppEntry> installed_browsers() {
  std::vector<AppEntry> entries = discover_desktop_entries();
  std::erase_if(entries, [](const AppEntry& entry) { return !es_navegador(entry); });
  return entries;
}

}  // namespace app_bus
