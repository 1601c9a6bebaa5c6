/*
 * Runs CohereClient against an in-process fake server and checks both directions of the exchange.
 * Each test queues replies, points a client at the server through client_for and calls complete;
 * it then looks at the recorded request or at the answer. outcome flattens success and failure
 * into one string, which lets a test compare the exact display text. The environment test swaps in
 * fake variables, so the real ones play no part.
 */
#include "dravo_llm_cohere/cohere_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "env/env.hpp"
#include "fake_http/fake_server.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_llm_cohere::CohereClient;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatImage;
using dravo_llm_core::ChatMessage;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_core::StopReason;
using fake_http::Ending;
using fake_http::FakeServer;
using fake_http::Reply;

constexpr const char* ANSWER =
    R"({"message":{"role":"assistant","content":[{"type":"text","text":"hola"}]}})";

// Only the endpoint is replaced; the model stays the default, which is why the expected request
// body names "command-a-03-2025".
CohereClient client_for(const FakeServer& server, std::string key = "co-key") {
  auto client = CohereClient::with_api_key(std::move(key));
  if (!client) ADD_FAILURE() << to_string(client.error());
  return std::move(*client).with_endpoint(server.url("/v2/chat"));
}

// The "ok: " prefix keeps a success from matching an expected failure text, and shows the answer
// when a call succeeds unexpectedly.
std::string outcome(const std::expected<ChatResponse, ChatError>& result) {
  return result ? "ok: " + result->text : to_string(result.error());
}

TEST(CohereClient, SendsTheConversationAsTextWithTheBearerKey) {
  FakeServer server;
  server.reply(Reply::json(200, ANSWER));
  ChatRequest request = ChatRequest::una_vuelta("hola", 1024).con_sistema("Eres breve.");
  // The image is there to be dropped: the expected body below carries this turn as the plain
  // string "hola" and has no trace of the image.
  request.messages[0].images.push_back(ChatImage{"image/jpeg", "/9j/"});
  request.messages.push_back(ChatMessage{Role::Assistant, "vale", {}});
  auto result = client_for(server).complete(request);
  ASSERT_TRUE(result) << to_string(result.error());
  EXPECT_EQ(result->text, "hola");

  const auto got = server.requests().at(0);
  EXPECT_EQ(got.target, "/v2/chat");
  // The system prompt becomes the first message, with the role "system". The temperature is the
  // float 0.2f widened to double, hence the digits 0.20000000298023224 and not 0.2.
  const std::string expected =
      R"({"max_tokens":1024,"messages":[{"content":"Eres breve.","role":"system"},{"content":"hola","role":"user"},)"
      R"({"content":"vale","role":"assistant"}],"model":"command-a-03-2025","temperature":0.20000000298023224})";
  EXPECT_EQ(got.body, expected);
  // Sorting the keys must change nothing, so the body is already written in sorted key order.
  EXPECT_EQ(outside_tool::jq_sorted(got.body), got.body);
  EXPECT_EQ(got.header("authorization"), "Bearer co-key");
  // Header order is checked by position: content-type has to come before authorization.
  const auto names = got.header_names();
  EXPECT_LT(std::find(names.begin(), names.end(), "content-type"),
            std::find(names.begin(), names.end(), "authorization"));
}

TEST(CohereClient, ReadsAnswers) {
  struct Case {
    const char* name;
    const char* body;
    // The error side holds the display text of the failure, not a ChatError, and is compared with
    // what outcome returns.
    std::expected<ChatResponse, std::string> want;
  };
  const Case cases[] = {
      {"blocks joined, tokens",
       R"({"message":{"content":[{"type":"text","text":"ho"},{"type":"text","text":"la"}]},"finish_reason":"COMPLETE",)"
       R"("usage":{"billed_units":{"input_tokens":1},"tokens":{"input_tokens":3,"output_tokens":2}}})",
       ChatResponse{"hola", StopReason{"COMPLETE"}, ChatUsage{3, 2, 0, 0}}},
      {"usage without tokens", R"({"message":{},"usage":{"billed_units":{"input_tokens":3}}})",
       ChatResponse{}},
      {"only input tokens", R"({"message":{"content":[]},"usage":{"tokens":{"input_tokens":3}}})",
       ChatResponse{"", std::nullopt, ChatUsage{3, 0, 0, 0}}},
      {"other block type", R"({"message":{"content":[{"type":"tool_call","id":"x"}]}})",
       std::unexpected("error del backend: parseo response: unknown variant `tool_call`, expected `text`")},
      {"no message", R"({"finish_reason":"COMPLETE"})",
       std::unexpected("error del backend: parseo response: missing field `message`")},
  };
  // A new server for each case keeps one queued reply per call, so a failing case cannot shift the
  // replies of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.reply(Reply::json(200, c.body));
    auto result = client_for(server).complete(ChatRequest::una_vuelta("x", 1));
    if (c.want) {
      ASSERT_TRUE(result) << to_string(result.error());
      EXPECT_EQ(*result, *c.want);
    } else {
      EXPECT_EQ(outcome(result), c.want.error());
    }
  }
}

TEST(CohereClient, FailuresCarryTheirLabelAndMessage) {
  FakeServer server;
  // The three replies are used up in this order by the three calls below, so the calls must stay
  // in the same sequence.
  server.reply(Reply::json(400, R"({"id":"e","message":"invalid request: model"})"));
  server.reply(Reply::json(400, R"({"id":"e"})"));
  Reply closes = Reply::json(200, ANSWER);
  // The status would be 200, but the connection closes before the head is sent, so the result is a
  // Network failure and ANSWER is never read.
  closes.ending = Ending::CloseBeforeHead;
  server.reply(closes);
  EXPECT_EQ(outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: HTTP 400 Bad Request: invalid request: model");
  EXPECT_EQ(outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: HTTP 400 Bad Request: ");
  const std::string closed = outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1)));
  // Only the label and the operation name are pinned down; the text after them is left open.
  EXPECT_TRUE(closed.starts_with("error de red: POST v2/chat: ")) << closed;
}

TEST(CohereClient, KeyFromTheEnvironment) {
  {
    // The inner block ends this empty environment before the next ScopedEnv begins.
    env::ScopedEnv scope(env::FakeEnv{});
    auto missing = CohereClient::from_env();
    ASSERT_FALSE(missing);
    EXPECT_EQ(to_string(missing.error()), "falta credencial del backend: COHERE_API_KEY");
  }
  // A variable that is set but empty counts as a key, so from_env succeeds here where the unset
  // one failed.
  env::ScopedEnv scope(env::FakeEnv{{"COHERE_API_KEY", ""}});
  auto client = CohereClient::from_env();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->endpoint(), "https://api.cohere.com/v2/chat");
  EXPECT_EQ(client->model_id(), "command-a-03-2025");
  FakeServer server;
  server.reply(Reply::json(200, ANSWER));
  ASSERT_TRUE(
      std::move(*client).with_endpoint(server.url("/v2/chat")).complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer ");  // nothing after the blank
}

}  // namespace
