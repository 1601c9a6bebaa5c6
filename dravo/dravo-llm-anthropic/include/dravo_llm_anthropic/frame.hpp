#pragma once
// The request frame every HTTP chat provider shares: one POST of a JSON body,
// the credential's header checked before any byte goes out, send failures told
// apart from body failures, and the answer's status turned into a ChatError.
// Each provider supplies its body, URL, headers, label and record readers.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo_llm_core/chat.hpp"
#include "http/client.hpp"

namespace dravo_llm_anthropic::frame {

inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT = std::chrono::seconds(60);

// The header carrying the API key is tested and only goes over https or to a
// loopback host.
enum class HeaderKind : std::uint8_t { Plain, Credential };

struct FrameHeader {
  std::string name;
  std::string value;
  HeaderKind kind = HeaderKind::Plain;
};

struct FramePost {
  std::string label;  // names the call in send failures: "POST <label>: ..."
  std::string url;
  std::vector<FrameHeader> headers;  // in the order they are sent
  std::string body;                  // JSON
};

// The message of a provider's error record, or none when `body` is not one.
using ErrorMessageReader = std::optional<std::string> (*)(std::string_view body);

// A fresh HTTP client with the given total limit per request; a client that
// cannot be built is the Network failure "construir cliente HTTP: ...".
std::expected<http::Client, dravo_llm_core::ChatError> build_http_client(
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

// Sends `post` and yields the body of a 2xx answer; every other outcome is its
// ChatError (401/403, 429, "HTTP <code> <phrase>: <message>", "POST <label>: ...",
// "leer body: ...").
std::expected<std::string, dravo_llm_core::ChatError> post_json(const http::Client& client,
                                                                const FramePost& post,
                                                                ErrorMessageReader error_message);

// True when every byte is a tab, 32 to 126, or 128 and above.
bool is_valid_header_value(std::string_view value);

// The standard reason phrase of `status`, or "<unknown status code>".
std::string_view reason_phrase(int status);

}  // namespace dravo_llm_anthropic::frame
