// The passphrase overlay. Not handled yet: each message changes nothing.

#include "handlers.hpp"

namespace vormo_app::handlers {

void on(Model&, msg::UnlockSubmit, const Handle&) {}
void on(Model&, msg::UnlockCancel, const Handle&) {}

}  // namespace vormo_app::handlers
