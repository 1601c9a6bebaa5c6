/*
 * Drives the client for the chat-completions dialect against a local fake server and compares
 * request bytes, parsed answers, error texts and the time limit. Replies are queued before the
 * call that consumes them, and the recorded requests are read afterwards. The DeepSeek test works
 * on environment variables alone: it inspects the client it builds and makes no call.
 */
#include "dravo_llm_openai_compatible/openai_compatible_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "env/env.hpp"
#include "fake_http/fake_server.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_llm_core::ChatError;
using dravo_llm_core::ChatImage;
using dravo_llm_core::ChatMessage;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_core::StopReason;
using dravo_llm_openai_compatible::OpenAiCompatibleClient;
using fake_http::Ending;
using fake_http::FakeServer;
using fake_http::Reply;

// No key is the default, as for a local server, so a test that wants the authorization header has
// to pass one. The model name is fixed here and shows up in the expected body.
OpenAiCompatibleClient client_for(const FakeServer& server, std::optional<std::string> key = std::nullopt) {
  auto client =
      OpenAiCompatibleClient::custom(server.url("/v1/chat/completions"), std::move(key), "llama3.1");
  if (!client) ADD_FAILURE() << to_string(client.error());
  return std::move(*client);
}

// Gives success and failure one printable form; the prefix keeps an answer's text apart from an
// error's.
std::string outcome(const std::expected<ChatResponse, ChatError>& result) {
  return result ? "ok: " + result->text : to_string(result.error());
}

TEST(OpenAiCompatibleClient, LocalServerWithoutKeyGetsSystemFirstAndNoImages) {
  FakeServer server;
  server.reply(Reply::json(200, R"({"choices":[{"message":{"content":"hola"}}]})"));
  ChatRequest request = ChatRequest::una_vuelta("hola", 1024).con_sistema("Eres breve.");
  // Added only to be dropped: the expected body below has no trace of the image and the call still
  // succeeds.
  request.messages[0].images.push_back(ChatImage{"image/png", "iVBO"});
  request.messages.push_back(ChatMessage{Role::Assistant, "¿sí?", {}});
  ASSERT_TRUE(client_for(server).complete(request));

  const auto got = server.requests().at(0);
  EXPECT_EQ(got.target, "/v1/chat/completions");
  // The system prompt becomes the first entry of "messages", ahead of the user's turn, and not a
  // field of its own. The assistant keeps its role name, and the accented text travels as plain
  // UTF-8, without escapes.
  const std::string expected =
      R"({"max_tokens":1024,"messages":[{"content":"Eres breve.","role":"system"},{"content":"hola","role":"user"},)"
      R"({"content":"¿sí?","role":"assistant"}],"model":"llama3.1","temperature":0.20000000298023224})";
  EXPECT_EQ(got.body, expected);
  EXPECT_EQ(outside_tool::jq_sorted(got.body), got.body);
  EXPECT_EQ(got.header("content-type"), "application/json");
  // Compared with nullopt, so the header must be absent and not merely empty.
  EXPECT_EQ(got.header("authorization"), std::nullopt);
}

