/*
 * Exercises `AnthropicClient` end to end against a local fake HTTP server. A typical test queues a
 * reply, sends a request through `client_for`, then checks either what the server received or the
 * answer the client made of the reply. Errors are compared as displayed text, in full or by
 * prefix, so rewording a message in the client code breaks these tests. The environment test needs
 * no server: it swaps in fake variables for the length of a scope.
 */
#include "dravo_llm_anthropic/anthropic_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "env/env.hpp"
#include "fake_http/fake_server.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_llm_anthropic::AnthropicClient;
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

// Replaces the real endpoint with the fake server's, so no test request reaches the public
// service. `ADD_FAILURE` is used because the `ASSERT` macros need a function that returns void.
AnthropicClient client_for(const FakeServer& server, std::string key = "sk-test") {
  auto client = AnthropicClient::with_api_key(std::move(key));
  if (!client) ADD_FAILURE() << to_string(client.error());
  return std::move(*client).with_endpoint(server.url("/v1/messages"));
}

// The "ok: " prefix makes an unexpected success fail the comparison and show the text that came
// back.
std::string error_text(const std::expected<ChatResponse, ChatError>& result) {
  return result ? "ok: " + result->text : to_string(result.error());
}

// Pins the whole exchange for a single turn with a system prompt: method, path, body bytes and the
// client's own headers.
TEST(AnthropicClient, SendsTheOneTurnRequestExactly) {
  FakeServer server;
  server.reply(Reply::json(200, R"({"content":[{"type":"text","text":"hola"}],"stop_reason":"end_turn"})"));
  const auto request = ChatRequest::una_vuelta("hola", 1024).con_sistema("Eres breve.");
  auto result = client_for(server).complete(request);
  ASSERT_TRUE(result) << to_string(result.error());
  EXPECT_EQ(result->text, "hola");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v1/messages");
  // Keys ascend at every level, inside the nested blocks too. The temperature is a 32-bit 0.2
  // widened to 64 bits, hence the long tail of digits.
  const std::string expected =
      R"({"max_tokens":1024,"messages":[{"content":"hola","role":"user"}],"model":"claude-sonnet-4-6",)"
      R"("system":[{"cache_control":{"type":"ephemeral"},"text":"Eres breve.","type":"text"}],)"
      R"("temperature":0.20000000298023224})";
  EXPECT_EQ(got.body, expected);
  // The body must come back unchanged from `jq_sorted`, a second check that does not depend on the
  // literal above.
  EXPECT_EQ(outside_tool::jq_sorted(got.body), got.body);
  EXPECT_EQ(got.header("x-api-key"), "sk-test");
  EXPECT_EQ(got.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(got.header("content-type"), "application/json");
  // Other headers belong to the HTTP layer and are filtered out. Comparing the remaining list
  // checks the order and also catches a header sent twice.
  std::vector<std::string> ours;
  for (const auto& name : got.header_names()) {
    if (name == "x-api-key" || name == "anthropic-version" || name == "content-type") ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "content-type"}));
}

