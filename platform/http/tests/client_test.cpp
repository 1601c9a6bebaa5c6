/*
 * Checks the client by posting to fake servers and comparing the answer, or the Failure, with what
 * was scripted and what the server recorded. Replies are set up before the post, because a post
 * blocks until it has an answer, an error or a timeout. Two behaviours need a fresh process, since
 * loaded libraries and proxy variables belong to the process as a whole: one goes through a death
 * test, the other runs this same binary again with a chosen environment. URL parsing is checked
 * without any connection.
 */
#include "http/client.hpp"

#include <gtest/gtest.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "env/env.hpp"
#include "fake_http/fake_server.hpp"

namespace {

using fake_http::Ending;
using fake_http::FakeServer;
using fake_http::Framing;
using fake_http::Reply;

// Each call builds a new client with its own connection pool, so a test that counts connections
// has to keep one client and reuse it.
http::Client client(http::Options options = {}) {
  auto made = http::Client::create(options);
  if (!made) ADD_FAILURE() << made.error();
  return *made;
}

// A loopback port nobody listens on.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind takes a free one and getsockname reads it back. The socket never
  // listens, and once it is closed a connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Walks the objects mapped into this process and matches part of the path, so a versioned name
// such as libcurl.so.4 counts. The callback must convert to a plain function pointer and cannot
// capture, hence the result travels through `out`.
bool libcurl_loaded() {
  bool found = false;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (std::string_view(info->dlpi_name).find("libcurl") != std::string_view::npos) *static_cast<bool*>(out) = true;
        // Zero continues the walk; any other value would end it.
        return 0;
      },
      &found);
  return found;
}

// A program that links the client starts without libcurl and its libraries; the
// first client opens it. In a fresh process of its own: other tests open it.
TEST(HttpClientDeathTest, LibcurlIsOpenedByTheFirstClientNotAtStart) {
  // This style runs the binary again for the child instead of only forking, so the child does not
  // inherit a libcurl that an earlier test opened here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed: 1 is loaded at start, 2 is no client, 3 is a client
  // without the library mapped.
  EXPECT_EXIT(
      {
        if (libcurl_loaded()) std::_Exit(1);
        if (!http::Client::create()) std::_Exit(2);
        std::_Exit(libcurl_loaded() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HttpClient, SendsHeadersInOrderAndTheExactBody) {
  FakeServer server;
  server.reply(Reply::json(201, R"({"ok":true})"));
  // 10 bytes of JSON, two of them the UTF-8 form of one letter, plus 200,000 make 200,010 bytes.
  const std::string body = std::string("{\"a\":\"\xc3\xb1\"}") + std::string(200'000, 'x');
  auto response = client().post(server.url("/v1/messages?x=1"),
                                {{"x-api-key", "k\xc3\xa9y"},
                                 {"anthropic-version", "2023-06-01"},
                                 {"content-type", "application/json"},
                                 {"x-empty", ""}},
                                body);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"ok":true})");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v1/messages?x=1");
  EXPECT_EQ(got.body, body);
  EXPECT_EQ(got.header("x-api-key"), "k\xc3\xa9y");
  // An empty string means the header arrived, while nullopt means it did not. header_line writes
  // "x-empty;" because libcurl drops a header given as "x-empty:" with nothing after it.
  EXPECT_EQ(got.header("x-empty"), "");
  EXPECT_EQ(got.header("expect"), std::nullopt);  // a large body is sent without waiting for 100
  // libcurl adds headers of its own, such as Host, so the order is compared after filtering to the
  // four given here.
  std::vector<std::string> ours;
  for (const auto& name : got.header_names()) {
    if (name == "x-api-key" || name == "anthropic-version" || name == "content-type" || name == "x-empty") {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "content-type", "x-empty"}));
}

TEST(HttpClient, ReadsContentLengthAndChunkedBodiesAlike) {
  for (const Framing framing : {Framing::ContentLength, Framing::Chunked}) {
    FakeServer server;
    Reply reply = Reply::json(500, R"({"error":{"message":"Overloaded"}})");
    reply.framing = framing;
    server.reply(reply);
    auto response = client().post(server.url(), {}, "{}");
    // A 500 is still a Response: post returns a Failure for transport errors and oversized bodies,
    // not for a status.
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, R"({"error":{"message":"Overloaded"}})");
  }
}

