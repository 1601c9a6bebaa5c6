// Exporting and importing the bundle file. Both run here, blocking the update
// step for as long as they take.

#include "handlers.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app::handlers {

// Without an identity the export waits for the unlock and then runs again.
void on(Model& model, msg::Export, Effects& effects) {
  if (!model.identity) {
    estado::start_unlock(model, msg::Export{});
    return;
  }
  estado::commit_edits(model, effects);
  model.status = sharing::export_notebook(model);
}

void on(Model& model, msg::Import, Effects& effects) {
  auto status = sharing::import_notebook(model, effects);
  save_notebook(effects);
  model.status = std::move(status);
}

}  // namespace vormo_app::handlers
