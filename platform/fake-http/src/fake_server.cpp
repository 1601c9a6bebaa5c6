/*
 * Runs one thread that accepts connections and one more for each connection. A connection thread
 * loops: it reads a request, records it, takes the next scripted reply or the default, sends it,
 * then goes on, stalls or closes as the reply's ending says. All connections share one script and
 * one record, guarded by the state's mutex. The destructor has to stop accepting before it ends
 * the open connections, so that no new one slips in behind it.
 */
#include "fake_http/fake_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace fake_http {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

std::string_view phrase_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, so the loop drops what went out and tries the rest.
    // MSG_NOSIGNAL turns a client that has gone into an error return, where SIGPIPE would end the
    // test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The body as up to three chunks, with the final empty chunk when `complete`.
std::string chunked(std::string_view body, bool complete) {
  std::string out;
  // The added 1 keeps the step above 0, so the loop ends: 10 bytes give a step of 4 and chunks of
  // 4, 4 and 2. An empty body makes no chunk but the final one.
  const std::size_t step = body.size() / 3 + 1;
  for (std::size_t at = 0; at < body.size(); at += step) {
    const std::string_view piece = body.substr(at, step);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size;
    out += piece;
    out += "\r\n";
    if (!complete) return out;  // the first chunk only
  }
  if (complete) out += "0\r\n\r\n";
  return out;
}

std::string head_of(const Reply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? std::string(phrase_of(reply.status)) : reply.reason) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.framing == Framing::Chunked) {
    head += "transfer-encoding: chunked\r\n";
  } else {
    // The full size even when the ending cuts the body: 10 bytes cut in the middle announce 10 and
    // send 5, so the client can tell that some are missing.
    head += "content-length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  if (reply.ending == Ending::Close) head += "connection: close\r\n";
  head += "\r\n";
  return head;
}

// The body bytes that follow the head, whole or cut in the middle.
std::string body_of(const Reply& reply, bool complete) {
  if (reply.framing == Framing::Chunked) return chunked(reply.body, complete);
  return complete ? reply.body : reply.body.substr(0, reply.body.size() / 2);
}

}  // namespace

std::optional<std::string> Recorded::header(std::string_view name) const {
  const std::string wanted = lower_ascii(name);
  for (const auto& h : headers) {
    if (lower_ascii(h.name) == wanted) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string> Recorded::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(lower_ascii(h.name));
  return names;
}

Reply Reply::json(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("content-type", "application/json");
  reply.body = std::move(body);
  return reply;
}

struct FakeServer::State {
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  // Guards the members below; listener and port are set before the acceptor thread starts, and
  // stopping is atomic.
  mutable std::mutex mutex;
  std::deque<Reply> script;
  Reply fallback = Reply::json(200, "{}");
  std::vector<Recorded> recorded;
  std::size_t accepted = 0;
  std::set<int> open;  // connection sockets not yet closed
  struct Worker {
    std::thread thread;
    // Shared with the thread, because a Worker moves when the vector grows or is trimmed, while
    // the flag has to stay in place.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;

  void accept_loop();
  void reap_finished_workers();
  void serve(int fd, std::size_t connection);
  bool read_request(int fd, std::string& pending, Recorded& request);
  bool fill(int fd, std::string& pending);
  void wait_for_client_to_go(int fd);
  Reply next_reply();
};

void FakeServer::State::accept_loop() {
  while (!stopping) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    std::lock_guard lock(mutex);
    if (stopping) {
      ::close(fd);
      return;
    }
    reap_finished_workers();
    open.insert(fd);
    const std::size_t connection = ++accepted;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is set only after serve has released the mutex, so the join in
    // reap_finished_workers, made with the mutex held, cannot deadlock.
    workers.push_back({std::thread([this, fd, connection, done] {
                         serve(fd, connection);
                         *done = true;
                       }),
                       done});
  }
}

// Keeps many short connections (a benchmark's) from piling up threads. Called
// with the mutex held; a finished worker only has its return left to run.
void FakeServer::State::reap_finished_workers() {
  std::erase_if(workers, [](Worker& worker) {
    if (!*worker.done) return false;
    worker.thread.join();
    return true;
  });
}

// Appends what the socket has to `pending`; false at the end of the stream.
bool FakeServer::State::fill(int fd, std::string& pending) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

// Takes one request from `pending` and the socket; bytes past its end stay in `pending` for the
// next call. False when the stream ends early or the request line lacks its two spaces; the caller
// then ends the connection and records nothing.
bool FakeServer::State::read_request(int fd, std::string& pending, Recorded& request) {
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(fd, pending)) return false;
  }
  const std::string head = pending.substr(0, head_end);
  pending.erase(0, head_end + 4);

  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t first = request_line.find(' ');
  // Without a first space, first + 1 wraps to 0 and this search finds nothing either. In "GET /a
  // HTTP/1.1" the spaces are at 3 and 6, which leaves "/a" as the target.
  const std::size_t second = request_line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  request.method = request_line.substr(0, first);
  request.target = request_line.substr(first + 1, second - first - 1);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    // Moves on before the colon test, so that a line without a colon is skipped and not read
    // again; npos marks the last header and ends the loop.
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value_start = colon + 1;
    while (value_start < line.size() && (line[value_start] == ' ' || line[value_start] == '\t'))
      ++value_start;
    request.headers.push_back({line.substr(0, colon), line.substr(value_start)});
  }

  std::size_t length = 0;
  if (const auto declared = request.header("content-length")) {
    std::from_chars(declared->data(), declared->data() + declared->size(), length);
  }
  while (pending.size() < length) {
    if (!fill(fd, pending)) return false;
  }
  request.body = pending.substr(0, length);
  pending.erase(0, length);
  return true;
}

