/*
 * Runs the observing wrapper over small fake clients and checks the heartbeat files that each call
 * leaves behind. The fixture points the runtime folder at a scratch directory, so the files can be
 * read back raw or through ia_latido::leer_en. The fakes cover a call held open, a failure, a
 * stream and an exception, which together show when the in-use file exists and when an outcome is
 * written.
 */
#include "dravo_llm/observado.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "dravo_llm_mock/mock_chat_client.hpp"
#include "env/env.hpp"
#include "ia_latido/pulso.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

namespace fs = std::filesystem;
using dravo_llm_core::ChatClient;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  // With an error_code the iterator for a missing folder is simply at its end, so a missing folder
  // and an empty one both give an empty list.
  std::error_code error;
  for (const auto& e : fs::directory_iterator(folder, error)) files.push_back(e.path());
  return files;
}

// Splits a heartbeat line at its tabs.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  // Only the first line is split; without a newline, find gives npos and the whole text is taken.
  // An empty field after a final tab is not counted: "a\tb\t" gives two fields.
  std::stringstream s(line.substr(0, line.find('\n')));
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  return out;
}

// Heartbeat files go to a scratch runtime folder for the test's lifetime.
class ObservadoTest : public ::testing::Test {
 protected:
  // Must stay declared before `scope`, whose initializer uses its path. Members are destroyed in
  // reverse, so the fake environment ends before the folder object does.
  outside_tool::ScratchDir runtime{TEST_BINARY_DIR};
  env::ScopedEnv scope{
      env::FakeEnv{{"XDG_RUNTIME_DIR", runtime.path().string()}, {"PELANDOR_APP", "notas/app"}}};
  fs::path root() const { return runtime.path() / "pelandor-ia"; }
};

// Answers only once the test lets it, so the test can look at a call in flight.
class GatedClient final : public ChatClient {
 public:
  std::string_view model_id() const override { return "modelo-x"; }
  std::expected<ChatResponse, ChatError> complete(const ChatRequest&) const override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets the test thread get through wait_until_entered and
    // release. The predicate also covers a release that came before the wait.
    changed_.wait(lock, [&] { return released_; });
    return ChatResponse{"listo", std::nullopt, std::nullopt};
  }
  void wait_until_entered() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() const {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Mutable because complete is const in the interface. Both flags are guarded by mutex_ and are
  // never reset, so one instance holds back a single call; a later one would pass straight
  // through.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool entered_ = false;
  mutable bool released_ = false;
};

TEST_F(ObservadoTest, InUseFileLastsExactlyAsLongAsTheCall) {
  const auto gated = std::make_shared<GatedClient>();
  const auto client = dravo_llm::observar(gated, "mock", "vormo");
  EXPECT_EQ(client->model_id(), "modelo-x");

  std::expected<ChatResponse, ChatError> result;
  std::thread call([&] { result = client->complete(ChatRequest::una_vuelta("hola", 16)); });
  // The wrapper announces before it runs the call, so once the fake has been entered the in-use
  // file is already written. Without this wait the test would race with the thread.
  gated->wait_until_entered();
  const auto in_flight = files_in(root() / "uso");
  ASSERT_EQ(in_flight.size(), 1u);
  const auto in_use = fields(slurp(in_flight[0]));
  ASSERT_EQ(in_use.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{in_use[0], in_use[1], in_use[2]}),
            (std::vector<std::string>{"vormo", "mock", "modelo-x"}));
  // The last-call record belongs to a finished call, so it must not exist yet.
  EXPECT_FALSE(fs::exists(root() / "ultimo" / "vormo"));
  gated->release();
  // `result` is written by the other thread and may only be read after the join. The outcome is
  // recorded before complete returns, so the files are final by then as well.
  call.join();

  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "listo");
  EXPECT_TRUE(files_in(root() / "uso").empty());
  const auto last = fields(slurp(root() / "ultimo" / "vormo"));
  // The fields at positions 2 and 5 are not compared, only counted.
  ASSERT_EQ(last.size(), 7u);
  EXPECT_EQ(last[0], "vormo");
  EXPECT_EQ(last[1], "ok");
  EXPECT_EQ(last[3], "mock");
  EXPECT_EQ(last[4], "modelo-x");
  EXPECT_EQ(last[6], "?");
}

