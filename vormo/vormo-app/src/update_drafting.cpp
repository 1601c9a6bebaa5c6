// Drafting a cord into a document file.

#include "handlers.hpp"

namespace vormo_app::handlers {

// Not drafted yet: the message changes nothing.
void on(Model&, msg::DraftCuerda, const Handle&) {}

}  // namespace vormo_app::handlers
