#pragma once
// The peer-to-peer node's runtime: an io_context run by two threads of its
// own. Other threads block on it one call at a time (`block_on`); the node's
// task, its serving tasks and the relay task run on it for as long as it lives.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace vormo_app::modelo {

class NodeRuntime {
 public:
  // Null when its threads cannot be started.
  static std::shared_ptr<NodeRuntime> start();
  ~NodeRuntime();
  NodeRuntime(const NodeRuntime&) = delete;
  NodeRuntime& operator=(const NodeRuntime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs `task` on the runtime and waits for its result; never from one of the runtime's own threads.
  template <class T>
  T block_on(asio::awaitable<T> task) {
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }

 private:
  NodeRuntime() = default;

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
};

}  // namespace vormo_app::modelo
