// What the saver reports: a failed save shows in the status line until a
// later save works; the next change tries again.

#include "handlers.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::handlers {

void on(Model& model, msg::Saved m, const Handle&) {
  if (m.error) {
    model.status = estado::save_failed_status(*m.error);
  } else if (model.status && model.status->starts_with(estado::save_failed_status(""))) {
    model.status.reset();
  }
}

}  // namespace vormo_app::handlers
