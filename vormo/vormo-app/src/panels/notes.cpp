// The capture bar, the strip of recent loose notes and the note list.

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lists.hpp"
#include "style.hpp"
#include "unicode/unicode.hpp"
#include "view_memo.hpp"
#include "vormo_app/editing.hpp"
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
  label += visible_text(unicode::encode_utf8(std::u32string_view(title).substr(0, STRIP_TITLE_CHARS)));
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
                           28, button(model, key(TabButton::Capture), "⏎ botar", p[5], p[15], msg::CaptureSubmit{})));
}

namespace {

// The strip's notes in the store's order of loose notes (newest capture first),
// of which only the first few are shown: the counts and those few are read from
// what the store keeps in order, without a walk over every note (at 300,000
// notes a walk took several frames' budgets).
LooseNotes loose_notes_of(const Model& model, std::uint64_t now, GoodFor& good_for) {
  const auto& store = model.store;
  const std::uint64_t sediment_before = estado::sediment_before(now);
  LooseNotes loose;
  loose.sediment = store.loose_stamped_before(sediment_before);
  loose.recent = store.loose_count() - loose.sediment;
  // The next of them to turn is the earliest still recent.
  if (const auto first = store.first_loose_stamp_from(sediment_before)) good_for.until_sediment_from(*first);
  for (const Note* note : store.newest_loose_since(sediment_before, STRIP_NOTES))
    loose.shown.emplace_back(note->id, strip_label(*note));
  return loose;
}

// The strip's notes at `now`: the last frame's while the store and the second allow.
std::shared_ptr<const LooseNotes> kept_loose_notes(const Model& model, ViewMemo& memo, std::uint64_t now) {
  if (memo.loose && memo.loose->revision == model.store.revision() && memo.loose->good_for.holds(now))
    return memo.loose->loose;
  GoodFor good_for{now};
  auto loose = std::make_shared<const LooseNotes>(loose_notes_of(model, now, good_for));
  memo.loose = KeptLoose{model.store.revision(), good_for, loose};
  ++memo.builds.sueltos;
  return loose;
}

}  // namespace

View sueltos_strip(const Model& model, ViewTables& tables, const env::Clock& clock) {
  const auto& p = model.theme.palette;
  const auto loose = kept_loose_notes(model, tables.memo(), estado::now_secs(clock));
  std::vector<View> children;
  children.push_back(boxed_text(
      [](layout::Style& s) {
        s.size = {px(64), pct(1)};
        centre_items(s);
        s.flex_shrink = 0;
      },
      "sueltos:", 11, p[10]));
  for (const auto& [id, label] : loose->shown) {
    // In a narrow window the note buttons give way; the rest stays reachable.
    children.push_back(button(model, modelo::tab_key::loose_note(id), label, p[5],
                              model.selected == id ? p[15] : p[9], msg::SelectNote{id}, ButtonWidth::Shrinks));
  }
  if (loose->recent > STRIP_NOTES) {
    children.push_back(button(model, key(TabButton::MoreLoose), "+" + std::to_string(loose->recent - STRIP_NOTES),
                              p[5], p[10], msg::ToggleList{}));
  }
  if (loose->sediment != 0) {
    children.push_back(button(model, key(TabButton::Sediment), "· sedimento " + std::to_string(loose->sediment),
                              p[1], p[10], msg::ToggleList{}));
  }
  if (loose->recent == 0 && loose->sediment == 0) {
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

bool tag_matches(const Note& note, std::string_view lowered) {
  return std::any_of(note.tags.begin(), note.tags.end(), [&](const std::string& tag) {
    return unicode::to_lower(tag).find(lowered) != std::string::npos;
  });
}

// `lowered` is the query lower-cased, once for the whole list rather than once per note.
bool matches_lowered(const Note& note, std::string_view lowered) {
  return note.matches_lowered(lowered) || tag_matches(note, lowered);
}

// The ids of `ids` as a set to test notes against: bits over their span, or the
// ids sorted where the span is too wide for bits.
class IdSet {
 public:
  explicit IdSet(std::span<const std::uint64_t> ids) {
    if (ids.empty()) return;
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    first_ = *low;
    if (*high - *low < 64 * ids.size() + 4096) {
      bits_.resize((*high - *low) / 64 + 1);
      for (const std::uint64_t id : ids) bits_[(id - first_) / 64] |= 1ull << ((id - first_) % 64);
      return;
    }
    sorted_.assign(ids.begin(), ids.end());
    std::sort(sorted_.begin(), sorted_.end());
  }
  bool contains(std::uint64_t id) const {
    if (!sorted_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), id);
    if (id < first_ || (id - first_) / 64 >= bits_.size()) return false;
    return (bits_[(id - first_) / 64] >> ((id - first_) % 64)) & 1;
  }

 private:
  std::uint64_t first_ = 0;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint64_t> sorted_;
};

// The notes of the capture order that the store has, newest first, with what the
// sediment mark reads of them: the store's own order by later time, filtered,
// without a look at any note.
KeptRecency recency_of(const Model& model, std::uint64_t generation) {
  KeptRecency kept{model.store.revision(), model.order, generation, {}};
  const IdSet ordered(model.order);
  kept.notes.reserve(std::min(model.order.size(), model.store.notes().size()));
  model.store.each_newest_first([&](const vormo_core::store::NoteStore::Stamped& n) {
    if (!ordered.contains(n.id)) return;
    const auto sediment = n.loose ? estado::sediment_from(n.later) : std::nullopt;
    kept.notes.push_back({n.later, n.id, sediment.value_or(NEVER)});
  });
  return kept;
}

// The list's notes newest first: the last ones while the store and the capture order
// are as they were.
KeptRecency& kept_recency(const Model& model, ViewMemo& memo) {
  if (!memo.recency || memo.recency->revision != model.store.revision() || memo.recency->order != model.order) {
    const std::uint64_t generation = memo.recency ? memo.recency->generation + 1 : 1;
    memo.recency.reset();
    memo.recency = recency_of(model, generation);
  }
  return *memo.recency;
}

}  // namespace

