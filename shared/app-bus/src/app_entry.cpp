/*
 * Turns an entry's launch description into a started child process. `AppRegistry::open_with` takes
 * the first handler of a type and calls `open`, which hands a target to Exec entries only; `spawn`
 * starts an entry without a target and also covers Wasm entries through the module opener. Exec
 * arguments pass through `put_in`, and the command gets its XDG_DATA_DIRS check just before
 * `start`. Results keep three cases apart: an error for a failed start, an empty optional when
 * there was nothing to start, and a Process otherwise.
 */
#include "app_bus/app_entry.hpp"

#include "app_bus/launch.hpp"
#include "app_bus/registry.hpp"
#include "text.hpp"

namespace app_bus {
namespace {

constexpr const char* MODULE_OPENER = "quorbel-wasm-open";

Started start(Command command) {
  auto process = command.spawn();
  if (!process) return std::unexpected(process.error());
  return std::optional<Process>(std::move(*process));
}

Command module_opener(const AppEntry& entry, const Launch::Wasm& wasm) {
  Command command{MODULE_OPENER, {"--hash", wasm.hash}, {}};
  if (wasm.grant) command.args.insert(command.args.end(), {"--grant", *wasm.grant});
  if (!entry.label.empty()) command.args.insert(command.args.end(), {"--name", entry.label});
  return command;
}

// One pass over each argument: "%%" is a literal "%", "%f" and "%u" become
// `target` when there is one (else they stay), anything else stays as
// written. What is put in is never read again. True when a code took the target.
bool put_in(const std::vector<std::string>& args, std::optional<std::string_view> target,
            std::vector<std::string>& out) {
  bool used_code = false;
  for (const auto& arg : args) {
    std::string expanded;
    for (std::size_t i = 0; i < arg.size(); ++i) {
      // '\0' stands for "no next character", so a lone "%" at the end of an argument matches no
      // code and is copied.
      const char next = i + 1 < arg.size() ? arg[i + 1] : '\0';
      if (arg[i] == '%' && next == '%') {
        expanded += '%';
        // Skips the second "%" so it cannot begin a code: "100%%f" becomes "100%f", with the "f"
        // copied as plain text on the next turn.
        ++i;
      } else if (arg[i] == '%' && target && (next == 'f' || next == 'u')) {
        expanded += *target;
        used_code = true;
        ++i;
      } else {
        expanded += arg[i];
      }
    }
    out.push_back(std::move(expanded));
  }
  return used_code;
}

}  // namespace

bool AppEntry::handles_mime(std::string_view mime) const {
  for (const auto& pattern : handles) {
    if (pattern == mime) return true;
    // Only a pattern ending in "/" matches by prefix: "image/" takes "image/png", while
    // "text/plain" takes nothing but itself.
    if (!pattern.empty() && pattern.back() == '/' && mime.starts_with(pattern)) return true;
  }
  return false;
}

Started AppEntry::open(std::string_view target) const {
  const auto* exec = std::get_if<Launch::Exec>(&launch.kind);
  // An empty optional, not an error: the caller can tell "nothing to start" from a failed start.
  if (exec == nullptr) return std::optional<Process>();
  Command command{exec->program, expand_target(exec->args, target), {}};
  asegurar_xdg_data_dirs(command);
  return start(std::move(command));
}

Started AppEntry::spawn() const {
  if (const auto* exec = std::get_if<Launch::Exec>(&launch.kind)) {
    Command command{exec->program, {}, {}};
    // Runs even without a target, because "%%" must still shrink to "%"; "%f" and "%u" stay in the
    // arguments as written.
    put_in(exec->args, std::nullopt, command.args);
    asegurar_xdg_data_dirs(command);
    return start(std::move(command));
  }
  if (const auto* wasm = std::get_if<Launch::Wasm>(&launch.kind)) return start(module_opener(*this, *wasm));
  return std::optional<Process>();
}

std::vector<std::string> expand_target(const std::vector<std::string>& args, std::string_view target) {
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  // When no code took the target it goes last: {"--new"} with "/a b" gives {"--new", "/a b"}, one
  // argument despite the space. The extra slot reserved above is for this case.
  if (!put_in(args, target, out)) out.emplace_back(target);
  return out;
}

std::expected<Launched, std::string> ProcessLauncher::launch(const AppEntry& entry) {
  auto started = entry.spawn();
  if (!started) return std::unexpected(started.error().message());
  // Dropping the handle leaves the child running; it is reaped when it exits.
  return started->has_value() ? Launched::Process : Launched::Nothing;
}

OpenResult AppRegistry::open_with(std::string_view mime, std::string_view target) const& {
  const auto handlers = handlers_for(mime);
  if (handlers.empty()) return std::optional<Opened>();
  // The handler list is local, but its pointers lead into the registry, so this reference outlives
  // the list and may be returned in Opened.
  const AppEntry& chosen = *handlers.front();
  auto started = chosen.open(target);
  if (!started) return std::unexpected(started.error());
  return std::optional<Opened>(Opened{chosen, std::move(*started)});
}

}  // namespace app_bus
