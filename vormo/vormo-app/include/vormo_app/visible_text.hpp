#pragma once
// Text written by others as the screen shows it. The stored text stays as it
// came (an imported note's bytes are what its signature covers); what is shown
// turns every bidirectional control and every other control character into a
// visible mark, so that no title can reorder, hide or break what is shown
// around it ("factura\u202Efdp.exe" is no "facturaexe.pdf").

#include <string>
#include <string_view>

namespace vormo_app {

// `text` with each bidi control as "‹" and its abbreviation and "›" ("‹RLO›",
// "‹LRI›", "‹RLM›", ...), and each other control character (C0, DEL, C1) and
// each line or paragraph separator as "‹U+" and its four hex digits and "›".
// The rest is unchanged; applying it twice changes nothing more.
std::string visible_text(std::string_view text);

}  // namespace vormo_app