bool note_matches(const Note& note, std::string_view query) {
  return matches_lowered(note, unicode::to_lower(query));
}

lists::NoteRows lists::note_rows(const Model& model, std::uint64_t now) {
  const std::string query(unicode::trim_white_space(model.search_input.text()));
  const std::string lowered = unicode::to_lower(query);
  NoteRows rows;
  for (const auto id : model.order) {
    const Note* note = model.store.get(id);
    if (!note) continue;
    if (!query.empty() && !matches_lowered(*note, lowered)) {
      ++rows.hidden;
      continue;
    }
    (estado::es_sedimento(*note, now) ? rows.sediment : rows.live).push_back(note);
  }
  sort_by_recency(rows.live);
  sort_by_recency(rows.sediment);
  return rows;
}

float lists::viewport(const Model& model, const ViewTables& tables, msg::ScrolledList list) {
  const float painted = tables.painted_height(list).px();
  if (painted > 0) return painted;
  // The left frame's insets, the field row, the list's padding and header.
  return std::max(model.canvas_size.height - 16.0f - 28.0f - 12.0f - 20.0f, 0.0f);
}

namespace {

// The memo key of the note list's rows.
constexpr std::uint64_t NOTE_ROWS_MEMO = 0x766f726d6f4c5354ull;

// One pass over the notes newest first: those the search keeps, live ones then sediment.
ShownRows shown_rows_of(const Model& model, ViewMemo& memo, const std::string& query, std::uint64_t now,
                        GoodFor& good_for) {
  const KeptRecency& recency = kept_recency(model, memo);
  std::optional<IdSet> matching;
  if (!query.empty()) matching.emplace(model.store.holding_lowered(unicode::to_lower(query)));
  ShownRows shown;
  // Live notes from the front, sediment from the back (last first), in one array
  // rather than a second one grown note by note.
  shown.ids.resize(recency.notes.size());
  auto sediment = shown.ids.end();
  for (std::size_t i = 0; i < recency.notes.size(); ++i) {
    const RecentNote& n = recency.notes[i];
    if (matching && !matching->contains(n.id)) {
      ++shown.hidden;
      continue;
    }
    if (n.sediment_since > good_for.since) good_for.until = std::min(good_for.until, n.sediment_since);
    if (now >= n.sediment_since) {
      *--sediment = n.id;
    } else {
      shown.ids[shown.live++] = n.id;
    }
  }
  shown.sediment = static_cast<std::size_t>(shown.ids.end() - sediment);
  std::reverse(sediment, shown.ids.end());
  const auto after_live = shown.ids.begin() + static_cast<std::ptrdiff_t>(shown.live);
  if (after_live != sediment) std::move(sediment, shown.ids.end(), after_live);
  shown.ids.resize(shown.live + shown.sediment);
  // What the rows show follows from the notes, the capture order, the search, the
  // selection and the sediment marks, all of which this build is of: a build of its own.
  shown.hash = (0xcbf29ce484222325ull ^ ++memo.row_builds) * 0x100000001b3ull;
  return shown;
}

// The list's rows at `now`: the last frame's while the store, the capture order,
// the search, the selection and the second allow.
std::shared_ptr<const ShownRows> kept_shown_rows(const Model& model, ViewMemo& memo, const std::string& query,
                                                 std::uint64_t now) {
  const std::uint64_t generation = kept_recency(model, memo).generation;
  if (memo.rows) {
    const KeptRows& kept = *memo.rows;
    if (kept.generation == generation && kept.good_for.holds(now) && kept.selected == model.selected &&
        kept.query == query)
      return kept.shown;
  }
  GoodFor good_for{now};
  auto shown = std::make_shared<const ShownRows>(shown_rows_of(model, memo, query, now, good_for));
  memo.rows = KeptRows{generation, query, model.selected, good_for, shown};
  ++memo.builds.rows;
  return shown;
}

// The note list's rows, made only when what they show changed: a typed character
// elsewhere reuses last frame's rows. The builder runs within the frame that built
// the view, while `model` and its notes are the ones shown.
quorbel_widget_list::RowsMemo<Msg> note_rows_memo(const Model& model, std::shared_ptr<const ShownRows> shown,
                                                  std::uint64_t now) {
  const std::uint64_t hash = shown->hash;
  const std::size_t count = shown->ids.size();
  return {NOTE_ROWS_MEMO, hash, count, [&model, shown = std::move(shown), now](std::size_t first, std::size_t n) {
            std::vector<quorbel_widget_list::ListRow<Msg>> rows;
            rows.reserve(n);
            for (std::size_t i = first; i < first + n && i < shown->ids.size(); ++i) {
              const std::uint64_t id = shown->ids[i];
              const Note* note = model.store.get(id);
              if (!note) continue;
              rows.push_back({row_label(model, *note, now), msg::SelectNote{id}, model.selected == id});
            }
            return rows;
          }};
}

}  // namespace

