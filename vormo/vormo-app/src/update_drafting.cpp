// Drafting a cord into a document file.

#include "handlers.hpp"
#include "vormo_app/redaccion.hpp"

namespace vormo_app::handlers {

// The notebook stays as it is; only the status tells how the draft went.
void on(Model& model, msg::DraftCuerda m, Effects&) {
  model.status = redaccion::redactar_cuerda(model, m.cuerda, estado::now_secs()).aviso();
}

}  // namespace vormo_app::handlers
