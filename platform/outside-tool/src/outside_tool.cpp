#include "outside_tool/outside_tool.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "spawn.hpp"

namespace outside_tool {

ToolRun run_tool(const std::vector<std::string>& argv, std::span<const std::uint8_t> input) {
  ToolRun run;
  auto piped = detail::spawn_piped(argv);
  if (!piped) {
    run.error = piped.error() + " (run scripts/install-deps)";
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
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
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
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ScratchDir::ScratchDir(const std::filesystem::path& parent) {
  std::string tmpl = (parent / "scratch-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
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

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace outside_tool
