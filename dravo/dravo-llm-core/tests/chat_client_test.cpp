/*
 * Checks the default stream of ChatClient through a client that implements only the two pure
 * virtual methods. The table feeds it a text, an empty text and a failure, and compares both the
 * returned result and the fragments seen.
 */
#include "dravo_llm_core/chat_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dravo_llm_core::ChatClient;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;

// Answers with a fixed outcome and leaves `stream` to the interface.
class Canned final : public ChatClient {
 public:
  explicit Canned(std::expected<ChatResponse, ChatError> outcome) : outcome_(std::move(outcome)) {}
  std::string_view model_id() const override { return "canned"; }
  // The request is ignored, so what stream returns depends on the stored outcome alone.
  std::expected<ChatResponse, ChatError> complete(const ChatRequest&) const override { return outcome_; }

 private:
  std::expected<ChatResponse, ChatError> outcome_;
};

// The response has a stop reason and four different usage counts, so a field lost or swapped on
// the way through stream would show up.
TEST(DefaultStream, OneFragmentForATextNoneOtherwise) {
  const ChatResponse hola{"hola", dravo_llm_core::StopReason{"end"}, dravo_llm_core::ChatUsage{1, 2, 3, 4}};
  struct Case {
    const char* name;
    std::expected<ChatResponse, ChatError> outcome;
    std::vector<std::string> fragments;
  } cases[] = {
      {"text", hola, {"hola"}},
      {"empty text", ChatResponse{}, {}},
      {"failure", std::unexpected(ChatError{ChatError::RateLimited{}}), {}},
  };
  const auto request = ChatRequest::una_vuelta("x", 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Canned client(c.outcome);
    std::vector<std::string> seen;
    // The fragment is only a view, so its text is copied into a string that outlasts the callback.
    const auto result = client.stream(request, [&](std::string_view f) { seen.emplace_back(f); });
    // The result must equal the outcome in all three cases: delivering the fragment takes nothing
    // away from the returned answer.
    EXPECT_EQ(result, c.outcome);
    EXPECT_EQ(seen, c.fragments);
  }
}

}  // namespace
