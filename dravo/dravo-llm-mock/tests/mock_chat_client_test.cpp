/*
 * Pins the mock's two ways of answering, the echo and the ordered rules, and its streaming. Each
 * test builds one const client and compares answers with fixed texts; no server or environment is
 * needed.
 */
#include "dravo_llm_mock/mock_chat_client.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dravo_llm_core::ChatMessage;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_mock::Donde;
using dravo_llm_mock::MockChatClient;

ChatRequest turns(std::vector<std::pair<Role, std::string>> list) {
  ChatRequest request;
  for (auto& [role, text] : list) request.messages.push_back(ChatMessage{role, std::move(text), {}});
  return request;
}

TEST(MockChatClient, DefaultEchoesTheLastUserTurn) {
  const MockChatClient mock;
  EXPECT_EQ(mock.model_id(), "dravo-llm-mock");

  // With no messages there is nothing to echo, so the prefix stands alone.
  const auto empty = mock.complete(ChatRequest{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "mock:: ");
  EXPECT_EQ(empty->stop_reason->text, "mock_end");
  EXPECT_EQ(empty->usage, ChatUsage{});

  const auto dialogue =
      turns({{Role::User, "uno"}, {Role::Assistant, "a"}, {Role::User, "dos"}, {Role::Assistant, "b"}});
  // The search runs from the end: it passes the assistant's "b" and stops at "dos" before reaching
  // "uno".
  EXPECT_EQ(mock.complete(dialogue)->text, "mock:: dos");
  EXPECT_EQ(mock.complete(ChatRequest::una_vuelta("hola", 8).con_sistema("sys"))->text, "mock:: hola");
}

TEST(MockChatClient, FirstMatchingRuleAnswers) {
  // The order is what is tested. "Pan y pan" contains both the second and the third pattern and
  // gets "con P" from the earlier one. The empty pattern matches everything, so the "nunca" rule
  // after it is not reached.
  const MockChatClient mock({
      {Donde::Sistema, "tejedor", "tejido"},
      {Donde::Usuario, "Pan", "con P"},
      {Donde::Usuario, "pan", "con p"},
      {Donde::Usuario, "", "siempre"},
      {Donde::Usuario, "nunca", "inalcanzable"},
  });
  struct Case {
    const char* name;
    ChatRequest request;
    const char* text;
  } cases[] = {
      {"system rule", ChatRequest::una_vuelta("pan", 1).con_sistema("eres el tejedor"), "tejido"},
      {"case-sensitive substring", ChatRequest::una_vuelta("un pan duro", 1), "con p"},
      {"earlier rule wins", ChatRequest::una_vuelta("Pan y pan", 1), "con P"},
      {"system rule needs a prompt", ChatRequest::una_vuelta("tejedor", 1), "siempre"},
      {"empty pattern stops the walk", ChatRequest::una_vuelta("nunca", 1), "siempre"},
      {"user rule reads the last user turn", turns({{Role::User, "pan"}, {Role::User, "agua"}}), "siempre"},
  };
  for (const auto& c : cases) EXPECT_EQ(mock.complete(c.request)->text, c.text) << c.name;
}

TEST(MockChatClient, StreamDeliversTheAnswerOnce) {
  const MockChatClient mock;
  const auto request = ChatRequest::una_vuelta("eco", 8);
  std::vector<std::string> fragments;
  // The mock defines no stream of its own, so this exercises the inherited one: the whole text
  // arrives as a single fragment and the result equals that of complete.
  const auto streamed = mock.stream(request, [&](std::string_view f) { fragments.emplace_back(f); });
  EXPECT_EQ(streamed, mock.complete(request));
  EXPECT_EQ(fragments, std::vector<std::string>{"mock:: eco"});
}

}  // namespace
