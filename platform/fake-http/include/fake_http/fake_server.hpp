#pragma once
// Test support: an HTTP/1.1 server in this process on 127.0.0.1 (an
// ephemeral port). It records every request as it arrived (method, target,
// headers in order, the exact body) and answers from a script of replies:
// Content-Length or chunked bodies, keep-alive or close, and the broken
// endings a client must survive (a close before the status line or in the
// middle of the body, a stall after the head).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_http {

struct RecordedHeader {
  std::string name;   // as sent
  std::string value;  // after the colon, leading blanks dropped, nothing else
  friend bool operator==(const RecordedHeader&, const RecordedHeader&) = default;
};

struct Recorded {
  std::string method;
  std::string target;  // path and query
  std::vector<RecordedHeader> headers;
  std::string body;
  std::size_t connection = 0;  // 1 for the first connection accepted, and so on

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The header names in the order they came, lower-cased.
  std::vector<std::string> header_names() const;
};

enum class Framing : std::uint8_t { ContentLength, Chunked };

enum class Ending : std::uint8_t {
  KeepAlive,        // the whole answer; the connection stays open for the next request
  Close,            // the whole answer with "connection: close", then the connection closes
  CloseBeforeHead,  // the request is read, the connection closes without a byte
  CloseMidBody,     // the head and half the body, then the connection closes
  StallAfterHead,   // the head and half the body, then nothing until the client goes
};

struct Reply {
  int status = 200;
  std::string reason;  // empty: a phrase of the server's own
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::ContentLength;
  Ending ending = Ending::KeepAlive;

  // A JSON body with its content type.
  static Reply json(int status, std::string body);
};

class FakeServer {
 public:
  // Listens at once; stops the program if no socket can be had.
  FakeServer();
  // Stops listening, ends every connection (stalled ones too) and joins.
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Queues the reply to the next request not yet answered.
  void reply(Reply reply);
  // The reply once the queue is empty (at first: 200 with "{}").
  void set_default(Reply reply);

  std::vector<Recorded> requests() const;
  std::size_t connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fake_http
