#pragma once
// The chat client that answers by running the external chat command-line tool
// (Claude Code's program, "claude" by default) once per call: the request
// becomes a prompt and arguments, the tool's JSON output becomes the answer.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dravo_llm_core/alcance.hpp"
#include "dravo_llm_core/chat_client.hpp"

namespace dravo_llm_claude_cli {

// Start a session of the tool under `id`.
struct Nueva {
  std::string id;
  friend bool operator==(const Nueva&, const Nueva&) = default;
};
// Resume the tool's session `id`.
struct Reanudar {
  std::string id;
  friend bool operator==(const Reanudar&, const Reanudar&) = default;
};
using Sesion = std::variant<Nueva, Reanudar>;

// The child command of one call. The prompt goes to the tool's standard input,
// never on its command line, which every local user can read. The images it
// points the tool at live in a private folder of the call, removed when the
// last copy of the command goes.
struct Comando {
  std::string program;
  std::vector<std::string> args;  // after the program's own name
  std::string input;              // the prompt: written to standard input, which is then closed
  std::filesystem::path cwd;
  std::vector<std::filesystem::path> images;  // in the order the prompt lists them
  std::shared_ptr<const void> image_folder;   // removes the folder when dropped
};

class ClaudeCliClient final : public dravo_llm_core::ChatClient {
 public:
  // No session; the program from CLAUDE_CLI_BIN (also when empty), else
  // "claude"; model id "claude-cli"; no model; scope Chat.
  ClaudeCliClient();

  // A blank model leaves the client as it is; otherwise the model, and the
  // model id "claude-cli:<model>" (both untrimmed).
  [[nodiscard]] ClaudeCliClient with_model(const std::string& model) const;
  [[nodiscard]] ClaudeCliClient with_bin(std::string bin) const;
  [[nodiscard]] ClaudeCliClient with_sesion(Sesion sesion) const;
  // How long one run of the tool may take before its process group is killed.
  [[nodiscard]] ClaudeCliClient with_timeout(std::chrono::milliseconds limit) const;
  [[nodiscard]] ClaudeCliClient clone_sin_sesion() const;

  // The command for `request`: "-p", then `extra_args` and the rest; the prompt
  // as its input. Writes the request's images into a fresh private folder;
  // fails with Backend when an argument, or all of them with the environment,
  // would be too long to run.
  std::expected<Comando, dravo_llm_core::ChatError> armar_cmd(
      const dravo_llm_core::ChatRequest& request, const std::vector<std::string>& extra_args) const;

  std::string_view model_id() const override { return model_id_; }
  // One run with "--output-format json"; a failed run with a session is
  // retried once without it.
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;
  // One run with "stream-json" output; text fragments go to `on_chunk` as they
  // come. Should `on_chunk` throw, the tool is killed before the exception
  // leaves.
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> stream(
      const dravo_llm_core::ChatRequest& request, const OnChunk& on_chunk) const override;

  const std::optional<Sesion>& sesion() const { return sesion_; }
  const std::string& bin() const { return bin_; }
  const std::optional<std::string>& model() const { return model_; }

 private:
  std::optional<Sesion> sesion_;
  std::string bin_;
  std::string model_id_ = "claude-cli";
  std::optional<std::string> model_;
  std::optional<std::filesystem::path> cwd_;
  dravo_llm_core::Alcance alcance_ = dravo_llm_core::Alcance::Chat;
  std::chrono::milliseconds limit_ = std::chrono::minutes(5);
};

}  // namespace dravo_llm_claude_cli
