#pragma once
// Shared pieces of the notebook state tests: a private data folder, embedding
// providers whose answers the test decides, and a sink for the messages that
// background work sends back.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "hoska_sorel_core/provider.hpp"
#include "outside_tool/outside_tool.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/model.hpp"

namespace vormo_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder installed as XDG_DATA_HOME for the test's life.
struct DataHome {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  env::ScopedEnv scope{env::FakeEnv{{"XDG_DATA_HOME", scratch.path().string()}}};
  fs::path folder() const { return scratch.path() / "vormo"; }
  fs::path notes() const { return folder() / "notes.bin"; }
};

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A daemon stand-in: `answer` gives each text's vector (none: a backend
// error); every call is counted. `gate`, when set, holds every call until opened.
class FakeProvider final : public hoska_sorel_core::Provider {
 public:
  using Answer = std::function<std::optional<std::vector<float>>(std::string_view)>;
  FakeProvider(std::string name, std::uint64_t dim, Answer answer)
      : model_{std::move(name), dim, std::nullopt}, answer_(std::move(answer)) {}

  const hoska_sorel_core::ModelId& model_id() const override { return model_; }
  std::expected<hoska_sorel_core::EmbeddingVector, hoska_sorel_core::EmbedError> embed(
      std::string_view text) const override {
    {
      std::unique_lock lock(mutex_);
      ++calls_;
      texts_.emplace_back(text);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    auto values = answer_(text);
    if (!values)
      return std::unexpected(hoska_sorel_core::EmbedError{hoska_sorel_core::EmbedError::Backend{"caído"}});
    return hoska_sorel_core::EmbeddingVector{model_, std::move(*values)};
  }
  std::expected<std::vector<hoska_sorel_core::EmbeddingVector>, hoska_sorel_core::EmbedError> embed_batch(
      std::span<const std::string>) const override {
    return std::unexpected(hoska_sorel_core::EmbedError{hoska_sorel_core::EmbedError::Backend{"no"}});
  }

  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  void close_gate() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open_gate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` calls have begun.
  bool wait_calls(int n) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds{5}, [&] { return calls_ >= n; });
  }

 private:
  hoska_sorel_core::ModelId model_;
  Answer answer_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int calls_ = 0;
  mutable std::vector<std::string> texts_;
  bool open_ = true;
};

// A provider whose vector is the text's length, then ones: distinct, never zero.
inline std::shared_ptr<FakeProvider> counting_provider(std::uint64_t dim = 4) {
  return std::make_shared<FakeProvider>("falso", dim, [dim](std::string_view text) {
    std::vector<float> v(dim, 1.0f);
    v[0] = static_cast<float>(text.size());
    return v;
  });
}

// Collects the messages a lifted handle receives, from any thread.
class Sink {
 public:
  vormo_app::estado::Handle handle() {
    return vormo_app::estado::Handle::lifted([state = state_](vormo_app::modelo::Msg msg) {
      std::lock_guard lock(state->mutex);
      state->messages.push_back(std::move(msg));
      state->arrived.notify_all();
    });
  }
  // The first `n` messages, waiting at most a few seconds for them.
  std::vector<vormo_app::modelo::Msg> wait_for(std::size_t n) {
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait_for(lock, std::chrono::seconds{5}, [&] { return state_->messages.size() >= n; });
    return state_->messages;
  }
  std::vector<vormo_app::modelo::Msg> messages() {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
  }
  // The `n`-th message of kind T (from 1), waiting at most `limit` for it.
  template <class T>
  std::optional<T> nth_of(std::size_t n, std::chrono::seconds limit = std::chrono::seconds{5}) {
    std::unique_lock lock(state_->mutex);
    std::optional<T> found;
    state_->arrived.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& msg : state_->messages) {
        if (const auto* m = std::get_if<T>(&msg); m && ++seen == n) {
          found = *m;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The first message of kind T, waiting at most a few seconds for it.
  template <class T>
  std::optional<T> first_of() {
    return nth_of<T>(1);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<vormo_app::modelo::Msg> messages;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A folder made unwritable, even for root (immutable), until lifted or dropped.
class Unwritable {
 public:
  explicit Unwritable(fs::path folder) : folder_(std::move(folder)) {}
  ~Unwritable() { lift(); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool impose() {
    if (::geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
      return imposed_ = true;
    }
    return imposed_ = set_immutable(true);
  }
  void lift() {
    if (!std::exchange(imposed_, false)) return;
    if (::geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_all);
    } else {
      set_immutable(false);
    }
  }
  // How the status line names the failure it makes.
  static std::string error() { return "sin permiso"; }

 private:
  bool set_immutable(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path folder_;
  bool imposed_ = false;
};

// Compact-encoding pieces for hand-written fixtures.
inline void put(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes);
}
inline void put_text(Bytes& out, std::string_view text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));  // short texts only
  out.insert(out.end(), text.begin(), text.end());
}
inline constexpr std::initializer_list<std::uint8_t> F1 = {0x00, 0x00, 0x80, 0x3f};  // 1.0f
inline constexpr std::initializer_list<std::uint8_t> F0 = {0x00, 0x00, 0x00, 0x00};  // 0.0f

}  // namespace vormo_test
