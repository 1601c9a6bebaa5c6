// The capture bar, the strip of recent loose notes and the note list.

#include <algorithm>
#include <utility>

#include "lists.hpp"
#include "style.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
using modelo::FocusField;
using quorbel_compositor::TextAlign;
using vormo_core::note::EstadoNudo;
using vormo_core::note::Note;
namespace msg = modelo::msg;

namespace {

constexpr std::size_t STRIP_NOTES = 10;
// The fields' placeholders are also their accessible names.
constexpr const char* CAPTURE_PLACEHOLDER = "bota la idea aquí…  (Enter la anuda al aire)";
constexpr const char* SEARCH_PLACEHOLDER = "buscar (título, cuerpo, etiquetas)";
constexpr std::size_t STRIP_TITLE_CHARS = 18;

std::uint64_t later_stamp(const Note& note) {
  return std::max(note.created, note.updated);
}

// Newest first, equal stamps by id.
void sort_by_recency(std::vector<const Note*>& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const Note* a, const Note* b) {
    if (later_stamp(*a) != later_stamp(*b)) return later_stamp(*a) > later_stamp(*b);
    return a->id < b->id;
  });
}

std::string strip_label(const Note& note) {
  std::string label;
  if (note.estado == EstadoNudo::Pendiente) label = "☐ ";
  if (note.estado == EstadoNudo::Hecho) label = "☑ ";
  const std::u32string title = unicode::decode_utf8(note.title);
  label += unicode::encode_utf8(std::u32string_view(title).substr(0, STRIP_TITLE_CHARS));
  if (title.size() > STRIP_TITLE_CHARS) label += "…";
  if (note.dibujado()) label += " ◇";
  return label;
}

}  // namespace

View captura_bar(const Model& model, const TextInputPalette& input) {
  const auto& p = model.theme.palette;
  return View()
      .style(strip(40, 10, 10, 6, 6, 8))
      .background(p[2])
      .children(
          field_and_button(text_input(model, model.capture, CAPTURE_PLACEHOLDER, FocusField::Capture, input)
                               .aria_label(CAPTURE_PLACEHOLDER),
                           28, button("⏎ botar", p[5], p[15], msg::CaptureSubmit{})));
}

View sueltos_strip(const Model& model, const env::Clock& clock) {
  const auto& p = model.theme.palette;
  const std::uint64_t now = estado::now_secs(clock);
  std::vector<const Note*> recent;
  std::size_t sediment = 0;
  for (const Note* note : model.store.sueltos()) {
    if (estado::es_sedimento(*note, now)) {
      ++sediment;
    } else {
      recent.push_back(note);
    }
  }
  std::vector<View> children;
  children.push_back(boxed_text(
      [](layout::Style& s) {
        s.size = {px(64), pct(1)};
        centre_items(s);
        s.flex_shrink = 0;
      },
      "sueltos:", 11, p[10]));
  for (std::size_t i = 0; i < recent.size() && i < STRIP_NOTES; ++i) {
    const Note& note = *recent[i];
    // In a narrow window the note buttons give way; the rest stays reachable.
    children.push_back(button(strip_label(note), p[5], model.selected == note.id ? p[15] : p[9],
                              msg::SelectNote{note.id}, ButtonWidth::Shrinks));
  }
  if (recent.size() > STRIP_NOTES) {
    children.push_back(
        button("+" + std::to_string(recent.size() - STRIP_NOTES), p[5], p[10], msg::ToggleList{}));
  }
  if (sediment != 0) {
    children.push_back(button("· sedimento " + std::to_string(sediment), p[1], p[10], msg::ToggleList{}));
  }
  if (recent.empty() && sediment == 0) {
    children.push_back(boxed_text(
        [](layout::Style& s) {
          s.size.height = pct(1);
          centre_items(s);
        },
        "ninguno — todo anudado", 11, p[10]));
  }
  return View().style(strip(34, 10, 10, 4, 4, 6)).background(p[1]).children(std::move(children));
}

namespace {

// `lowered` is the query lower-cased, once for the whole list rather than once per note.
bool matches_lowered(const Note& note, std::string_view query, std::string_view lowered) {
  if (note.matches(query)) return true;
  return std::any_of(note.tags.begin(), note.tags.end(), [&](const std::string& tag) {
    return unicode::to_lower(tag).find(lowered) != std::string::npos;
  });
}

}  // namespace

bool note_matches(const Note& note, std::string_view query) {
  return matches_lowered(note, query, unicode::to_lower(query));
}

