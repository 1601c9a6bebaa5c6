#pragma once
// What the notebook keeps beside its model, outside the model's value: the
// runtime's adapter owns the one side and hands it to every start, update and
// view. Copies of the model share none of it.

#include <memory>

#include "vormo_app/embedding_worker.hpp"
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
};

}  // namespace vormo_app
