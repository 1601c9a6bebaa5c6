// What the saver reports: a failed save shows in the status line, after
// whatever else it says, until a later save works; the saver retries meanwhile.

#include "handlers.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::handlers {

void on(Model& model, msg::Saved m, Effects&) {
  if (m.error) {
    model.status = estado::save_failed_status(*m.error);
  } else if (model.status && model.save_error && *model.status == estado::save_failed_status(*model.save_error)) {
    model.status.reset();
  }
  model.save_error = std::move(m.error);
}

}  // namespace vormo_app::handlers
