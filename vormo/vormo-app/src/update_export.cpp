// Exporting and importing the bundle file. Both run here, blocking the update
// step for as long as they take.

#include "handlers.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app::handlers {

// Without an identity the export waits for the unlock and then runs again.
void on(Model& model, msg::Export, const Handle& handle) {
  if (!model.identity) {
    estado::start_unlock(model, msg::Export{});
    return;
  }
  estado::commit_edits(model, handle);
  model.status = sharing::export_notebook(model);
}

void on(Model& model, msg::Import, const Handle& handle) {
  auto status = sharing::import_notebook(model, handle);
  estado::persist(model);
  model.status = std::move(status);
}

}  // namespace vormo_app::handlers
