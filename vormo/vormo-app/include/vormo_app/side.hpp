#pragma once
// What the notebook keeps beside its model, outside the model's value: the
// runtime's adapter owns the one side and hands it to every start, update and
// view. Copies of the model share none of it.

#include <chrono>
#include <memory>
#include <optional>

#include "vormo_app/embedding_worker.hpp"
#include "vormo_app/p2p.hpp"
#include "vormo_app/saver.hpp"
#include "vormo_app/view_tables.hpp"

namespace vormo_app {

struct Side {
  // The views' kept parts and the lists' heights as last painted.
  panels::ViewTables view;
  // Where effect::Save goes: the one road of every save. None: nothing is
  // saved (no data folder).
  std::shared_ptr<estado::Saver> saver;
  // Where effect::Embed goes; started with the first embedding.
  std::unique_ptr<estado::EmbeddingWorker> embedding;
  // The peer-to-peer node, once effect::StartNode started it.
  std::optional<sharing::RunningNode> node;
  // How long the relay task lets the relay's connection and its identify
  // settle before reserving a circuit; tests shorten it.
  std::chrono::milliseconds relay_settling{6'000};
};

}  // namespace vormo_app
