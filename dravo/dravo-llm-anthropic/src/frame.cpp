/*
 * Posts a prepared request and sorts the outcome into a body or a ChatError. `post_json` checks
 * credential headers and the transport before it sends anything, so a refused key causes no
 * traffic. It then maps a failed exchange to a Network error and the status code to the body or to
 * an error kind. The provider supplies the function that finds the message in an error body; the
 * raw body stands in when that finds none.
 */
#include "dravo_llm_anthropic/frame.hpp"

#include <cstdio>

#include "unicode/unicode.hpp"

namespace dravo_llm_anthropic::frame {

using dravo_llm_core::ChatError;

namespace {

// 65536 bytes, the limit on the service's own text inside an error message.
constexpr std::size_t MAX_ERROR_TEXT = std::size_t{64} << 10;

// Refuses to send a key in the clear to another host. The URL is parsed as the
// HTTP client will parse it; a URL it cannot parse fails later, at the POST.
std::optional<ChatError> credential_transport(const FramePost& post) {
  // Without a credential header there is nothing to protect, so plain http to any host is let
  // through.
  bool has_credential = false;
  for (const auto& header : post.headers) has_credential |= header.kind == HeaderKind::Credential;
  if (!has_credential) return std::nullopt;
  const auto url = http::parse_url(post.url);
  if (!url || url->scheme != "http" || url->is_loopback()) return std::nullopt;
  // Only the host is quoted, so neither the key nor the URL's path and query reach the error text.
  return ChatError{ChatError::Backend{"no envío la api key sin cifrar a «" + url->host +
                                      "»: usa https (por http solo a un servidor local)"}};
}

// The code is padded to three digits, so 7 would print as "007", and 529 gives "529 <unknown
// status code>". Sixteen bytes hold any 32-bit int with its sign and terminator.
std::string status_line(int status) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d", status);
  return std::string(code) + " " + std::string(reason_phrase(status));
}

}  // namespace

std::expected<http::Client, ChatError> build_http_client(std::chrono::milliseconds timeout) {
  auto client = http::Client::create(http::Options{.timeout = timeout});
  if (!client)
    return std::unexpected(ChatError{ChatError::Network{"construir cliente HTTP: " + client.error()}});
  return std::move(*client);
}

// Tab, printable ASCII and bytes from 128 up pass; other control bytes and DEL do not. CR and LF
// matter most, since they would end the header line early. An empty value passes because the loop
// never runs.
bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, the byte 0xC3 of an accented letter would be negative and fail the `<
    // 32` test; as unsigned it is 195 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte == 127)) return false;
  }
  return true;
}

std::expected<std::string, ChatError> post_json(const http::Client& client, const FramePost& post,
                                                ErrorMessageReader error_message) {
  std::vector<http::Header> headers;
  for (const auto& header : post.headers) {
    // Only credential values are checked here, and the error leaves the value out.
    if (header.kind == HeaderKind::Credential && !is_valid_header_value(header.value)) {
      return std::unexpected(ChatError{ChatError::Backend{"api key con bytes inválidos"}});
    }
    headers.push_back({header.name, header.value});
  }
  // This has to come before the POST: once the request is sent, the key is already on the wire.
  if (auto refused = credential_transport(post)) return std::unexpected(std::move(*refused));

  auto response = client.post(post.url, headers, post.body);
  if (!response) {
    const http::Failure& failure = response.error();
    // The stage tells a request that got no usable reply from one whose body broke off; only the
    // first names the label.
    if (failure.stage == http::Stage::Send) {
      return std::unexpected(ChatError{ChatError::Network{"POST " + post.label + ": " + failure.message}});
    }
    return std::unexpected(ChatError{ChatError::Network{"leer body: " + failure.message}});
  }

  const int status = response->status;
  // These statuses have their own error kinds and drop the body, so they are tested before the
  // general message is built.
  if (status == 401 || status == 403) return std::unexpected(ChatError{ChatError::InvalidCredential{}});
  if (status == 429) return std::unexpected(ChatError{ChatError::RateLimited{}});
  // Redirects are not successes: a 302 with an empty body falls through and ends as "HTTP 302
  // Found: ".
  if (status >= 200 && status <= 299) return std::move(response->body);
  // An error body may be as large as any answer; a message needs its start.
  const std::string message =
      unicode::capped(error_message(response->body).value_or(unicode::to_valid_utf8(response->body)), MAX_ERROR_TEXT);
  // An empty message from `error_message` still counts as found, so {"error":{}} leaves nothing
  // after the colon instead of showing the raw JSON. A raw body is repaired to valid UTF-8 before
  // it is cut.
  return std::unexpected(ChatError{ChatError::Backend{"HTTP " + status_line(status) + ": " + message}});
}

// The views point at string literals, so they stay valid for the whole program. A code outside the
// table, such as 529, gets the placeholder, never an empty phrase.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace dravo_llm_anthropic::frame