TEST(OpenAiCompatibleClient, KeyTravelsAsBearerAfterTheContentType) {
  FakeServer server;
  server.reply(Reply::json(200, R"({"choices":[{"message":{"content":""}}]})"));
  ASSERT_TRUE(client_for(server, "sk-1").complete(ChatRequest::una_vuelta("x", 1)));
  const auto got = server.requests().at(0);
  EXPECT_EQ(got.header("authorization"), "Bearer sk-1");
  const auto names = got.header_names();
  const auto type = std::find(names.begin(), names.end(), "content-type");
  const auto auth = std::find(names.begin(), names.end(), "authorization");
  // Were content-type missing, its position would be end() and the comparison would fail. The
  // authorization header is already known to be there.
  EXPECT_LT(type, auth);

  // The line break makes the key unusable in a header, so the call fails before anything is sent
  // and the server's count stays at 1.
  EXPECT_EQ(outcome(client_for(server, "sk\n1").complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: api key con bytes inválidos");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(OpenAiCompatibleClient, ReadsAnswers) {
  struct Case {
    const char* name;
    const char* body;
    std::expected<ChatResponse, std::string> want;
  };
  // Only the first choice gives the text, so "dos" is dropped. A null content or finish reason
  // reads like an absent one, which is why that case equals a default ChatResponse. An empty
  // "choices" has its own message, whereas an absent one is reported as a missing field.
  const Case cases[] = {
      {"first of two choices",
       R"({"choices":[{"message":{"content":"uno"},"finish_reason":"stop"},{"message":{"content":"dos"}}]})",
       ChatResponse{"uno", StopReason{"stop"}, std::nullopt}},
      {"null content", R"({"choices":[{"message":{"content":null},"finish_reason":null}]})", ChatResponse{}},
      {"cache hit wins over details",
       R"({"choices":[{"message":{}}],"usage":{"prompt_tokens":9,"completion_tokens":3,)"
       R"("prompt_cache_hit_tokens":5,"prompt_tokens_details":{"cached_tokens":7}}})",
       ChatResponse{"", std::nullopt, ChatUsage{9, 3, 5, 0}}},
      {"details only",
       R"({"choices":[{"message":{}}],"usage":{"prompt_tokens_details":{"cached_tokens":7}}})",
       ChatResponse{"", std::nullopt, ChatUsage{0, 0, 7, 0}}},
      {"empty usage", R"({"choices":[{"message":{}}],"usage":{}})",
       ChatResponse{"", std::nullopt, ChatUsage{0, 0, 0, 0}}},
      {"no choices", R"({"choices":[]})", std::unexpected("error del backend: response sin choices")},
      {"choices absent", R"({"usage":{}})",
       std::unexpected("error del backend: parseo response: missing field `choices`")},
      {"choice without message", R"({"choices":[{"finish_reason":"stop"}]})",
       std::unexpected("error del backend: parseo response: missing field `message`")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One server and one reply per case, so a failing case cannot shift the replies of those after
    // it.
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

TEST(OpenAiCompatibleClient, FailuresCarryTheirLabelAndMessage) {
  FakeServer server;
  server.reply(Reply::json(400, R"({"error":{"message":"model not found","type":"invalid_request_error"}})"));
  // Second in the queue, so it meets the second call. The "{}" body would not read as an answer,
  // but the connection ends before it matters, and the error is one of network and not of parsing.
  Reply closes = Reply::json(200, "{}");
  closes.ending = Ending::CloseBeforeHead;
  server.reply(closes);
  EXPECT_EQ(outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: HTTP 400 Bad Request: model not found");
  const std::string closed = outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1)));
  // Only the beginning is compared, since the rest of the message describes the connection failure
  // and is not fixed here.
  EXPECT_TRUE(closed.starts_with("error de red: POST chat/completions: ")) << closed;
}

TEST(OpenAiCompatibleClient, StallAfterTheHeadEndsAtTheTimeLimit) {
  FakeServer server;
  Reply stall = Reply::json(200, R"({"choices":[{"message":{"content":"hola"}}]})");
  // The head arrives and the body does not, so the failure comes while reading the body. Its
  // message therefore says "leer body" and not "POST chat/completions".
  stall.ending = Ending::StallAfterHead;
  server.reply(stall);
  auto client = client_for(server).with_timeout(std::chrono::milliseconds(200));
  ASSERT_TRUE(client);
  const auto started = std::chrono::steady_clock::now();
  const std::string text = outcome(client->complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_TRUE(text.starts_with("error de red: leer body: ")) << text;
  // A loose bound on purpose: the limit is 200 ms, and 5 seconds leaves room for a slow machine
  // while still catching a limit that is not applied to the body.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The limit belongs to the new client only; the model and endpoint stay.
  EXPECT_EQ(client->model_id(), "llama3.1");
  EXPECT_EQ(client->endpoint(), server.url("/v1/chat/completions"));
}

TEST(OpenAiCompatibleClient, DeepseekFromTheEnvironment) {
  {
    // The inner block ends this empty environment before the next one is set up, so the two do not
    // overlap.
    env::ScopedEnv scope(env::FakeEnv{});
    auto missing = OpenAiCompatibleClient::deepseek_from_env();
    ASSERT_FALSE(missing);
    EXPECT_EQ(to_string(missing.error()), "falta credencial del backend: DEEPSEEK_API_KEY");
  }
  // Set but empty counts as a key, so construction succeeds where the unset variable above gave
  // MissingCredential.
  env::ScopedEnv scope(env::FakeEnv{{"DEEPSEEK_API_KEY", ""}});
  auto client = OpenAiCompatibleClient::deepseek_from_env();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->model_id(), "deepseek-chat");
  EXPECT_EQ(client->endpoint(), "https://api.deepseek.com/chat/completions");
}

}  // namespace
