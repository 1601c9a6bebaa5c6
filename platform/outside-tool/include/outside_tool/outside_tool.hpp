#pragma once
// Test support: running the outside tools that check our output (b3sum,
// argon2, sha256sum, ...) as child processes, and a scratch folder for their files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace outside_tool {

struct ToolRun {
  int exit_code = -1;  // -1 when the tool could not be started
  std::string out;     // standard output
  std::string error;   // why it could not be started, naming the package of a missing tool
};

// Runs argv[0] (looked up on PATH) with `input` on its standard input.
ToolRun run_tool(const std::vector<std::string>& argv, std::span<const std::uint8_t> input = {});

// The Debian package that brings `tool` (by its file name), or empty when unknown.
std::string_view package_of(std::string_view tool);

// Why `tool` cannot be run here, naming its package; none when it is on PATH.
std::optional<std::string> missing(std::string_view tool);

// A fresh folder, removed with everything in it when dropped.
class ScratchDir {
 public:
  // A new folder inside `parent` (tests pass their binary folder).
  explicit ScratchDir(const std::filesystem::path& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const;

 private:
  std::filesystem::path path_;
};

// `json` as jq renders it compactly with sorted keys (`jq -cS .`), without the
// final line break; the tool's failure text when jq cannot run or rejects it.
std::string jq_sorted(std::string_view json);

// The BLAKE3 digest b3sum prints for `input` (64 hex digits); the tool's failure
// text when it cannot run, which no digest equals.
std::string b3sum(std::span<const std::uint8_t> input);

// The whitespace-separated words of a tool's output.
std::vector<std::string> words(std::string_view text);

}  // namespace outside_tool