TEST(HttpClient, ReusesConnectionsAcrossCallsAndCopies) {
  FakeServer server;
  const http::Client one = client();
  const http::Client copy = one;
  // This view has a null data pointer, which post replaces with "" before handing it to libcurl.
  ASSERT_TRUE(one.post(server.url(), {}, std::string_view{}));  // an empty body is still a body
  ASSERT_TRUE(copy.post(server.url(), {}, "2"));
  ASSERT_TRUE(one.post(server.url(), {}, "3"));
  // Each post makes and frees its own easy handle; the connection outlives it in the share object,
  // which both copies hold through one shared_ptr.
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.requests().at(0).body, "");
  EXPECT_EQ(server.requests().at(0).header("content-length"), "0");

  // An answer that closes its connection makes the next call open another.
  FakeServer closing;
  Reply close = Reply::json(200, "{}");
  close.ending = Ending::Close;
  closing.set_default(close);
  ASSERT_TRUE(one.post(closing.url(), {}, "1"));
  ASSERT_TRUE(one.post(closing.url(), {}, "2"));
  EXPECT_EQ(closing.connections(), 2u);
}

// The stage follows head_arrived, which on_header sets at the blank line after a status of 200 or
// more.
TEST(HttpClient, FailuresBeforeTheHeadAreSendFailuresAndAfterItBodyFailures) {
  struct Case {
    const char* name;
    Ending ending;
    Framing framing;
    http::Stage stage;
  };
  const Case cases[] = {
      {"close before head", Ending::CloseBeforeHead, Framing::ContentLength, http::Stage::Send},
      {"close mid body", Ending::CloseMidBody, Framing::ContentLength, http::Stage::Body},
      {"close mid chunked body", Ending::CloseMidBody, Framing::Chunked, http::Stage::Body},
      {"stall after head", Ending::StallAfterHead, Framing::ContentLength, http::Stage::Body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    Reply reply = Reply::json(200, R"({"content":[{"type":"text","text":"hola"}]})");
    reply.ending = c.ending;
    reply.framing = c.framing;
    server.reply(reply);
    // The short limit is what ends the stalled case, which would otherwise wait for the default 60
    // seconds.
    auto response = client({.timeout = std::chrono::milliseconds(300)}).post(server.url(), {}, "{}");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, c.stage);
    EXPECT_FALSE(response.error().message.empty());
  }
}

// The two texts without a scheme fail in make_url. The ftp and file URLs parse, and are turned
// down in easy_perform by the protocol list; the refused port fails on connecting.
TEST(HttpClient, UnusableTargetsFailBeforeAnyAnswer) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  for (const std::string& url : {refused, std::string("no es una url"), std::string("ftp://127.0.0.1/x"),
                                 std::string("file:///etc/passwd"), std::string("127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    auto response = client().post(url, {}, "{}");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, http::Stage::Send);
    EXPECT_FALSE(response.error().message.empty());
  }
}

TEST(HttpClient, RedirectsAreAnswersNotFollowed) {
  FakeServer target;
  FakeServer server;
  Reply redirect;
  redirect.status = 302;
  redirect.headers.emplace_back("location", target.url("/stolen"));
  server.reply(redirect);
  auto response = client().post(server.url(), {{"x-api-key", "secret"}}, "{}");
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 302);
  // Counting connections is stricter than counting requests: the host in the location header is
  // not even dialled.
  EXPECT_EQ(target.connections(), 0u);
}

