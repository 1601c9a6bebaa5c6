/*
 * Checks the exact bytes the Gemini client sends, how it reads answers and the text of its errors,
 * all against a local fake HTTP server. A reply is set on the server first, then a client aimed at
 * the server's URL makes the call, and the recorded request or the result is compared with literal
 * strings. The environment test builds its client from variables instead and redirects it to the
 * server just before calling, so the public endpoint is checked as text but not contacted.
 */
#include "dravo_llm_gemini/gemini_client.hpp"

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
using dravo_llm_gemini::GeminiClient;
using fake_http::Ending;
using fake_http::FakeServer;
using fake_http::Reply;

// The smallest useful answer: one text part, with no finish reason and no usage. It serves the
// tests whose interest is in the request.
constexpr const char* ANSWER = R"({"candidates":[{"content":{"parts":[{"text":"hola"}]}}]})";

// GoogleTest's ASSERT macros return void and cannot be used in a function that returns a value, so
// a failed construction is recorded with ADD_FAILURE. Only the server's URL goes into the client,
// so the server must outlive the calls.
GeminiClient client_for(const FakeServer& server, std::string key = "g-key") {
  auto client = GeminiClient::with_api_key(std::move(key));
  if (!client) ADD_FAILURE() << to_string(client.error());
  return std::move(*client).with_endpoint(server.url("/v1beta/models"));
}

// Flattens both endings into one string, so a single EXPECT_EQ covers them and a mismatch prints
// the actual text. The "ok: " prefix keeps an unexpected success from passing as an error message.
std::string outcome(const std::expected<ChatResponse, ChatError>& result) {
  return result ? "ok: " + result->text : to_string(result.error());
}

TEST(GeminiClient, SendsTheOneTurnRequestToTheModelsOperation) {
  FakeServer server;
  server.reply(Reply::json(200, ANSWER));
  auto result = client_for(server).complete(ChatRequest::una_vuelta("hola", 1024).con_sistema("Eres breve."));
  ASSERT_TRUE(result) << to_string(result.error());
  EXPECT_EQ(result->text, "hola");

  const auto got = server.requests().at(0);
  EXPECT_EQ(got.target, "/v1beta/models/gemini-2.5-flash:generateContent");
  // The request sets no temperature, so this pins the default: the float nearest 0.2, which prints
  // as 0.20000000298023224 once widened to double.
  const std::string expected =
      R"({"contents":[{"parts":[{"text":"hola"}],"role":"user"}],)"
      R"("generationConfig":{"maxOutputTokens":1024,"temperature":0.20000000298023224},)"
      R"("systemInstruction":{"parts":[{"text":"Eres breve."}]}})";
  EXPECT_EQ(got.body, expected);
  // The body must equal its own key-sorted form, so the keys already leave in sorted order.
  EXPECT_EQ(outside_tool::jq_sorted(got.body), got.body);
  EXPECT_EQ(got.header("x-goog-api-key"), "g-key");
  const auto names = got.header_names();
  // A missing content-type would give end(), which is not less than any position, so its absence
  // fails here too. The key header is known to be present from the check above.
  EXPECT_LT(std::find(names.begin(), names.end(), "content-type"),
            std::find(names.begin(), names.end(), "x-goog-api-key"));
}

TEST(GeminiClient, ConversationRolesImagesAndModelInThePath) {
  FakeServer server;
  server.set_default(Reply::json(200, ANSWER));
  ChatRequest request;
  request.max_tokens = 3;
  request.temperature = 0.5f;
  request.messages = {ChatMessage{Role::User, "mira", {ChatImage{"image/png", "iVBO"}}},
                      ChatMessage{Role::Assistant, "", {}}};
  ASSERT_TRUE(client_for(server).with_model("gemini-2.5-pro").complete(request));
  const auto got = server.requests().at(0);
  EXPECT_EQ(got.target, "/v1beta/models/gemini-2.5-pro:generateContent");
  // The assistant's role is written as "model", an empty message still yields one empty text part,
  // and without a system prompt the "systemInstruction" key is left out. 0.5 is exact in a float,
  // so it prints without extra digits.
  const std::string expected =
      R"({"contents":[{"parts":[{"text":"mira"},{"inlineData":{"data":"iVBO","mimeType":"image/png"}}],)"
      R"("role":"user"},{"parts":[{"text":""}],"role":"model"}],)"
      R"("generationConfig":{"maxOutputTokens":3,"temperature":0.5}})";
  EXPECT_EQ(got.body, expected);
  EXPECT_EQ(outside_tool::jq_sorted(got.body), got.body);
}

