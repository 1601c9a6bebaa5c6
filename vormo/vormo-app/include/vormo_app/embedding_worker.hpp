#pragma once
// One background thread that embeds notes, one at a time, from a queue.
//
// A note waits in the queue at most once: scheduling it again before its turn
// replaces the waiting job with the newer generation, whose result is the only
// one the notebook would keep. However many notes arrive at once (a received
// notebook), one thread serves them, in the order they were first queued.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vormo_app/embedder.hpp"

namespace vormo_app::estado {

class EmbeddingWorker {
 public:
  // Called on the worker thread with (note id, generation, values).
  using Deliver = std::function<void(std::uint64_t, std::uint64_t, std::vector<float>)>;

  EmbeddingWorker();
  // Drops the waiting jobs; once it returns nothing more is delivered. An
  // embedding in progress finishes on the thread, which then ends.
  ~EmbeddingWorker();
  EmbeddingWorker(const EmbeddingWorker&) = delete;
  EmbeddingWorker& operator=(const EmbeddingWorker&) = delete;

  // Queues the embedding of `text` with `embedder`; the thread starts with the
  // first job.
  void schedule(std::uint64_t nota, std::uint64_t generation, std::string text, modelo::Embedder embedder,
                Deliver deliver);

  // Jobs waiting (the one being embedded not counted).
  std::size_t waiting() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vormo_app::estado
