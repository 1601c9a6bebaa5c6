#include "vormo_app/embedding_worker.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "quorbel_despacho/hilo.hpp"
#include "vormo_app/background.hpp"

namespace vormo_app::estado {

struct Job {
  std::uint64_t generation = 0;
  std::string text;
  modelo::Embedder embedder;
  EmbeddingWorker::Deliver deliver;
};

// What the owner and the thread share; the thread keeps it alive after the owner is gone.
struct EmbeddingWorker::Shared {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::uint64_t> turns;    // notes in the order they were queued
  std::map<std::uint64_t, Job> jobs;  // the newest job of each queued note
  bool running = false;
  bool stopped = false;
  // Held while a result is handed over, so that stopping waits for it.
  std::mutex delivering;
};

namespace {

void serve(const std::shared_ptr<EmbeddingWorker::Shared>& shared) {
  as_background_work();
  for (;;) {
    std::uint64_t nota = 0;
    Job job;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stopped || !shared->turns.empty(); });
      if (shared->stopped) return;
      nota = shared->turns.front();
      shared->turns.pop_front();
      auto node = shared->jobs.extract(nota);
      job = std::move(node.mapped());
    }
    auto values = job.embedder.embed_blocking(job.text);
    job.embedder = {};  // the daemon client is released before the result travels
    std::lock_guard handing(shared->delivering);
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopped) return;
    }
    job.deliver(nota, job.generation, std::move(values));
  }
}

}  // namespace

EmbeddingWorker::EmbeddingWorker() : shared_(std::make_shared<Shared>()) {}

EmbeddingWorker::~EmbeddingWorker() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    shared_->turns.clear();
    shared_->jobs.clear();
  }
  shared_->wake.notify_all();
  std::lock_guard wait_for_delivery(shared_->delivering);
}

void EmbeddingWorker::schedule(std::uint64_t nota, std::uint64_t generation, std::string text,
                               modelo::Embedder embedder, Deliver deliver) {
  bool start = false;
  {
    std::lock_guard lock(shared_->mutex);
    Job job{generation, std::move(text), std::move(embedder), std::move(deliver)};
    if (auto it = shared_->jobs.find(nota); it != shared_->jobs.end()) {
      it->second = std::move(job);
    } else {
      shared_->jobs.emplace(nota, std::move(job));
      shared_->turns.push_back(nota);
    }
    start = !std::exchange(shared_->running, true);
  }
  if (start) {
    quorbel_despacho::lanzar_hilo([shared = shared_] { serve(shared); });
  } else {
    shared_->wake.notify_one();
  }
}

std::size_t EmbeddingWorker::waiting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->turns.size();
}

}  // namespace vormo_app::estado