TEST(GeminiClient, ReadsAnswers) {
  struct Case {
    const char* name;
    const char* body;
    // A failure is held as its printed text, because that is what outcome returns for comparison.
    std::expected<ChatResponse, std::string> want;
  };
  // In the first case "ho" and "la" join to "hola" across the functionCall part, and the second
  // candidate's "otro" is ignored. An absent "candidates" and an empty one give the same error,
  // while a missing usage stays nullopt and a partial one fills its gaps with 0.
  const Case cases[] = {
      {"parts without text are skipped",
       R"({"candidates":[{"content":{"parts":[{"text":"ho"},{"functionCall":{"name":"f"}},{"text":"la"}]},)"
       R"("finishReason":"STOP"},{"content":{"parts":[{"text":"otro"}]}}],)"
       R"("usageMetadata":{"promptTokenCount":4,"candidatesTokenCount":2,"cachedContentTokenCount":1}})",
       ChatResponse{"hola", StopReason{"STOP"}, ChatUsage{4, 2, 1, 0}}},
      {"candidate without content", R"({"candidates":[{"finishReason":"SAFETY"}]})",
       ChatResponse{"", StopReason{"SAFETY"}, std::nullopt}},
      {"only a prompt count", R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":9}})",
       ChatResponse{"", std::nullopt, ChatUsage{9, 0, 0, 0}}},
      {"empty object", "{}", std::unexpected("error del backend: response sin candidates")},
      {"no candidates", R"({"candidates":[],"usageMetadata":{}})",
       std::unexpected("error del backend: response sin candidates")},
      {"text that is not a string", R"({"candidates":[{"content":{"parts":[{"text":3}]}}]})",
       std::unexpected(
           "error del backend: parseo response: invalid type for `text`: integer `3`, expected a string")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case means a queued reply cannot be left over for the next one.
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

TEST(GeminiClient, FailuresCarryTheirLabelAndMessage) {
  FakeServer server;
  server.reply(Reply::json(
      400, R"({"error":{"code":400,"message":"API key not valid","status":"INVALID_ARGUMENT"}})"));
  // Queued second, so the first call gets the 400 and the second the closed connection. Its status
  // and body play no part, since the connection ends before the head.
  Reply closes = Reply::json(200, ANSWER);
  closes.ending = Ending::CloseBeforeHead;
  server.reply(closes);
  EXPECT_EQ(outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: HTTP 400 Bad Request: API key not valid");
  const std::string closed = outcome(client_for(server).complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_TRUE(closed.starts_with("error de red: POST generateContent: ")) << closed;
  // A line break cannot be part of a header value. The client refuses the key before sending,
  // which is why the server has still counted two requests at the end.
  EXPECT_EQ(outcome(client_for(server, "g\nkey").complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: api key con bytes inválidos");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(GeminiClient, KeyFromEitherVariable) {
  struct Case {
    env::FakeEnv env;
    std::optional<std::string> key;
  };
  // GEMINI_API_KEY is preferred, but a value that is not valid UTF-8, such as the single byte
  // 0xff, is passed over for GOOGLE_API_KEY. An empty value still counts as set, so "" wins over
  // "o".
  const Case cases[] = {
      {env::FakeEnv{{"GEMINI_API_KEY", "g"}, {"GOOGLE_API_KEY", "o"}}, "g"},
      {env::FakeEnv{{"GOOGLE_API_KEY", "o"}}, "o"},
      {env::FakeEnv{{"GEMINI_API_KEY", std::string("\xff", 1)}, {"GOOGLE_API_KEY", "o"}}, "o"},
      {env::FakeEnv{{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "o"}}, ""},
      {env::FakeEnv{}, std::nullopt},
  };
  FakeServer server;
  server.set_default(Reply::json(200, ANSWER));
  for (const Case& c : cases) {
    // Must be in place before from_env reads the variables, and lasts until the end of this
    // iteration.
    env::ScopedEnv scope(c.env);
    auto client = GeminiClient::from_env();
    if (!c.key) {
      ASSERT_FALSE(client);
      EXPECT_EQ(to_string(client.error()), "falta credencial del backend: GEMINI_API_KEY (o GOOGLE_API_KEY)");
      continue;
    }
    ASSERT_TRUE(client);
    EXPECT_EQ(client->endpoint(), "https://generativelanguage.googleapis.com/v1beta/models");
    EXPECT_EQ(client->model_id(), "gemini-2.5-flash");
    // Moves the client away, so the endpoint and model checks have to come before it.
    ASSERT_TRUE(std::move(*client)
                    .with_endpoint(server.url("/v1beta/models"))
                    .complete(ChatRequest::una_vuelta("x", 1)));
    // The server is shared by all the cases, so back() picks the request just made. For the empty
    // key the header is expected to be present with an empty value.
    EXPECT_EQ(server.requests().back().header("x-goog-api-key"), *c.key);
  }
}

}  // namespace
