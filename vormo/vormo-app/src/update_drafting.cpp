// Drafting a cord into a document file.

#include "handlers.hpp"

namespace vormo_app::handlers {

// The notebook stays as it is; only the status tells how the draft went. The
// draft is written once the update is done with the model (effect::Draft),
// and its outcome is taken in before the frame.
void on(Model&, msg::DraftCuerda m, Effects& effects) {
  effects.emplace_back(effect::Draft{m.cuerda});
}

void on(Model& model, effect::Drafted m, Effects&) {
  model.status = m.resultado.aviso();
}

}  // namespace vormo_app::handlers
