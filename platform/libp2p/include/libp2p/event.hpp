#pragma once
// Waiting inside coroutines on one executor: a wake-up for every waiter, and
// an action run once when a time limit passes.

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace libp2p {

// Wakes every coroutine waiting on it. Waiters check their condition before
// waiting; all run on one executor, so no wake-up falls between the two.
class Event {
 public:
  explicit Event(const asio::any_io_executor& executor)
      : timer_(executor, asio::steady_timer::time_point::max()) {}

  asio::awaitable<void> wait() {
    asio::error_code ignored;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  void notify() { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

// Runs `on_expiry` once if it is still alive after `timeout`.
class Deadline {
 public:
  Deadline(const asio::any_io_executor& executor, std::chrono::steady_clock::duration timeout,
           std::function<void()> on_expiry)
      : state_(std::make_shared<State>(executor)) {
    state_->timer.expires_after(timeout);
    state_->timer.async_wait([state = state_, action = std::move(on_expiry)](const asio::error_code& ec) {
      if (ec || state->done) return;
      state->fired = true;
      action();
    });
  }
  ~Deadline() {
    state_->done = true;
    state_->timer.cancel();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool fired() const { return state_->fired; }

 private:
  struct State {
    explicit State(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    bool done = false;
    bool fired = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace libp2p