lists::NoteRows lists::note_rows(const Model& model, std::uint64_t now) {
  const std::string query(unicode::trim_white_space(model.search_input.text()));
  const std::string lowered = unicode::to_lower(query);
  NoteRows rows;
  for (const auto id : model.order) {
    const Note* note = model.store.get(id);
    if (!note) continue;
    if (!query.empty() && !matches_lowered(*note, query, lowered)) {
      ++rows.hidden;
      continue;
    }
    (estado::es_sedimento(*note, now) ? rows.sediment : rows.live).push_back(note);
  }
  sort_by_recency(rows.live);
  sort_by_recency(rows.sediment);
  return rows;
}

float lists::viewport(const Model& model, const quorbel_widget_scroll::AltoVisible& cell) {
  if (cell.px() > 0) return cell.px();
  // The left frame's insets, the field row, the list's padding and header.
  return std::max(model.canvas_size.height - 16.0f - 28.0f - 12.0f - 20.0f, 0.0f);
}

namespace {

// The memo key of the note list's rows.
constexpr std::uint64_t NOTE_ROWS_MEMO = 0x766f726d6f4c5354ull;

// The note list's rows, made only when what they show changed: a typed character
// elsewhere reuses last frame's rows. The builder runs within the frame that built
// the view, while `model` and its notes are the ones shown.
quorbel_widget_list::RowsMemo<Msg> note_rows_memo(const Model& model, const lists::NoteRows& found,
                                                  std::uint64_t now) {
  std::vector<const Note*> shown;
  shown.reserve(found.size());
  shown.insert(shown.end(), found.live.begin(), found.live.end());
  shown.insert(shown.end(), found.sediment.begin(), found.sediment.end());
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const Note* note : shown) {
    hash = (hash ^ note->id) * 0x100000001b3ull;
    hash = (hash ^ (model.selected == note->id ? 1u : 2u)) * 0x100000001b3ull;
    hash = lists::row_label_hash(hash, model, *note, now);
  }
  const std::size_t count = shown.size();
  return {NOTE_ROWS_MEMO, hash, count, [&model, shown = std::move(shown), now] {
            std::vector<quorbel_widget_list::ListRow<Msg>> rows;
            rows.reserve(shown.size());
            for (const Note* note : shown) {
              rows.push_back(
                  {row_label(model, *note, now), msg::SelectNote{note->id}, model.selected == note->id});
            }
            return rows;
          }};
}

}  // namespace

View list_panel(const Model& model, const ListPalette& list, const TextInputPalette& input,
                const env::Clock& clock) {
  const std::uint64_t now = estado::now_secs(clock);
  const std::string query(unicode::trim_white_space(model.search_input.text()));
  const lists::NoteRows found = lists::note_rows(model, now);

  quorbel_widget_list::ListSpec<Msg> spec;
  spec.memo = note_rows_memo(model, found, now);
  if (!query.empty()) {
    spec.header = "buscar «" + query + "» · " + std::to_string(found.size()) + "/" +
                  std::to_string(found.size() + found.hidden) + " coinciden";
  } else if (!found.sediment.empty()) {
    spec.header = "nudos · " + std::to_string(found.live.size()) + " vivos + " +
                  std::to_string(found.sediment.size()) + " sedimento";
  } else {
    spec.header = "nudos · " + std::to_string(found.live.size());
  }
  spec.palette = list;
  spec.row_height = lists::ROW_HEIGHT;
  quorbel_widget_list::ListScroll<Msg> scroll{quorbel_widget_scroll::ScrollFn<Msg>([](float delta) {
                                                return Msg{msg::ListScroll{msg::ScrolledList::Notes, delta}};
                                              }),
                                              model.list_scroll, lists::viewport(model, model.list_alto),
                                              model.list_alto};

  const auto& p = model.theme.palette;
  return View()
      .style([](layout::Style& s) {
        s.size = {px(260), pct(1)};
        column(s);
        s.flex_shrink = 0;
      })
      .children(View()
                    .style([](layout::Style& s) {
                      s.size = {pct(1), px(28)};
                      pad(s, 6, 6, 4, 4);
                      s.flex_shrink = 0;
                    })
                    .background(p[2])
                    .children(filling(text_input(model, model.search_input, SEARCH_PLACEHOLDER,
                                                 FocusField::Search, input)
                                          .aria_label(SEARCH_PLACEHOLDER))),
                View()
                    .style([](layout::Style& s) {
                      s.size.width = pct(1);
                      grows(s);
                    })
                    .children(quorbel_widget_list::list_view_ext(std::move(spec), std::move(scroll))));
}

}  // namespace vormo_app::panels