// With a declared length, on_header sees 5000 > 1000 and stops at the blank line. A chunked answer
// declares none, so on_body refuses the piece that would pass 1000. Both end in the same message.
TEST(HttpClient, BodiesPastTheLimitFailWhileReadingTheBody) {
  for (const Framing framing : {Framing::ContentLength, Framing::Chunked}) {
    FakeServer server;
    Reply reply = Reply::json(200, std::string(5000, 'x'));
    reply.framing = framing;
    server.reply(reply);
    server.reply(Reply::json(200, std::string(1000, 'y')));
    const http::Client limited = client({.max_body_bytes = 1000});
    auto response = limited.post(server.url(), {}, "{}");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, http::Stage::Body);
    EXPECT_EQ(response.error().message, "the answer is larger than 1000 bytes");
    // Both checks use a strict comparison, so 1000 against a limit of 1000 passes.
    auto at_limit = limited.post(server.url(), {}, "{}");  // exactly the limit still fits
    ASSERT_TRUE(at_limit) << at_limit.error().message;
    EXPECT_EQ(at_limit->body.size(), 1000u);
  }
}

TEST(HttpClient, CallsFromSeveralThreadsShareOneClient) {
  FakeServer server;
  const http::Client shared = client();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) ok += shared.post(server.url(), {}, "{}").has_value() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 40);
  EXPECT_EQ(server.requests().size(), 40u);
  // Each of the four threads has one post in flight at a time, so 40 posts need at most four
  // connections when idle ones are reused.
  EXPECT_LE(server.connections(), 4u);
}

// Run by the test below in a process of its own whose environment names a
// proxy; skipped when run with the rest.
TEST(HttpClientUnderProxy, PostsTheKeyToTheLoopbackTarget) {
  // Unset in an ordinary run; the test below sets it for the child process.
  const auto target = env::get("HTTP_CLIENT_TEST_TARGET");
  if (!target) GTEST_SKIP() << "run by ALoopbackTargetIsNeverReachedThroughAProxy";
  auto response = client().post(*target, {{"x-api-key", "secreto"}}, "{}");
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
}

// A key for a local server over plain http must not travel to a proxy host.
TEST(HttpClient, ALoopbackTargetIsNeverReachedThroughAProxy) {
  FakeServer target;
  target.set_default(Reply::json(200, "{}"));
  FakeServer proxy;
  proxy.set_default(Reply::json(200, "{}"));
  // The second URL names the host, which is_loopback matches as text rather than as an address.
  for (const std::string& url : {target.url("/v1"), "http://localhost:" + std::to_string(target.port()) + "/v1"}) {
    const std::string target_entry = "HTTP_CLIENT_TEST_TARGET=" + url;
    const std::string proxy_url = proxy.url("");
    // Both spellings are given because libcurl reads http_proxy in lower case only.
    const std::string entries[] = {target_entry, "http_proxy=" + proxy_url, "HTTP_PROXY=" + proxy_url,
                                   "ALL_PROXY=" + proxy_url, "all_proxy=" + proxy_url};
    // This is the child's whole environment, so no inherited no_proxy can hide a use of the proxy.
    // It points into `entries` and is filled before the fork, leaving the child nothing to
    // allocate.
    std::vector<char*> environment;
    for (const auto& e : entries) environment.push_back(const_cast<char*>(e.c_str()));
    environment.push_back(nullptr);
    // The filter keeps the child to the one proxy test, so it does not fork again.
    const char* argv[] = {"client_test", "--gtest_filter=HttpClientUnderProxy.*", nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execve("/proc/self/exe", const_cast<char* const*>(argv), environment.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << url;
  }
  // A skipped test also exits with 0, so these two requests, one per URL, prove that the child
  // really posted.
  EXPECT_EQ(target.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(HttpUrl, SchemeHostAndLoopback) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"https://api.anthropic.com/v1/messages", "https", "api.anthropic.com", false},
      {"HTTP://LocalHost:11434/v1/chat/completions", "http", "localhost", true},
      {"http://127.0.0.1:8080/", "http", "127.0.0.1", true},
      {"http://127.8.9.10/", "http", "127.8.9.10", true},
      {"http://[::1]:11434/", "http", "[::1]", true},
      {"http://10.0.0.1/", "http", "10.0.0.1", false},
      {"http://localhost.example.com/", "http", "localhost.example.com", false},
      {"http://128.0.0.1/", "http", "128.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = http::parse_url(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->is_loopback(), c.loopback);
  }
  EXPECT_FALSE(http::parse_url("127.0.0.1/sin-esquema"));
  EXPECT_FALSE(http::parse_url(""));
}

}  // namespace
