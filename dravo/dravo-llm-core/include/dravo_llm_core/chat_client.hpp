#pragma once
// The one interface every chat backend implements.

#include <expected>
#include <functional>
#include <string_view>

#include "dravo_llm_core/chat.hpp"

namespace dravo_llm_core {

// Held as std::shared_ptr<const ChatClient> and used from any thread: no
// operation changes the client, so several calls may run on one client at
// once. Calls block the calling thread until the backend answers (callers run
// them on worker threads); time limits belong to each backend.
class ChatClient {
 public:
  // Receives text fragments as they arrive, on the thread that drives the call.
  using OnChunk = std::function<void(std::string_view fragment)>;

  virtual ~ChatClient() = default;

  // The identifier of the model the client talks to; valid while the client lives.
  virtual std::string_view model_id() const = 0;
  virtual std::expected<ChatResponse, ChatError> complete(const ChatRequest& request) const = 0;
  // By default the whole answer of `complete` as one fragment (none when it is
  // empty or the call failed).
  virtual std::expected<ChatResponse, ChatError> stream(const ChatRequest& request,
                                                        const OnChunk& on_chunk) const;
};

}  // namespace dravo_llm_core
