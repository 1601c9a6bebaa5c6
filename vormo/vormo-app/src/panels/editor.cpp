// The note editor: title, body, tags, the note's buttons and what it is tied to.

#include <utility>

#include "style.hpp"
#include "text-editor/content_view.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/panels.hpp"
#include "vormo_app/visible_text.hpp"

namespace vormo_app::panels {

using namespace style;
using modelo::FocusField;
using quorbel_compositor::TextAlign;
using vormo_core::note::EstadoNudo;
using vormo_core::note::Note;
namespace msg = modelo::msg;

namespace {

// Builds the note editor as one column: title, body, tags, a row of buttons and read-only lines on
// the note's ties. The selected id drives it all; with nothing selected, a centred hint takes its
// place. The three fields are drawn from the model's own inputs, while the buttons and lines look
// the note up in the store and must cope with not finding it. The prefix below marks the tags that
// info_lines lists as authors, with the prefix cut off.
constexpr std::string_view AUTHOR_PREFIX = "de:";
// The body as a screen reader names it: its caption's word, the rest as its description.
constexpr const char* BODY_NAME = "cuerpo";
constexpr const char* BODY_HINT = "wiki-links con [[Título]]";

// "a, b, c", or "—" for none.
std::string joined(const std::vector<std::string>& items) {
  if (items.empty()) return "—";
  std::string out;
  for (const auto& item : items) {
    // Tests the text so far rather than an index, so the separator goes in only once there is
    // something before it.
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Keeps the order of the ids and skips those the store does not have, so the result can be shorter
// than the input; when none is left, joined shows a dash.
std::vector<std::string> titles_of(const Model& model, const std::vector<std::uint64_t>& ids) {
  std::vector<std::string> titles;
  for (const auto id : ids) {
    if (const Note* note = model.store.get(id)) titles.push_back(note->title);
  }
  return titles;
}

View button_row(const Model& model, const Note* note) {
  const auto& p = model.theme.palette;
  View row = View().style([](layout::Style& s) {
    s.size = {pct(1), px(30)};
    column_gap(s, 6);
    s.flex_shrink = 0;
  });
  // Without a note the row stays empty but keeps its 30 px, so the lines below do not move.
  if (!note) return row;
  const std::uint64_t id = note->id;
  // Sized by their labels: at 7.2 px a character the widest four would be 400.8 px
  // in the 396 px between the panel's paddings.
  constexpr auto BY_LABEL = ButtonWidth::Label;
  // Only label and colour depend on the state; each case sends the same CycleMark. std::pair
  // deduces const char* from the literals, which gives the three branches one type although their
  // lengths differ.
  const auto [mark_label, mark_colour] = note->estado == EstadoNudo::Ninguno     ? std::pair{"marcar pendiente", p[10]}
                                         : note->estado == EstadoNudo::Pendiente ? std::pair{"marcar hecho", p[15]}
                                                                                 : std::pair{"quitar marca", p[10]};
  View mark = button(model, key(TabButton::Mark), mark_label, p[5], mark_colour, msg::CycleMark{id}, BY_LABEL);
  // One key serves both forms of the button, so it keeps its place in the tab keys when the note
  // is tied or untied.
  View cord = note->cuerda ? button(model, key(TabButton::Tie), "desanudar", p[5], p[10], msg::Untie{id}, BY_LABEL)
                           : button(model, key(TabButton::Tie), "resonar", p[5], p[15], msg::Resonate{id}, BY_LABEL);
  // An existing drawing changes only the label and colour; the message is OpenDrawing either way.
  View drawing = button(model, key(TabButton::Drawing), note->dibujado() ? "◇ dibujo" : "◇ dibujar", p[5],
                        note->dibujado() ? p[15] : p[10], msg::OpenDrawing{id}, BY_LABEL);
  return std::move(row).children(
      std::move(mark), std::move(cord), std::move(drawing),
      button(model, key(TabButton::Delete), "borrar", p[5], p[10], msg::DeleteSelected{}, BY_LABEL));
}

// The links and neighbours are asked for by id, so those three lines appear even when the note
// itself is not found. The cord, origin and author lines need the note.
std::vector<std::string> info_lines(const Model& model, std::uint64_t id) {
  std::vector<std::string> lines;
  const Note* note = model.store.get(id);
  if (note) {
    // A cord id the store cannot resolve gives null here, and the note then reads as loose.
    const auto* cuerda = note->cuerda ? model.store.cuerda(*note->cuerda) : nullptr;
    lines.push_back(cuerda ? "⌇ cuerda: «" + cuerda->nombre + "»" : "⌇ suelto — sin cuerda todavía");
    if (note->origen) lines.push_back("⇤ origen: " + note->origen->fuente + " · " + note->origen->detalle);
  }
  lines.push_back("→ enlaza a: " + joined(titles_of(model, model.store.forward_links(id))));
  lines.push_back("← backlinks: " + joined(titles_of(model, model.store.backlinks(id))));
  std::vector<std::string> neighbours;
  // Asks for three neighbours; one whose note is not in the store is left out, so fewer may be
  // shown.
  for (const auto& [other, score] : model.field.nearest(id, 3)) {
    if (const Note* n = model.store.get(other)) {
      neighbours.push_back(cuerdas::short_label(n->title) + " (" + two_decimals(score) + ")");
    }
  }
  lines.push_back("∼ vecinos: " + joined(neighbours));
  if (note) {
    std::vector<std::string> authors;
    for (const auto& tag : note->tags) {
      // The tag "de:abc" is listed as "abc"; tags without the prefix are passed over.
      if (tag.starts_with(AUTHOR_PREFIX)) authors.push_back(tag.substr(AUTHOR_PREFIX.size()));
    }
    // With no authors the line is left out altogether, whereas empty links or neighbours show a
    // dash.
    if (!authors.empty()) lines.push_back("✎ de: " + joined(authors));
  }
  return lines;
}

}  // namespace

View editor_panel(const Model& model, const TextInputPalette& input, const EditorPalette& editor) {
  const auto& p = model.theme.palette;
  if (!model.selected) {
    return wrap_panel(View()
                          .style([](layout::Style& s) {
                            s.size = {pct(1), pct(1)};
                            centre_items(s);
                            s.justify_content = layout::JustifyContent::Center;
                          })
                          .background(p[1])
                          .text_aligned("elige un nudo", 12, p[10], TextAlign::Center));
  }
  const std::uint64_t id = *model.selected;
  const bool body_focused = model.focus == FocusField::Body;
  View body =
      View()
          .style([](layout::Style& s) {
            s.size.width = pct(1);
            grows_auto(s);
            // A zero minimum lets the body shrink below the height of its content, so a long text
            // does not push the buttons and lines out of the panel.
            s.min_size = {px(0), px(0)};
            column(s);
            row_gap(s, 2);
          })
          .children(View()
                        .style([](layout::Style& s) {
                          s.size = {pct(1), px(14)};
                        })
                        .text_aligned("cuerpo (wiki-links con [[Título]])", 10, p[10], TextAlign::Start)
                        .role(quorbel_compositor::Role::Label)
                        .aria_hidden(),  // the body is named by it
                    field_stop(model, FocusField::Body,
                               View()
                                   .style([](layout::Style& s) {
                                     s.size.width = pct(1);
                                     grows_auto(s);
                                     pad(s, 1, 1, 1, 1);
                                   })
                                   .corner_radius(4)
                                   .border(1, body_focused ? p[14] : p[13])
                                   .on_click(msg::Focus{FocusField::Body})
                                   .on_right_click_screen([](float x, float y, float, float) {
                                     // The message names the body as the field the menu was opened
                                     // on; the second pair of coordinates is not used.
                                     return Msg{msg::OpenEditMenu{x, y, FocusField::Body}};
                                   })
                                   .children(quorbel_widget_text_editor::view::build_content<Msg>(
                                                 model.body_editor, editor,
                                                 [](bool drag, float x, float y, float dx, float dy)
                                                     -> std::optional<Msg> {
                                                   // Presses and drags share this callback and are told
                                                   // apart by the flag; a message is returned in both
                                                   // cases.
                                                   return msg::EditorClick{drag, x, y, dx, dy};
                                                 })
                                                 .aria_label(BODY_NAME)
                                                 .aria_description(BODY_HINT))));
  std::vector<View> info;
  // One row of 16 px for each line: a tied note with no origin and no authors has four, 64 px in
  // all, and both extras bring it to 96 px.
  for (const auto& text : info_lines(model, id)) {
    info.push_back(View()
                       .style([](layout::Style& s) {
                         s.size = {pct(1), px(16)};
                       })
                       .text_aligned(visible_text(text), 11, p[10], TextAlign::Start)
                       .ellipsis(1)
                       .role(quorbel_compositor::Role::Label));  // a long list stays on its line
  }
  View panel =
      View()
          .style([](layout::Style& s) {
            s.size = {pct(1), pct(1)};
            pad(s, 12, 12, 10, 10);
            row_gap(s, 8);
            column(s);
          })
          .background(p[1])
          .children(field(model, "título",
                          text_input(model, model.title_input, "(sin título)", FocusField::Title, input)),
                    std::move(body),
                    field(model, "etiquetas (coma separadas)",
                          text_input(model, model.tags_input, "p. ej. salud, zunt", FocusField::Tags, input)),
                    button_row(model, model.store.get(id)),
                    View()
                        .style([](layout::Style& s) {
                          s.size.width = pct(1);
                          column(s);
                          // These rows keep their height when the panel is short; the body is the
                          // part that gives way.
                          s.flex_shrink = 0;
                        })
                        .children(std::move(info)));
  return wrap_panel(std::move(panel));
}

}  // namespace vormo_app::panels
