#pragma once
// Internal: the channels between the handle and the node task. They are used
// from any thread; a waiting coroutine is resumed on its own executor.
//
//   Queue<T>   unbounded, many senders, awaited by any number of receivers
//   Reply<T>   the sending half of a one-shot reply: at most one value, and
//              dropping it unsent closes the reply
//   AsyncMutex one holder at a time, waiters served in turn

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarv_net::detail {

template <class T>
class Queue {
 public:
  // False when the queue is closed: `value` is dropped.
  bool push(T value) {
    std::unique_ptr<Waiter> waiter;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      if (waiters_.empty()) {
        items_.push_back(std::move(value));
      } else {
        waiter = std::move(waiters_.front());
        waiters_.pop_front();
      }
    }
    if (waiter) waiter->complete(std::move(value));
    if (on_push_) on_push_();
    return true;
  }

  // No more pushes; what is queued can still be taken, then receivers get nullopt.
  void close() {
    std::deque<std::unique_ptr<Waiter>> waiters;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      if (!items_.empty()) return;  // waiters exist only while the queue is empty
      waiters.swap(waiters_);
    }
    for (auto& w : waiters) w->complete(std::nullopt);
  }

  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

  bool ready() const {
    std::lock_guard lock(mutex_);
    return !items_.empty();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The next value, or nullopt once the queue is closed and empty.
  asio::awaitable<std::optional<T>> pop() {
    asio::use_awaitable_t<> token;
    return asio::async_initiate<asio::use_awaitable_t<>, void(std::optional<T>)>(
        [this](auto handler) {
          std::optional<T> value;
          bool finished = false;
          {
            std::lock_guard lock(mutex_);
            if (!items_.empty()) {
              value = std::move(items_.front());
              items_.pop_front();
              finished = true;
            } else if (closed_) {
              finished = true;
            } else {
              waiters_.push_back(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler)));
            }
          }
          if (finished) WaiterFor<decltype(handler)>(std::move(handler)).complete(std::move(value));
        },
        token);
  }

  // Runs after every push, on the pushing thread; set before the queue is shared.
  void on_push(std::function<void()> hook) { on_push_ = std::move(hook); }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::optional<T> value) = 0;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)), work(asio::get_associated_executor(handler)) {}
    void complete(std::optional<T> value) override {
      auto executor = work.get_executor();
      asio::post(executor,
                 [h = std::move(handler), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
      work.reset();
    }
    Handler handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
  };

  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::deque<std::unique_ptr<Waiter>> waiters_;
  bool closed_ = false;
  std::function<void()> on_push_;
};

template <class T>
class Reply {
 public:
  explicit Reply(std::shared_ptr<Queue<T>> queue) : queue_(std::move(queue)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      if (queue_) queue_->close();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  ~Reply() {
    if (queue_) queue_->close();
  }

  // Dropped when the receiver is gone.
  void send(T value) {
    if (!queue_) return;
    queue_->push(std::move(value));
    queue_->close();
    queue_.reset();
  }

 private:
  std::shared_ptr<Queue<T>> queue_;
};

// A reply channel: the half to send with a command, and the half to await.
template <class T>
std::pair<Reply<T>, std::shared_ptr<Queue<T>>> reply_channel() {
  auto queue = std::make_shared<Queue<T>>();
  return {Reply<T>(queue), queue};
}

class AsyncMutex {
  struct Token {};

 public:
  AsyncMutex() : tokens_(std::make_shared<Queue<Token>>()) { tokens_->push(Token{}); }

  class Guard {
   public:
    explicit Guard(std::shared_ptr<Queue<Token>> tokens) : tokens_(std::move(tokens)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (tokens_) tokens_->push(Token{});
    }

   private:
    std::shared_ptr<Queue<Token>> tokens_;
  };

  asio::awaitable<Guard> lock() {
    auto tokens = tokens_;
    co_await tokens->pop();
    co_return Guard(std::move(tokens));
  }

 private:
  std::shared_ptr<Queue<Token>> tokens_;
};

}  // namespace tarv_net::detail
