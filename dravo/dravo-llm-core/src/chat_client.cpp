/*
 * Supplies the fallback for streaming: it waits for the whole answer of complete and passes it on
 * as one fragment.
 */
#include "dravo_llm_core/chat_client.hpp"

namespace dravo_llm_core {

std::expected<ChatResponse, ChatError> ChatClient::stream(const ChatRequest& request,
                                                          const OnChunk& on_chunk) const {
  auto answer = complete(request);
  // Calling an empty std::function would throw, so on_chunk is tested too.
  if (answer && !answer->text.empty() && on_chunk) on_chunk(answer->text);
  return answer;
}

}  // namespace dravo_llm_core
