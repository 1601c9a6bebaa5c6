// The menubar and the edit menu. Not handled yet: each message changes nothing.

#include "handlers.hpp"

namespace vormo_app::handlers {

void on(Model&, msg::OpenMenubar, const Handle&) {}
void on(Model&, msg::MenuCommand, const Handle&) {}
void on(Model&, msg::MenubarNav, const Handle&) {}
void on(Model&, msg::MenubarActivate, const Handle&) {}
void on(Model&, msg::AnimationFrame, const Handle&) {}
void on(Model&, msg::EditMenuStep, const Handle&) {}
void on(Model&, msg::EditMenuActivate, const Handle&) {}
void on(Model&, msg::OpenEditMenu, const Handle&) {}
void on(Model&, msg::EditMenuAction, const Handle&) {}
void on(Model&, msg::CloseMenus, const Handle&) {}

}  // namespace vormo_app::handlers