TEST(AnthropicClient, BodyShapes) {
  // The second message has no images and an empty text, so one body shows both forms of "content":
  // an array and a plain string.
  ChatRequest with_images;
  with_images.max_tokens = 7;
  // 0.5 is exact in binary, so it prints as 0.5 with no widening digits.
  with_images.temperature = 0.5f;
  with_images.messages = {
      ChatMessage{Role::User, "mira", {ChatImage{"image/png", "iVBO"}, ChatImage{"image/jpeg", "/9j/"}}},
      ChatMessage{Role::Assistant, "", {}},
  };
  // An empty system prompt is still present and must send its block, unlike the first case, which
  // has none. NaN has no JSON form and must go out as null.
  ChatRequest nan_temperature = ChatRequest::una_vuelta("x", 1).con_sistema("");
  nan_temperature.temperature = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    ChatRequest request;
    const char* body;
  };
  const Case cases[] = {
      {"no system prompt, no system key", ChatRequest::una_vuelta("", 5),
       R"({"max_tokens":5,"messages":[{"content":"","role":"user"}],"model":"claude-sonnet-4-6",)"
       R"("temperature":0.20000000298023224})"},
      {"images before the text block", with_images,
       R"({"max_tokens":7,"messages":[{"content":[)"
       R"({"source":{"data":"iVBO","media_type":"image/png","type":"base64"},"type":"image"},)"
       R"({"source":{"data":"/9j/","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
       R"({"text":"mira","type":"text"}],"role":"user"},{"content":"","role":"assistant"}],)"
       R"("model":"claude-sonnet-4-6","temperature":0.5})"},
      {"empty system prompt, NaN temperature", nan_temperature,
       R"({"max_tokens":1,"messages":[{"content":"x","role":"user"}],"model":"claude-sonnet-4-6",)"
       R"("system":[{"cache_control":{"type":"ephemeral"},"text":"","type":"text"}],"temperature":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps `requests()[0]` the request of that case.
    FakeServer server;
    // The smallest answer the reader accepts, so `complete` succeeds and only the request body is
    // on trial.
    server.set_default(Reply::json(200, R"({"content":[]})"));
    ASSERT_TRUE(client_for(server).complete(c.request));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, c.body);
    // Checks the expected literals themselves, so a key typed out of order in the table cannot
    // pass unnoticed.
    EXPECT_EQ(outside_tool::jq_sorted(c.body), c.body);
  }
}

// Covers the answer reader from full answers to broken ones, each sent with status 200 so that
// only the body decides the result.
TEST(AnthropicClient, ReadsAnswers) {
  struct Case {
    const char* name;
    const char* body;
    std::expected<ChatResponse, std::string> want;  // the error as its display text
  };
  // The counts sit on both sides of the 32-bit limit: 4294967295 is read, 4294967296 is refused.
  // Negative and fractional counts fail with the offending number in the message. Null
  // "stop_reason" and "usage" must give the same response as leaving them out.
  const Case cases[] = {
      {"blocks joined, usage with caches",
       R"({"id":"m","content":[{"type":"text","text":"ho"},{"type":"text","text":"la"}],"stop_reason":"end_turn",)"
       R"("usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4}})",
       ChatResponse{"hola", StopReason{"end_turn"}, ChatUsage{1, 2, 3, 4}}},
      {"no blocks", R"({"content":[]})", ChatResponse{"", std::nullopt, std::nullopt}},
      {"nulls are absent", R"({"content":[],"stop_reason":null,"usage":null})", ChatResponse{}},
      {"usage without caches", R"({"content":[],"usage":{"input_tokens":12,"output_tokens":34}})",
       ChatResponse{"", std::nullopt, ChatUsage{12, 34, 0, 0}}},
      {"largest count", R"({"content":[],"usage":{"input_tokens":4294967295,"output_tokens":0}})",
       ChatResponse{"", std::nullopt, ChatUsage{4294967295u, 0, 0, 0}}},
      {"tool block", R"({"content":[{"type":"tool_use","id":"t","name":"f","input":{}}]})",
       std::unexpected("error del backend: parseo response: unknown variant `tool_use`, expected `text`")},
      {"usage lacks output", R"({"content":[],"usage":{"input_tokens":12}})",
       std::unexpected("error del backend: parseo response: missing field `output_tokens`")},
      {"negative count", R"({"content":[],"usage":{"input_tokens":-1,"output_tokens":0}})",
       std::unexpected("error del backend: parseo response: invalid type for `input_tokens`: integer `-1`, "
                       "expected u32")},
      {"fractional count", R"({"content":[],"usage":{"input_tokens":1.5,"output_tokens":0}})",
       std::unexpected("error del backend: parseo response: invalid type for `input_tokens`: floating point "
                       "`1.5`, expected u32")},
      {"count past u32", R"({"content":[],"usage":{"input_tokens":4294967296,"output_tokens":0}})",
       std::unexpected("error del backend: parseo response: invalid type for `input_tokens`: integer "
                       "`4294967296`, expected u32")},
      {"no content", R"({"stop_reason":"end_turn"})",
       std::unexpected("error del backend: parseo response: missing field `content`")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.reply(Reply::json(200, c.body));
    auto result = client_for(server).complete(ChatRequest::una_vuelta("hola", 10));
    if (c.want) {
      ASSERT_TRUE(result) << to_string(result.error());
      // The whole response is compared, so a missing usage is not mistaken for one with zero
      // counts.
      EXPECT_EQ(*result, *c.want);
    } else {
      EXPECT_EQ(error_text(result), c.want.error());
    }
  }
}

