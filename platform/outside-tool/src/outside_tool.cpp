/*
 * Runs a tool to its end and collects its output, explains a tool that cannot be started, and
 * keeps scratch files. run_tool goes through strict stages: write the whole input, close it, read
 * until end of file, then reap the process. When the start fails it asks missing(), which searches
 * PATH and words the answer with the package table. jq_sorted and b3sum build on run_tool and
 * return either the result or a failure text in the same string.
 */
#include "outside_tool/outside_tool.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "env/env.hpp"
#include "spawn.hpp"

namespace outside_tool {

namespace {

// Every outside program the tests, benchmarks and scripts call, with the package
// scripts/install-deps installs it from.
constexpr std::pair<std::string_view, std::string_view> PACKAGES[] = {
    {"argon2", "argon2"},
    {"b3sum", "b3sum"},
    {"dbus-run-session", "dbus-daemon"},
    {"dnsmasq", "dnsmasq-base"},
    {"glslc", "glslc"},
    {"hb-shape", "libharfbuzz-bin"},
    {"import", "imagemagick"},
    {"jq", "jq"},
    {"node", "nodejs"},
    {"python3", "python3"},
    {"rsvg-convert", "librsvg2-bin"},
    {"setxkbmap", "x11-xkb-utils"},
    {"sha256sum", "coreutils"},
    {"strace", "strace"},
    {"ssconvert", "gnumeric"},
    {"timeout", "coreutils"},
    {"units", "units"},
    {"xauth", "xauth"},
    {"xclip", "xclip"},
    {"xdotool", "xdotool"},
    {"xrefresh", "x11-xserver-utils"},
    {"Xvfb", "xvfb"},
    {"xvfb-run", "xvfb"},
};

std::string not_found(std::string_view tool) {
  const std::string_view package = package_of(tool);
  if (package.empty()) return std::string(tool) + ": not found (run scripts/install-deps)";
  return std::string(tool) + ": not found; it comes with the Debian package " + std::string(package) +
         " (run scripts/install-deps)";
}

// The error_code overload turns an unreadable or absent path into false instead of an exception.
// Folders usually carry the execute bit too, hence the test for a regular file.
bool executable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::string_view package_of(std::string_view tool) {
  // "/nonexistent/hb-shape" has its last slash at 12, so the name starts at 13. Without a slash
  // find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  const std::string_view name = tool.substr(tool.find_last_of('/') + 1);
  for (const auto& [t, package] : PACKAGES) {
    if (t == name) return package;
  }
  return {};
}

std::optional<std::string> missing(std::string_view tool) {
  // A name with a slash is used as a path and PATH is not searched, as posix_spawnp does.
  if (tool.find('/') != std::string_view::npos) {
    if (executable(std::filesystem::path(tool))) return std::nullopt;
    return not_found(tool);
  }
  const std::string path = env::get(env::process(), "PATH").value_or("");
  // The bound is <= so that an empty entry after a trailing colon is still visited: for "/bin:"
  // the entries start at 0 and 5, and at = 6 ends the loop.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    // An empty entry is the current folder.
    const std::string dir = end == at ? "." : path.substr(at, end - at);
    if (executable(std::filesystem::path(dir) / tool)) return std::nullopt;
    at = end + 1;
  }
  return not_found(tool);
}

ToolRun run_tool(const std::vector<std::string>& argv, std::span<const std::uint8_t> input) {
  ToolRun run;
  auto piped = detail::spawn_piped(argv);
  if (!piped) {
    // If the tool does exist, missing() has no answer and the reason from the failed start is
    // used. exit_code keeps its -1 either way.
    run.error = missing(argv[0]).value_or(piped.error() + " (run scripts/install-deps)");
    return run;
  }
  const pid_t pid = piped->pid;
  const int to_tool = piped->input;
  const int from_tool = piped->output;
  // Inputs here are small (keys, passwords), well under the pipe's buffer.
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = write(to_tool, input.data() + sent, input.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    // A tool that exits without reading its input makes write fail with EPIPE, because spawn_piped
    // ignores SIGPIPE. Its output and exit code are still collected below.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Closing comes before reading: a tool that reads its input to the end would otherwise wait for
  // more while we wait for its output.
  close(to_tool);
  char buf[4096];
  for (;;) {
    const ssize_t n = read(from_tool, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  close(from_tool);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool ended by a signal gets the shell's number for it: SIGKILL, 9, becomes 137. That keeps
  // it apart from -1, which means never started.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ScratchDir::ScratchDir(const std::filesystem::path& parent) {
  std::string tmpl = (parent / "scratch-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs this writable copy, which afterwards holds the
  // real folder name.
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so a failed removal is passed over through ec.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& name, std::span<const std::uint8_t> bytes) const {
  const auto p = path_ / name;
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string jq_sorted(std::string_view json) {
  const auto run =
      run_tool({"jq", "-cS", "."}, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
  if (run.exit_code != 0) {
    return "jq failed (" + std::to_string(run.exit_code) + "): " + run.error + " (Debian package jq)";
  }
  std::string out = run.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string b3sum(std::span<const std::uint8_t> input) {
  const auto run = run_tool({"b3sum", "--no-names"}, input);
  const auto w = words(run.out);
  // The empty check also guards front(), which needs at least one word.
  if (run.exit_code != 0 || w.empty()) {
    return "b3sum failed (" + std::to_string(run.exit_code) + "): " + run.error + " (Debian package b3sum)";
  }
  return w.front();
}

std::vector<std::string> words(std::string_view text) {
  // The braces matter: with parentheses this would declare a function named in.
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace outside_tool
