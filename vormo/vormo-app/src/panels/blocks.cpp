// The small builders every panel is made of, the header and the status line.

#include <algorithm>
#include <utility>

#include "style.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/panels.hpp"
#include "vormo_app/visible_text.hpp"

namespace vormo_app::panels {

using namespace style;
using quorbel_compositor::TextAlign;
using vormo_core::note::EstadoNudo;
using vormo_core::note::Note;
namespace msg = modelo::msg;

// The control takes its name from the caption before the caption is moved into the visible text.
// In the other order it would be named from a moved-from string.
View field(const Model& model, std::string caption, View control) {
  // The field's name is its caption, as a screen reader is to say it; the caption is
  // not read a second time.
  control = std::move(control).aria_label(caption);
  return View()
      .style([](layout::Style& s) {
        s.size.width = pct(1);
        row_gap(s, 2);
        column(s);
        // Keeps the field at its full height when the column around it runs short of room.
        s.flex_shrink = 0;
      })
      .children(View()
                    .style([](layout::Style& s) {
                      s.size = {pct(1), px(14)};
                    })
                    .text_aligned(std::move(caption), 10, colour(model, 10), TextAlign::Start)
                    .role(quorbel_compositor::Role::Label)
                    .aria_hidden(),
                std::move(control));
}

float button_width(std::string_view label) {
  return std::max(7.2f * static_cast<float>(unicode::count_chars(label)) + 22.0f, 72.0f);
}

// The width mode decides how the box is sized. Label sets no width and leaves it to the text and
// padding, while the other modes take the estimate of button_width. Shrinks may then give way down
// to SHRUNK_MINIMUM when its row is tight.
View button(std::string_view label, scene::Color background, scene::Color text, Msg message,
            ButtonWidth width) {
  // Narrower than this a shrinking button shows too little of its label.
  constexpr float SHRUNK_MINIMUM = 40.0f;
  View box = View()
                 .style([&](layout::Style& s) {
                    s.size.height = px(26);
                    if (width != ButtonWidth::Label) s.size.width = px(button_width(label));
                    // Sized by its label, a button keeps 9 px a side: the cord card's
                    // five buttons then fit its 336 px.
                    const float side = width == ButtonWidth::Label ? 9.0f : 10.0f;
                    pad(s, side, side, 0, 0);
                    centre_items(s);
                    s.justify_content = layout::JustifyContent::Center;
                    s.flex_shrink = 0;
                    if (width == ButtonWidth::Shrinks) {
                      // Overrides the 0 set just above, which holds for the other modes.
                      s.flex_shrink = 1;
                      s.min_size.width = px(SHRUNK_MINIMUM);
                    }
                  })
                  .corner_radius(4)
                  .background(background);
  // A shrinking button's label sits in a child, cut inside the padding rather than across it.
  View labelled = width == ButtonWidth::Shrinks
                      ? std::move(box)
                            .aria_label(std::string(label))
                            .children(View()
                                          .style([](layout::Style& s) {
                                            s.size.width = pct(1);
                                            // A flex item does not by default shrink below its
                                            // content. Without this zero the label would keep its
                                            // full width and the ellipsis would have nothing to
                                            // cut.
                                            s.min_size.width = px(0);
                                          })
                                          .text_aligned(std::string(label), 11, text, TextAlign::Center)
                                          .ellipsis(1)
                                          .aria_hidden())
                      : std::move(box).text_aligned(std::string(label), 11, text, TextAlign::Center);
  // Both forms get the pointer, role and click here, on the outer box, so the padding around the
  // label is clickable too.
  return std::move(labelled)
      .cursor(quorbel_compositor::CursorKind::Pointer)
      .role(quorbel_compositor::Role::Button)
      .on_click(std::move(message));
}

// Adds keyboard focus to the plain button. The key identifies it in both directions: focusing the
// button sends FocusButton with the key, and the button is drawn as focused when the model's
// focused_button equals it. Two buttons with the same key would therefore both appear focused.
View button(const Model& model, std::uint64_t key, std::string_view label, scene::Color background,
            scene::Color text, Msg message, ButtonWidth width) {
  // The focus must also be on no field, so a key still kept in focused_button does not mark a
  // button while the user types in a field.
  const bool held = model.focus == modelo::FocusField::None && model.focused_button == key;
  View stop = button(label, background, text, std::move(message), width)
                  .focusable(key)
                  .on_focus(msg::FocusButton{key})
                  .focused(held);
  if (held) stop = std::move(stop).border(1.5, colour(model, 14));
  return stop;
}

namespace {

// The glyph that leads a note's row in the list.
std::string_view row_glyph(const Model& model, const Note& note, std::uint64_t now) {
  // The order of the checks is the precedence. Being the woven note of its cord outranks the task
  // state, and the task state outranks being on a cord, so a pending note on a cord shows ☐ and
  // not ◉. Only a note with no cord and neither of those states reaches the es_sedimento check.
  if (note.cuerda) {
    const auto* cuerda = model.store.cuerda(*note.cuerda);
    // The cord lookup may give null. A cord with no woven note has an empty tejido, which compares
    // unequal to any id.
    if (cuerda && cuerda->tejido == note.id) return "◈";
  }
  if (note.estado == EstadoNudo::Pendiente) return "☐";
  if (note.estado == EstadoNudo::Hecho) return "☑";
  if (note.cuerda) return "◉";
  return estado::es_sedimento(note, now) ? "·" : "○";
}

}  // namespace

// Joins the glyph, two spaces and the title, then a mark if the note has a drawing: a pending note
// titled "leer" with a drawing gives "☐  leer  ◇". The emptiness test looks at the raw title,
// before visible_text.
std::string row_label(const Model& model, const Note& note, std::uint64_t now) {
  std::string label(row_glyph(model, note, now));
  label += "  ";
  label += note.title.empty() ? "(sin título)" : visible_text(note.title);
  if (note.dibujado()) label += "  ◇";
  return label;
}

View wrap_panel(View child) {
  return View()
      .style([](layout::Style& s) {
        s.size.height = pct(1);
        grows(s);
      })
      .children(std::move(child));
}

// The toggle and publish buttons take their label and text colour from the model, but their
// message stays the same: while publishing is under way the button still sends Publish. The counts
// in the title are read from the store on each call.
View header_view(const Model& model) {
  const auto& p = model.theme.palette;
  const std::string title = "vormo · " + std::to_string(model.store.notes().size()) + " nudos · " +
                            std::to_string(model.store.cuerdas().size()) + " cuerdas";
  return View()
      .style(strip(36, 0, 10, 4, 4, 8))
      .background(p[2])
      .children(boxed_text(
                    [](layout::Style& s) {
                      s.size.height = pct(1);
                      pad(s, 14, 8, 0, 0);
                      centre_items(s);
                      // The title takes the room the buttons leave, which pushes them to the far
                      // end of the strip.
                      grows_auto(s);
                    },
                    title, 14, p[9], Overflow::OneLine),
                button(model, key(TabButton::ToggleList), model.show_list ? "ocultar nudos" : "☰ nudos", p[5],
                       model.show_list ? p[15] : p[10], msg::ToggleList{}),
                button(model, key(TabButton::Export), "exportar", p[5], p[10], msg::Export{}),
                button(model, key(TabButton::Import), "importar", p[5], p[10], msg::Import{}),
                button(model, key(TabButton::Publish), model.publishing ? "publicando" : "publicar", p[5],
                       model.publishing ? p[15] : p[10], msg::Publish{}),
                button(model, key(TabButton::Receive), "recibir", p[5], p[10], msg::OpenReceive{}));
}

// Gives no view at all when there is neither a status nor a save error, so the caller must handle
// the empty case.
std::optional<View> status_bar(const Model& model) {
  const auto text = estado::status_line(model);
  if (!text) return std::nullopt;
  return boxed_text(
             [](layout::Style& s) {
               s.size = {pct(1), px(22)};
               pad(s, 12, 12, 2, 2);
               centre_items(s);
               // Keeps the bar at its 22 px when the window is short.
               s.flex_shrink = 0;
             },
             *text, 11, colour(model, 10), Overflow::OneLine)
      .background(colour(model, 2));
}

}  // namespace vormo_app::panels