Reply FakeServer::State::next_reply() {
  std::lock_guard lock(mutex);
  // The fallback is copied and stays for later requests; a scripted reply is moved out and used
  // once.
  if (script.empty()) return fallback;
  Reply reply = std::move(script.front());
  script.pop_front();
  return reply;
}

// Holds a stalled connection until the client closes it or the server stops.
void FakeServer::State::wait_for_client_to_go(int fd) {
  char buffer[4096];
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    // Waits 50 ms at most, so that stopping is noticed on a quiet connection too. What the client
    // still sends is read and dropped.
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void FakeServer::State::serve(int fd, std::size_t connection) {
  std::string pending;
  for (;;) {
    Recorded request;
    request.connection = connection;
    if (!read_request(fd, pending, request)) break;
    const bool client_closes = lower_ascii(request.header("connection").value_or("")) == "close";
    {
      // Recorded before any byte of the answer goes out, so a client that has its answer can find
      // its request in requests().
      std::lock_guard lock(mutex);
      recorded.push_back(request);
    }
    const Reply reply = next_reply();
    if (reply.ending == Ending::CloseBeforeHead) break;
    const bool complete = reply.ending == Ending::KeepAlive || reply.ending == Ending::Close;
    if (!send_all(fd, head_of(reply) + body_of(reply, complete))) break;
    if (reply.ending == Ending::StallAfterHead) {
      wait_for_client_to_go(fd);
      break;
    }
    // A client that sent "connection: close" gets the whole answer and then the close, even when
    // the reply says KeepAlive.
    if (reply.ending != Ending::KeepAlive || client_closes) break;
  }
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that the system has already given to something else.
  std::lock_guard lock(mutex);
  open.erase(fd);
  ::close(fd);
}

FakeServer::FakeServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listener < 0) die("fake_http: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one.
  address.sin_port = 0;
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("fake_http: bind");
  if (::listen(s.listener, 64) != 0) die("fake_http: listen");
  socklen_t size = sizeof address;
  if (::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    die("fake_http: getsockname");
  s.port = ntohs(address.sin_port);
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

FakeServer::~FakeServer() {
  State& s = *state_;
  s.stopping = true;
  ::shutdown(s.listener, SHUT_RDWR);
  // The shutdown wakes a blocked accept. After this join no worker can be added, and the
  // listener's number is no longer in use when it is closed.
  s.acceptor.join();
  ::close(s.listener);
  std::vector<State::Worker> workers;
  {
    std::lock_guard lock(s.mutex);
    for (const int fd : s.open) ::shutdown(fd, SHUT_RDWR);
    // The threads are joined without the mutex, since each needs it at the end of serve to erase
    // its socket.
    workers.swap(s.workers);
  }
  for (auto& worker : workers) worker.thread.join();
}

std::uint16_t FakeServer::port() const {
  return state_->port;
}

std::string FakeServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void FakeServer::reply(Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->script.push_back(std::move(reply));
}

void FakeServer::set_default(Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(reply);
}

std::vector<Recorded> FakeServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

// Counts closed connections too, and those that never sent a whole request.
std::size_t FakeServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

}  // namespace fake_http
