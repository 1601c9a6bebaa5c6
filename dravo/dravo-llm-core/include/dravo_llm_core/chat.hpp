#pragma once
// The records of one chat exchange with a language model, whichever backend
// serves it: the request, the answer and the failure kinds.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dravo_llm_core {

enum class Role : std::uint8_t { User, Assistant };

struct ChatImage {
  std::string mime_type;  // e.g. "image/jpeg"
  std::string data;       // the image bytes in standard base64
  friend bool operator==(const ChatImage&, const ChatImage&) = default;
};

struct ChatMessage {
  Role role = Role::User;
  std::string content;
  std::vector<ChatImage> images;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct ChatRequest {
  std::vector<ChatMessage> messages;  // oldest first
  std::optional<std::string> system;
  std::uint32_t max_tokens = 0;
  float temperature = 0.2f;

  // One user message with `content` and no images, no system prompt, temperature 0.2.
  static ChatRequest una_vuelta(std::string content, std::uint32_t max_tokens);

  // The request with `system` as its system prompt, replacing any earlier one.
  [[nodiscard]] ChatRequest con_sistema(std::string system) &&;
  [[nodiscard]] ChatRequest con_sistema(std::string system) const&;
  // The request with `t` clamped to [0, 1]; NaN is kept as it is.
  [[nodiscard]] ChatRequest con_temperatura(float t) &&;
  [[nodiscard]] ChatRequest con_temperatura(float t) const&;
};

// Why an answer ended, in the backend's own words ("end_turn", "mock_end", ...).
struct StopReason {
  std::string text;
  friend bool operator==(const StopReason&, const StopReason&) = default;
};

struct ChatUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t cache_read_input_tokens = 0;
  std::uint32_t cache_creation_input_tokens = 0;
  friend bool operator==(const ChatUsage&, const ChatUsage&) = default;
};

struct ChatResponse {
  std::string text;
  std::optional<StopReason> stop_reason;  // absent when the backend sent none
  std::optional<ChatUsage> usage;         // absent when the backend reported none
  friend bool operator==(const ChatResponse&, const ChatResponse&) = default;
};

struct ChatError {
  // What is missing: an environment variable's name, or a missing program's message.
  struct MissingCredential {
    std::string what;
    friend bool operator==(const MissingCredential&, const MissingCredential&) = default;
  };
  struct InvalidCredential {
    friend bool operator==(const InvalidCredential&, const InvalidCredential&) = default;
  };
  struct RateLimited {
    friend bool operator==(const RateLimited&, const RateLimited&) = default;
  };
  struct Network {
    std::string description;
    friend bool operator==(const Network&, const Network&) = default;
  };
  struct Backend {
    std::string description;
    friend bool operator==(const Backend&, const Backend&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  std::variant<MissingCredential, InvalidCredential, RateLimited, Network, Backend, Cancelled> kind;
  friend bool operator==(const ChatError&, const ChatError&) = default;
};

// The fixed Spanish display text, e.g. "error de red: timeout".
std::string to_string(const ChatError& error);

}  // namespace dravo_llm_core
