#include "env/env.hpp"

#include <cstdlib>
#include <mutex>

extern char** environ;

namespace env {
namespace {

class ProcessSource final : public Source {
 public:
  std::optional<std::string> raw(std::string_view name) const override {
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady() const override { return std::chrono::steady_clock::now(); }
};

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const Source>& source_slot() {
  // Non-owning alias of the static process source.
  static std::shared_ptr<const Source> slot(std::shared_ptr<const Source>{}, &process());
  return slot;
}

}  // namespace

std::vector<std::string> child_environment() {
  return child_environment(environ);
}

std::vector<std::string> child_environment(const char* const* entries) {
  constexpr std::string_view WITHHELD = "VORMO_PASSPHRASE=";
  std::vector<std::string> out;
  for (; entries != nullptr && *entries != nullptr; ++entries) {
    const std::string_view entry(*entries);
    if (!entry.starts_with(WITHHELD)) out.emplace_back(entry);
  }
  return out;
}

const Source& process() {
  static const ProcessSource source;
  return source;
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

FakeEnv& FakeEnv::set(std::string name, std::string value) {
  values_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

FakeEnv& FakeEnv::unset(const std::string& name) {
  values_.erase(name);
  return *this;
}

std::optional<std::string> FakeEnv::raw(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const Source> current() {
  std::lock_guard lock(source_mutex());
  return source_slot();
}

std::optional<std::string> get(const Source& source, std::string_view name) {
  auto value = source.raw(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> get(std::string_view name) {
  return get(*current(), name);
}

ScopedEnv::ScopedEnv(FakeEnv fake) {
  auto next = std::make_shared<const FakeEnv>(std::move(fake));
  std::lock_guard lock(source_mutex());
  previous_ = source_slot();
  source_slot() = std::move(next);
}

ScopedEnv::~ScopedEnv() {
  std::lock_guard lock(source_mutex());
  source_slot() = std::move(previous_);
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    char32_t min;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p < len) return false;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += len;
  }
  return true;
}

}  // namespace env
