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

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Whether `url` begins with `scheme` (any case) and the colon after it.
bool has_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         unicode::ascii_iequals(url.substr(0, scheme.size()), scheme);
}

// Only web and mail addresses reach an opener: it would open any other
// scheme (file:, javascript:, a program's own) as the address's author chose,
// and a line break or a blank could make it see another address or an option.
std::optional<Error> refusal(std::string_view url) {
  if (!env::is_valid_utf8(url)) return Error::UrlMalformed;
  if (unicode::trim_white_space(url).size() != url.size()) return Error::UrlMalformed;
  for (std::size_t at = 0; at < url.size();) {
    if (is_control(unicode::decode_next(url, at))) return Error::UrlMalformed;
  }
  for (std::string_view web : {"http", "https"}) {
    if (!has_scheme(url, web)) continue;
    const std::string_view rest = url.substr(web.size() + 1);
    // An authority with a host: "//" and something that does not end it at once.
    if (!rest.starts_with("//") || rest.size() == 2 ||
        std::string_view("/?#").find(rest[2]) != std::string_view::npos)
      return Error::UrlNotAllowed;
    return std::nullopt;
  }
  if (has_scheme(url, "mailto") && url.size() > std::string_view("mailto:").size()) return std::nullopt;
  return Error::UrlNotAllowed;
}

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
  if (const auto refused = refusal(url)) return std::unexpected(make_error_code(*refused));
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
