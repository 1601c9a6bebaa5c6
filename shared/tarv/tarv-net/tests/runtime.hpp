#pragma once
// Test support: the node's runtime as the application runs it (an io_context
// on two threads), diagnostics caught in memory, and small waits.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarv_net_test {

class Runtime {
 public:
  Runtime() : Runtime([] {}) {}
  // `on_each_thread` runs first on each of the threads (to enter a network namespace).
  explicit Runtime(std::function<void()> on_each_thread) {
    for (int i = 0; i < 2; ++i) {
      threads_.emplace_back([this, on_each_thread] {
        on_each_thread();
        io.run();
      });
    }
  }
  ~Runtime() { stop(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io.get_executor(); }

  // Stops the threads and destroys every task still on the runtime, as a
  // runtime that shuts down does; executors stay valid until it is destroyed.
  void shut_down() {
    stop();
    io.shutdown();
  }

  // Runs `task` on `where` and waits for it; a test that hangs past `limit` stops the binary.
  template <class T>
  T run(asio::any_io_executor where, asio::awaitable<T> task,
        std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto future = asio::co_spawn(where, std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the coroutine did not finish in time";
      std::abort();
    }
    return future.get();
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return run(executor(), std::move(task));
  }

  // An io_context whose services can be shut down before it is destroyed.
  struct Context : asio::io_context {
    using asio::io_context::shutdown;
  };
  Context io;

 private:
  void stop() {
    work_.reset();
    io.stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io);
  std::vector<std::thread> threads_;
};

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// Diagnostic lines, caught from the node task's thread.
class Lines {
 public:
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tarv_net_test
