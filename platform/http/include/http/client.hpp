#pragma once
// A thin HTTP client over libcurl: one POST per call, the whole answer read
// into memory, a total time limit per request.
//
// One `Client` holds one connection pool (with its DNS and TLS session
// caches), shared by every call made through it or through its copies and
// locked, so calls from several threads at once are safe. Only http and https
// URLs are used, redirects are never followed (a 3xx is returned like any
// other answer) and TLS certificates are always verified.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Header {
  std::string name;
  std::string value;  // sent as given, also when empty
};

struct Options {
  // Covers connecting, sending and reading the whole answer.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // An answer body past this size fails as a body failure.
  std::size_t max_body_bytes = std::size_t{32} << 20;
};

struct Response {
  int status = 0;
  std::string body;
};

// Where a call failed: before the answer's head had arrived, or while reading its body.
enum class Stage : std::uint8_t { Send, Body };

struct Failure {
  Stage stage = Stage::Send;
  std::string message;  // libcurl's text, or the body limit's
};

// The parts of a URL as libcurl reads it (no scheme is guessed).
struct Url {
  std::string scheme;  // lower case
  std::string host;    // an IPv6 address in brackets
  // localhost, 127.0.0.0/8 or [::1].
  bool is_loopback() const;
};

std::expected<Url, std::string> parse_url(std::string_view url);

class Client {
 public:
  // Fails with libcurl's text when it cannot be initialised.
  static std::expected<Client, std::string> create(Options options = {});

  // POSTs `body` to `url` with `headers` in their order (no "Expect:" header is
  // sent). Any answer that arrives whole is a Response, whatever its status.
  std::expected<Response, Failure> post(std::string_view url, const std::vector<Header>& headers,
                                        std::string_view body) const;

  const Options& options() const;

 private:
  struct Shared;
  explicit Client(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<const Shared> shared_;
};

}  // namespace http
