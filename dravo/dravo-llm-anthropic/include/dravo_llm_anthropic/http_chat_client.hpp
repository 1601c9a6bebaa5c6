#pragma once
// What every HTTP chat client holds besides its key (endpoint, model, the
// shared HTTP client), and the builders that replace one field of it. `Self`
// is the provider's own client type.

#include <string>
#include <utility>

#include "dravo_llm_core/chat_client.hpp"
#include "http/client.hpp"

namespace dravo_llm_anthropic::frame {

template <typename Self>
class HttpChatClient : public dravo_llm_core::ChatClient {
 public:
  // The same client, HTTP client included, with that one field replaced.
  [[nodiscard]] Self with_model(std::string model) && {
    model_ = std::move(model);
    return std::move(self());
  }
  [[nodiscard]] Self with_model(std::string model) const& {
    return Self(self()).with_model(std::move(model));
  }
  [[nodiscard]] Self with_endpoint(std::string endpoint) && {
    endpoint_ = std::move(endpoint);
    return std::move(self());
  }
  [[nodiscard]] Self with_endpoint(std::string endpoint) const& {
    return Self(self()).with_endpoint(std::move(endpoint));
  }

  std::string_view model_id() const override { return model_; }
  const std::string& endpoint() const { return endpoint_; }

 protected:
  HttpChatClient(std::string endpoint, std::string model, http::Client http)
      : endpoint_(std::move(endpoint)), model_(std::move(model)), http_(std::move(http)) {}

  std::string endpoint_;
  std::string model_;
  http::Client http_;

 private:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace dravo_llm_anthropic::frame
