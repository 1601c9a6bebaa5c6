#pragma once
// Internal: reading what the tool prints, apart from running it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dravo_llm_core/chat.hpp"
#include "dravo_llm_core/chat_client.hpp"

namespace dravo_llm_claude_cli::detail {

// The answer of a run with "--output-format json", from its whole output.
std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> read_result(const std::string& out);

// What the events of a streamed run left behind.
struct StreamState {
  std::string accumulated;
  std::optional<std::string> error;
  std::optional<std::string> final_text;
  std::optional<dravo_llm_core::ChatUsage> usage;
};

// One line of a "stream-json" run; text fragments go to `on_chunk`. Lines
// that are not JSON objects, or events of other kinds, leave `state` as it is.
void read_event(std::string_view raw, StreamState& state, const dravo_llm_core::ChatClient::OnChunk& on_chunk);

}  // namespace dravo_llm_claude_cli::detail