// Fails with a multi-line description, and streams in two fragments.
class FailingClient final : public ChatClient {
 public:
  std::string_view model_id() const override { return "m"; }
  std::expected<ChatResponse, ChatError> complete(const ChatRequest&) const override {
    return std::unexpected(ChatError{ChatError::Backend{"HTTP 529\n{\"error\":\"overloaded\"}"}});
  }
  std::expected<ChatResponse, ChatError> stream(const ChatRequest&, const OnChunk& on_chunk) const override {
    on_chunk("ho");
    on_chunk("la");
    return ChatResponse{"hola", std::nullopt, std::nullopt};
  }
};

TEST_F(ObservadoTest, FailureIsRecordedAndReturnedUnchanged) {
  const auto client = dravo_llm::observar(std::make_shared<FailingClient>(), "anthropic", "vormo");
  const auto result = client->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(result);
  // The caller gets both lines of the description, unlike the record checked below.
  EXPECT_EQ(result.error(), (ChatError{ChatError::Backend{"HTTP 529\n{\"error\":\"overloaded\"}"}}));

  const auto pulso = ia_latido::leer_en(root());
  EXPECT_TRUE(pulso.usos.empty());
  ASSERT_EQ(pulso.ultimos.size(), 1u);
  EXPECT_FALSE(pulso.ultimos[0].ok);
  EXPECT_EQ(pulso.ultimos[0].backend, "anthropic");
  // The record stops at the newline: "HTTP 529" is kept and the JSON line after it is not.
  EXPECT_EQ(pulso.ultimos[0].error, "error del backend: HTTP 529");
}

TEST_F(ObservadoTest, StreamUsesTheWrappedStreamAndIsObserved) {
  // This fake's complete always fails, so an "ok" record with both fragments can only come from
  // its stream.
  const auto client = dravo_llm::observar(std::make_shared<FailingClient>(), "claude-cli", "vormo");
  std::vector<std::string> fragments;
  const auto result =
      client->stream(ChatRequest::una_vuelta("x", 1), [&](std::string_view f) { fragments.emplace_back(f); });
  ASSERT_TRUE(result);
  EXPECT_EQ(fragments, (std::vector<std::string>{"ho", "la"}));
  const auto pulso = ia_latido::leer_en(root());
  ASSERT_EQ(pulso.ultimos.size(), 1u);
  EXPECT_TRUE(pulso.ultimos[0].ok);
  EXPECT_EQ(pulso.ultimos[0].backend, "claude-cli");
}

TEST_F(ObservadoTest, DefaultAppNameAndTheMock) {
  // No application is given, so the name comes from PELANDOR_APP: "notas/app" turns into
  // "notas-app", which also serves as the file name under ultimo.
  const auto client = dravo_llm::observar(std::make_shared<dravo_llm_mock::MockChatClient>(), "mock");
  // The reference cast throws if observar returned anything but the wrapper, which fails the test.
  const auto& observed = dynamic_cast<const dravo_llm::Observado&>(*client);
  EXPECT_EQ(observed.app(), "notas-app");
  EXPECT_EQ(client->complete(ChatRequest::una_vuelta("eco", 8))->text, "mock:: eco");
  EXPECT_TRUE(slurp(root() / "ultimo" / "notas-app").starts_with("notas-app\tok\t"));
}

// Throws from inside the call, as a caller abandoning it would unwind.
class ThrowingClient final : public ChatClient {
 public:
  std::string_view model_id() const override { return "m"; }
  std::expected<ChatResponse, ChatError> complete(const ChatRequest&) const override {
    throw std::runtime_error("abandoned");
  }
};

TEST_F(ObservadoTest, AbandonedCallLeavesNoTrace) {
  const auto client = dravo_llm::observar(std::make_shared<ThrowingClient>(), "mock", "vormo");
  EXPECT_THROW((void)client->complete(ChatRequest::una_vuelta("x", 1)), std::runtime_error);
  // Holds whether the uso folder is empty or absent, since files_in gives an empty list for both.
  EXPECT_TRUE(files_in(root() / "uso").empty());
  EXPECT_FALSE(fs::exists(root() / "ultimo" / "vormo"));
}

}  // namespace