std::size_t lists::note_row_count(const Model& model, ViewTables& tables, std::uint64_t now) {
  const std::string query(unicode::trim_white_space(model.search_input.text()));
  return kept_shown_rows(model, tables.memo(), query, now)->ids.size();
}

View list_panel(const Model& model, ViewTables& tables, const ListPalette& list, const TextInputPalette& input,
                const env::Clock& clock) {
  const std::uint64_t now = estado::now_secs(clock);
  const std::string query(unicode::trim_white_space(model.search_input.text()));
  auto shown = kept_shown_rows(model, tables.memo(), query, now);

  quorbel_widget_list::ListSpec<Msg> spec;
  const std::size_t rows = shown->ids.size();
  if (!query.empty()) {
    spec.header = "buscar «" + query + "» · " + std::to_string(rows) + "/" +
                  std::to_string(rows + shown->hidden) + " coinciden";
  } else if (shown->sediment != 0) {
    spec.header = "nudos · " + std::to_string(shown->live) + " vivos + " + std::to_string(shown->sediment) +
                  " sedimento";
  } else {
    spec.header = "nudos · " + std::to_string(shown->live);
  }
  spec.memo = note_rows_memo(model, std::move(shown), now);
  spec.palette = list;
  spec.row_height = lists::ROW_HEIGHT;
  quorbel_widget_list::ListScroll<Msg> scroll{quorbel_widget_scroll::ScrollFn<Msg>([](float delta) {
                                                return Msg{msg::ListScroll{msg::ScrolledList::Notes, delta}};
                                              }),
                                              model.list_scroll,
                                              lists::viewport(model, tables, msg::ScrolledList::Notes),
                                              tables.painted_height(msg::ScrolledList::Notes)};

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
