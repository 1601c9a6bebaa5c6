/*
 * Checks the request builders and the failure texts of the chat records. Everything here works on
 * plain values, with no client or server.
 */
#include "dravo_llm_core/chat.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::Role;

// The rows cover all six kinds. An empty description still leaves the label with its colon and
// blank, "error de red: ".
TEST(ChatError, DisplayTable) {
  struct Case {
    ChatError error;
    const char* text;
  } cases[] = {
      {{ChatError::MissingCredential{"COHERE_API_KEY"}}, "falta credencial del backend: COHERE_API_KEY"},
      {{ChatError::InvalidCredential{}}, "credencial inválida"},
      {{ChatError::RateLimited{}}, "rate limited por el backend"},
      {{ChatError::Network{"timeout tras 60 s"}}, "error de red: timeout tras 60 s"},
      {{ChatError::Backend{"HTTP 500: {}"}}, "error del backend: HTTP 500: {}"},
      {{ChatError::Network{""}}, "error de red: "},
      {{ChatError::Cancelled{}}, "cancelado"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

// Empty content still makes a message: the list has one entry and is not left empty.
TEST(ChatRequest, UnaVueltaIsOneBareUserTurn) {
  const auto request = ChatRequest::una_vuelta("", 1024);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, Role::User);
  EXPECT_EQ(request.messages[0].content, "");
  EXPECT_TRUE(request.messages[0].images.empty());
  EXPECT_EQ(request.system, std::nullopt);
  EXPECT_EQ(request.max_tokens, 1024u);
  EXPECT_EQ(request.temperature, 0.2f);
}

// The first call runs on a temporary and uses the moving overload; the second runs on a const
// object and uses the copying one.
TEST(ChatRequest, ConSistemaKeepsTheLastText) {
  const auto first = ChatRequest::una_vuelta("hola", 8).con_sistema("uno");
  const auto second = first.con_sistema("dos");
  EXPECT_EQ(first.system, "uno");  // the copying form leaves its source alone
  EXPECT_EQ(second.system, "dos");
  EXPECT_EQ(second.messages, first.messages);
}

TEST(ChatRequest, TemperatureIsClampedButNaNKept) {
  struct Case {
    float in;
    float stored;
  } cases[] = {{-0.5f, 0.0f}, {1.7f, 1.0f}, {0.35f, 0.35f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  // Exact float comparison is sound here, because values inside the range are stored unchanged and
  // the others become exactly 0 or 1.
  for (const auto& c : cases)
    EXPECT_EQ(ChatRequest::una_vuelta("x", 1).con_temperatura(c.in).temperature, c.stored);
  // NaN is not equal to itself, so it cannot be a row of the table and needs isnan.
  EXPECT_TRUE(std::isnan(ChatRequest::una_vuelta("x", 1).con_temperatura(NAN).temperature));
}

}  // namespace
