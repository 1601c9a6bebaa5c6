// The passphrase panel and the receive panel.

#include <utility>

#include "lists.hpp"
#include "style.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
using modelo::FocusField;
using quorbel_compositor::TextAlign;
namespace msg = modelo::msg;

namespace {

// Both lines are 15 high and together fill the fixed 30 of the box, so a third line or a larger
// height needs the box raised as well.
View explanation(scene::Color colour) {
  return View()
      .style([](layout::Style& s) {
        s.size = {pct(1), px(30)};
        column(s);
      })
      .children(line("La semilla vive cifrada (Argon2id).", 11, colour, 15),
                line("La primera vez, esta passphrase la crea.", 11, colour, 15));
}

}  // namespace

// Shown by main_view in place of the drawing and main screens while model.unlock_open is set, and
// overlay_view draws no menus during that time. The pieces are built from the inside out: the
// buttons, then the dialog that takes them, then the backdrop.
View unlock_view(const Model& model, const TextInputPalette& input) {
  const auto& p = model.theme.palette;
  // UnlockSubmit carries no passphrase: the typed text stays in model.passphrase_input, which the
  // field in the dialog shows. While model.unlocking is set, the first button's label reports
  // progress.
  View actions = View()
                     .style([](layout::Style& s) {
                       s.size = {pct(1), px(30)};
                       column_gap(s, 8);
                     })
                     .children(button(model, key(TabButton::Unlock),
                                      model.unlocking ? "desbloqueando…" : "desbloquear (Enter)", p[5], p[15],
                                      msg::UnlockSubmit{}),
                               button(model, key(TabButton::CancelUnlock), "cancelar (Esc)", p[5], p[10],
                                      msg::UnlockCancel{}));
  // Only the width is fixed; the height follows from the children. With the present sizes it is 16
  // + 22 + 10 + 30 + 10 + 30 + 10 + 30 + 16 = 174.
  View dialog =
      View()
          .style([](layout::Style& s) {
            s.size.width = px(420);
            pad(s, 18, 18, 16, 16);
            row_gap(s, 10);
            column(s);
          })
          .corner_radius(6)
          .background(p[1])
          .children(line("Desbloquea tu identidad para firmar", 14, p[9], 22, false),
                    // Two lines broken at the sentence: wrapped by width, "crea." stood alone.
                    explanation(p[10]),
                    View()
                        .style([](layout::Style& s) {
                          s.size = {pct(1), px(30)};
                          s.flex_shrink = 0;
                        })
                        .children(filling(text_input(model, model.passphrase_input, "passphrase",
                                                     FocusField::Passphrase, input)
                                              .aria_label("passphrase"))),
                    std::move(actions));
  // The backdrop takes the height that the header and status line leave in passphrase_screen, and
  // centres the dialog both ways within it.
  return View()
      .style([](layout::Style& s) {
        s.size.width = pct(1);
        grows_auto(s);
        centre_items(s);
        s.justify_content = layout::JustifyContent::Center;
      })
      .background(p[0])
      .children(std::move(dialog));
}

// Offers two ways to fetch: typing an address or clicking a listed peer. main_screen shows this
// panel instead of the note list when both are open.
View receive_panel(const Model& model, ViewTables& tables, const ListPalette& list,
                   const TextInputPalette& input) {
  const auto& p = model.theme.palette;
  quorbel_widget_list::ListSpec<Msg> spec;
  spec.rows.reserve(model.peers.size());
  // Rows keep the order of model.peers, and each click message holds that peer's own address, so
  // no row index has to be resolved later.
  for (const auto& peer : model.peers) spec.rows.push_back({peer.label, msg::Fetch{peer.addr}, false});
  // Three peers give "pares en la LAN · 3 (click para jalar)"; with none, the click hint is
  // dropped because there is no row to click.
  spec.header = model.peers.empty()
                    ? std::string("pares en la LAN: ninguno aún")
                    : "pares en la LAN · " + std::to_string(model.peers.size()) + " (click para jalar)";
  spec.palette = list;
  spec.row_height = lists::ROW_HEIGHT;
  // The message, offset, viewport and painted height must all refer to the Peers list; mixing in
  // another list's value would scroll this one by the wrong measure.
  quorbel_widget_list::ListScroll<Msg> scroll{quorbel_widget_scroll::ScrollFn<Msg>([](float delta) {
                                                return Msg{msg::ListScroll{msg::ScrolledList::Peers, delta}};
                                              }),
                                              model.peers_scroll,
                                              lists::viewport(model, tables, msg::ScrolledList::Peers),
                                              tables.painted_height(msg::ScrolledList::Peers)};

  // The strip's 34 less 4 above and 4 below leaves the 26 given to the field and button.
  // ReceiveSubmit carries no address, which stays in model.receive_input.
  View address =
      View()
          .style(strip(34, 6, 6, 4, 4, 6))
          .background(p[2])
          .children(field_and_button(text_input(model, model.receive_input, "host:puerto  o  /ip4/…/p2p/…",
                                                FocusField::Receive, input)
                                         .aria_label("dirección del par"),
                                     26, button(model, key(TabButton::Fetch), "jalar", p[5], p[15], msg::ReceiveSubmit{})));
  View cancel = View()
                    .style(strip(34, 6, 6, 2, 4, 0))
                    .background(p[2])
                    .children(button(model, key(TabButton::CancelReceive), "cancelar", p[5], p[10],
                                     msg::CancelReceive{}));
  return View()
      .style([](layout::Style& s) {
        // This width is written out here, while main_screen and left_panel_reach use
        // LEFT_PANEL_WIDTH, so a change of width concerns both.
        s.size = {px(260), pct(1)};
        column(s);
        s.flex_shrink = 0;
      })
      .children(std::move(address), std::move(cancel),
                View()
                    .style([](layout::Style& s) {
                      // The list takes the height left by the two strips of 34: in a panel 500
                      // high, 432.
                      s.size.width = pct(1);
                      grows(s);
                    })
                    .children(quorbel_widget_list::list_view_ext(std::move(spec), std::move(scroll))));
}

}  // namespace vormo_app::panels