TEST(AnthropicClient, UnreadableJsonIsABackendFailure) {
  FakeServer server;
  server.reply(Reply::json(200, "no soy json"));
  // Valid JSON nested 200 levels deep, past the reader's limit of 128, so it is refused for its
  // depth alone.
  server.reply(Reply::json(200, std::string(200, '[') + std::string(200, ']')));
  for (int i = 0; i < 2; ++i) {
    const std::string text = error_text(client_for(server).complete(ChatRequest::una_vuelta("x", 1)));
    // Only the prefix is checked, because the rest of the syntax error is worded by the JSON
    // library.
    EXPECT_TRUE(text.starts_with("error del backend: parseo response: ")) << text;
  }
}

// Shows which statuses get their own error kind and how the text of the others is chosen.
TEST(AnthropicClient, ClassifiesStatuses) {
  struct Case {
    int status;
    std::string body;
    const char* want;
  };
  // 401, 403 and 429 ignore the body. For the rest, an enveloped message wins, even an empty one
  // as in {"error":{}}. A body that is no such envelope, like {"error":"texto"}, is quoted raw,
  // with the invalid byte 0xFF replaced by the three bytes of U+FFFD.
  const Case cases[] = {
      {401, R"({"error":{"message":"bad key"}})", "credencial inválida"},
      {403, "", "credencial inválida"},
      {429, R"({"error":{"message":"slow down"}})", "rate limited por el backend"},
      {500, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "error del backend: HTTP 500 Internal Server Error: Overloaded"},
      {500, R"({"error":{}})", "error del backend: HTTP 500 Internal Server Error: "},
      {529, "upstream sobrecargado",
       "error del backend: HTTP 529 <unknown status code>: upstream sobrecargado"},
      {400, R"({"error":"texto"})", R"(error del backend: HTTP 400 Bad Request: {"error":"texto"})"},
      {404, "mal \xff byte", "error del backend: HTTP 404 Not Found: mal \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeServer server;
    server.reply(Reply::json(c.status, c.body));
    EXPECT_EQ(error_text(client_for(server).complete(ChatRequest::una_vuelta("x", 1))), c.want);
  }
}

// A huge error body is kept only as far as a message needs.
TEST(AnthropicClient, ALongErrorBodyIsCutInTheMessage) {
  FakeServer server;
  // One mebibyte of plain text, sixteen times the limit. It is not JSON, so the raw body is what
  // gets cut.
  server.reply(Reply::json(500, std::string(1 << 20, 'x')));
  const std::string text = error_text(client_for(server).complete(ChatRequest::una_vuelta("x", 1)));
  const std::string head = "error del backend: HTTP 500 Internal Server Error: ";
  ASSERT_TRUE(text.starts_with(head + "xxx")) << text.substr(0, 80);
  // The ellipsis counts toward the 65536 bytes: it takes three in UTF-8, which leaves 65533 of the
  // letters.
  EXPECT_EQ(text.size(), head.size() + (std::size_t{64} << 10));
  EXPECT_TRUE(text.ends_with("x…"));
}

// Following the redirect would carry the key header to another server. The second server exists
// only to prove that nothing connects to it.
TEST(AnthropicClient, RedirectIsAFailureAndTheKeyStaysHome) {
  FakeServer elsewhere;
  FakeServer server;
  Reply redirect;
  redirect.status = 302;
  redirect.headers.emplace_back("location", elsewhere.url("/v1/messages"));
  server.reply(redirect);
  // The redirect is reported like any other failed status; its body is empty, so nothing follows
  // the colon.
  EXPECT_EQ(error_text(client_for(server).complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: HTTP 302 Found: ");
  EXPECT_EQ(elsewhere.connections(), 0u);
}

// A connection closed before the response head counts as a failed POST, and one closed midway
// through the body as a failed read.
TEST(AnthropicClient, NetworkFailuresNameTheirStep) {
  struct Case {
    Ending ending;
    const char* prefix;
  };
  for (const Case& c : {Case{Ending::CloseBeforeHead, "error de red: POST messages: "},
                        Case{Ending::CloseMidBody, "error de red: leer body: "}}) {
    FakeServer server;
    Reply reply = Reply::json(200, R"({"content":[{"type":"text","text":"hola"}]})");
    reply.ending = c.ending;
    server.reply(reply);
    const std::string text = error_text(client_for(server).complete(ChatRequest::una_vuelta("x", 1)));
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
    // Something must follow the prefix, so the underlying cause is not lost.
    EXPECT_GT(text.size(), std::string_view(c.prefix).size()) << text;
  }
  // An endpoint that is not a URL surfaces when sending.
  FakeServer unused;
  // The transport check lets an unparsable URL through, so the failure comes from the POST as a
  // network error, not from the key check as a backend one.
  const std::string text =
      error_text(client_for(unused).with_endpoint("no es una url").complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_TRUE(text.starts_with("error de red: POST messages: ")) << text;
}

TEST(AnthropicClient, KeysAreCheckedBeforeAnyTraffic) {
  FakeServer server;
  // The length 6 is needed for the key with a NUL: built from the bare literal, the string would
  // stop at "sk", which is a valid key.
  for (const std::string& key :
       std::vector<std::string>{"sk\nmal", "sk\rmal", std::string("sk\0mal", 6), "sk\x7fmal"}) {
    EXPECT_EQ(error_text(client_for(server, key).complete(ChatRequest::una_vuelta("x", 1))),
              "error del backend: api key con bytes inválidos");
  }
  // No connection after four attempts shows that the keys were refused before the client opened
  // one.
  EXPECT_EQ(server.connections(), 0u);

  // Plain http carries a key only to this machine.
  auto remote = client_for(server).with_endpoint("http://api.example.com/v1/messages");
  // The host is never contacted, because the refusal comes before the POST.
  const std::string refused = error_text(remote.complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_EQ(
      refused,
      "error del backend: no envío la api key sin cifrar a «api.example.com»: usa https (por http solo a "
      "un servidor local)");
  // The error may be logged or shown, so it must not contain the key.
  EXPECT_EQ(refused.find("sk-test"), std::string::npos);

  // Accented letters and tabs pass, and an empty key is sent as it is.
  server.set_default(Reply::json(401, "{}"));
  for (const std::string& key : std::vector<std::string>{"cl\xc3\xa1ve\tx", ""}) {
    EXPECT_EQ(error_text(client_for(server, key).complete(ChatRequest::una_vuelta("x", 1))),
              "credencial inválida");
    // The header must match byte for byte, with the accent and tab kept and the empty key sent as
    // an empty value.
    EXPECT_EQ(server.requests().back().header("x-api-key"), key);
  }
}

// Each fake environment lives in its own scope, so one case's variables are gone before the next
// begins.
TEST(AnthropicClient, ConstructionFromTheEnvironment) {
  {
    env::ScopedEnv scope(env::FakeEnv{});
    auto missing = AnthropicClient::from_env();
    ASSERT_FALSE(missing);
    EXPECT_EQ(to_string(missing.error()), "falta credencial del backend: ANTHROPIC_API_KEY");
  }
  {
    env::ScopedEnv scope(env::FakeEnv{{"ANTHROPIC_API_KEY", std::string("\xff", 1)}});
    EXPECT_FALSE(AnthropicClient::from_env());  // not Unicode counts as unset
  }
  // A variable that is set but empty counts as a key, so construction succeeds; only a missing or
  // unreadable one is an error.
  env::ScopedEnv scope(env::FakeEnv{{"ANTHROPIC_API_KEY", ""}});
  auto client = AnthropicClient::from_env();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->model_id(), "claude-sonnet-4-6");
  EXPECT_EQ(client->endpoint(), "https://api.anthropic.com/v1/messages");
  // Called on a named client, `with_model` changes a copy. The name is kept exactly, surrounding
  // spaces included.
  EXPECT_EQ(client->with_model("  otro ").model_id(), "  otro ");
}

}  // namespace
