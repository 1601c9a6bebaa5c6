/*
 * Turns a string of CSS declarations into a `Style` by plain string splitting, without a
 * tokenizer. `parse_style` cuts the text at semicolons and hands each property and value to
 * `apply`, which picks the field and the value parser for it. The value parsers build on each
 * other: `number` under `quantity`, `quantity` under `lp`, and `lp` under the margin, dimension
 * and grid track parsers. Values they cannot read end in `bad`, which throws, so no error codes
 * travel back up. There is no shared state; the `Style` being filled is passed along by reference.
 */
#include "css.hpp"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace layout::testing {
namespace {

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Being [[noreturn]], it can stand as the last statement of the value parsers below without a
// return after it.
[[noreturn]] void bad(std::string_view what, std::string_view value) {
  throw std::runtime_error("css: cannot read " + std::string(what) + ": '" + std::string(value) + "'");
}

// Splits on `sep` outside parentheses.
std::vector<std::string> split_top(std::string_view s, char sep) {
  // A space as `sep` stands for any whitespace, and runs of it count as one break. Other
  // separators keep empty pieces between them: "a;;b" gives "a", "" and "b". A blank last piece is
  // dropped in both cases, so "a;" gives just "a".
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char ch : s) {
    // Depth is updated before the test, so the separators in "minmax(10px, 1fr) 20px" that lie
    // inside the parentheses stay part of the first piece.
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    const bool split = depth == 0 && (sep == ' ' ? std::isspace(static_cast<unsigned char>(ch)) != 0 : ch == sep);
    if (split) {
      if (!trim(cur).empty() || sep != ' ') out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!trim(cur).empty()) out.push_back(trim(cur));
  return out;
}

// The whole of `s` must be consumed: "12a" and an empty string both fail. `from_chars` ignores the
// locale, so the decimal point is a dot everywhere. `what` is used just for the error message.
float number(std::string_view s, std::string_view what) {
  float v = 0;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc{} || p != end) bad(what, s);
  return v;
}

// "10px", "0", "50%" with the suffix given back.
std::pair<float, std::string> quantity(std::string_view s, std::string_view what) {
  std::size_t i = 0;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '-' || s[i] == '+')) ++i;
  // No leading digits, dot or sign means a keyword or garbage such as "px", which is not a
  // quantity.
  if (i == 0) bad(what, s);
  return {number(s.substr(0, i), what), std::string(s.substr(i))};
}

// Only zero may lack a unit, as in CSS: "0" passes, "5" is refused. Percentages are stored as
// fractions, so "50%" becomes 0.5.
LengthPercentage lp(std::string_view s) {
  auto [v, unit] = quantity(s, "length");
  if (unit == "px" || (unit.empty() && v == 0)) return LengthPercentage::length(v);
  if (unit == "%") return LengthPercentage::percent(v / 100.0f);
  bad("length", s);
}

// "auto" has to be caught before `lp`, which knows only numbers. The rest is parsed there and its
// kind carried over to the wider type.
LengthPercentageAuto lpa(std::string_view s) {
  if (s == "auto") return LengthPercentageAuto::automatic();
  const LengthPercentage l = lp(s);
  return {l.kind == LengthPercentage::Kind::Length ? LengthPercentageAuto::Kind::Length
                                                   : LengthPercentageAuto::Kind::Percent,
          l.value};
}

// "none" is how max-width and max-height say there is no limit, which the engine expresses as
// automatic.
Dimension dim(std::string_view s) {
  if (s == "auto" || s == "none") return Dimension::automatic();
  const LengthPercentage l = lp(s);
  return {l.kind == LengthPercentage::Kind::Length ? Dimension::Kind::Length : Dimension::Kind::Percent, l.value};
}

template <class T, class F>
Edges<T> edges(std::string_view value, F one) {
  // One to four values in CSS order: top, right, bottom, left. A missing side copies the opposite
  // one, and a single value serves all four. "1px 2px 3px" gives top 1, right 2, bottom 3 and left
  // 2.
  const auto v = split_top(value, ' ');
  if (v.empty() || v.size() > 4) bad("edges", value);
  const T top = one(v[0]);
  const T right = v.size() > 1 ? one(v[1]) : top;
  const T bottom = v.size() > 2 ? one(v[2]) : top;
  const T left = v.size() > 3 ? one(v[3]) : right;
  // `Edges` is filled as left, right, top, bottom, not in the CSS order used above.
  return {left, right, top, bottom};
}

// Also serves align-self and both justify-items and justify-self. "normal" and "auto" are not
// known here; `apply` handles them first by leaving the field unset.
AlignItems align_items(std::string_view s) {
  if (s == "start" || s == "self-start") return AlignItems::Start;
  if (s == "end" || s == "self-end") return AlignItems::End;
  if (s == "flex-start") return AlignItems::FlexStart;
  if (s == "flex-end") return AlignItems::FlexEnd;
  if (s == "center") return AlignItems::Center;
  if (s == "baseline") return AlignItems::Baseline;
  if (s == "stretch") return AlignItems::Stretch;
  bad("align", s);
}

// Shared by align-content and justify-content, so both accept the same keywords.
AlignContent align_content(std::string_view s) {
  if (s == "start") return AlignContent::Start;
  if (s == "end") return AlignContent::End;
  if (s == "flex-start") return AlignContent::FlexStart;
  if (s == "flex-end") return AlignContent::FlexEnd;
  if (s == "center") return AlignContent::Center;
  if (s == "stretch") return AlignContent::Stretch;
  if (s == "space-between") return AlignContent::SpaceBetween;
  if (s == "space-evenly") return AlignContent::SpaceEvenly;
  if (s == "space-around") return AlignContent::SpaceAround;
  bad("align-content", s);
}

// A fraction is not allowed as a minimum: "1fr" falls through to `lp`, which refuses the unit.
MinTrackSizing min_track(std::string_view s) {
  if (s == "auto") return {MinTrackSizing::Kind::Auto, 0};
  if (s == "min-content") return {MinTrackSizing::Kind::MinContent, 0};
  if (s == "max-content") return {MinTrackSizing::Kind::MaxContent, 0};
  const LengthPercentage l = lp(s);
  return {l.kind == LengthPercentage::Kind::Length ? MinTrackSizing::Kind::Length : MinTrackSizing::Kind::Percent,
          l.value};
}

MaxTrackSizing max_track(std::string_view s) {
  if (s == "auto") return {MaxTrackSizing::Kind::Auto, 0};
  if (s == "min-content") return {MaxTrackSizing::Kind::MinContent, 0};
  if (s == "max-content") return {MaxTrackSizing::Kind::MaxContent, 0};
  // Must come before `lp`, which would reject the "fr" unit. "1.5fr" yields a fraction of 1.5.
  if (s.ends_with("fr")) return {MaxTrackSizing::Kind::Fraction, number(s.substr(0, s.size() - 2), "fr")};
  const LengthPercentage l = lp(s);
  return {l.kind == LengthPercentage::Kind::Length ? MaxTrackSizing::Kind::Length : MaxTrackSizing::Kind::Percent,
          l.value};
}

// The inside of "name(...)", or empty when `s` is not that call.
std::optional<std::string> call(std::string_view s, std::string_view name) {
  // The length test comes before the indexing, so `s[name.size()]` stays in range. The two extra
  // characters are the parentheses: for "fit-content(50%)" the name takes 11 of 16 characters,
  // leaving 3 for "50%".
  if (!s.starts_with(name) || s.size() < name.size() + 2 || s[name.size()] != '(' || s.back() != ')') {
    return std::nullopt;
  }
  return std::string(s.substr(name.size() + 1, s.size() - name.size() - 2));
}

// The function forms are tried first, then a bare fraction, which `min_track` could not read. What
// remains is a single value used as both minimum and maximum, so "auto" becomes minmax(auto,
// auto).
TrackSize track(std::string_view s) {
  if (auto inside = call(s, "minmax")) {
    const auto parts = split_top(*inside, ',');
    if (parts.size() != 2) bad("minmax", s);
    return TrackSize::minmax(min_track(parts[0]), max_track(parts[1]));
  }
  if (auto inside = call(s, "fit-content")) return TrackSize::fit_content(lp(trim(*inside)));
  if (s.ends_with("fr")) return TrackSize::fr(number(s.substr(0, s.size() - 2), "fr"));
  return TrackSize::minmax(min_track(s), max_track(s));
}

// Each top-level piece becomes one entry: "repeat(2, 10px 1fr) 20px" gives a repeat with count 2
// and two tracks, then a single track. Repeats are kept as such and not expanded here.
std::vector<GridTemplateEntry> template_list(std::string_view value) {
  std::vector<GridTemplateEntry> out;
  if (value == "none") return out;
  for (const auto& t : split_top(value, ' ')) {
    if (auto inside = call(t, "repeat")) {
      // The comma in a nested "minmax(0, 1fr)" is inside parentheses, so "2, minmax(0, 1fr)" still
      // splits into two parts.
      const auto parts = split_top(*inside, ',');
      if (parts.size() != 2) bad("repeat", t);
      TrackRepeat r;
      if (parts[0] == "auto-fill") {
        r.kind = TrackRepeat::Kind::AutoFill;
      } else if (parts[0] == "auto-fit") {
        r.kind = TrackRepeat::Kind::AutoFit;
      } else {
        r.count = static_cast<std::uint16_t>(number(parts[0], "repeat count"));
      }
      for (const auto& x : split_top(parts[1], ' ')) r.tracks.push_back(track(x));
      out.emplace_back(r);
    } else {
      out.emplace_back(track(t));
    }
  }
  return out;
}

// Accepts "auto", "span 2" or a line number, which may be negative, as in "-1". Named lines are
// refused by `number`.
GridPlacement placement(std::string_view s) {
  if (s == "auto") return GridPlacement::automatic();
  const auto parts = split_top(s, ' ');
  if (parts.size() == 2 && parts[0] == "span") {
    return GridPlacement::span(static_cast<std::uint16_t>(number(parts[1], "span")));
  }
  if (parts.size() == 1) return GridPlacement::line(static_cast<std::int16_t>(number(parts[0], "line")));
  bad("grid line", s);
}

Line<GridPlacement> placement_pair(std::string_view s) {
  const auto parts = split_top(s, '/');
  if (parts.size() == 1) {
    const GridPlacement start = placement(parts[0]);
    return {start, GridPlacement::automatic()};
  }
  if (parts.size() == 2) return {placement(parts[0]), placement(parts[1])};
  bad("grid placement", s);
}

Overflow overflow(std::string_view s) {
  if (s == "visible") return Overflow::Visible;
  if (s == "hidden") return Overflow::Hidden;
  if (s == "clip") return Overflow::Clip;
  // "auto" is read as scroll, so the two are laid out alike.
  if (s == "scroll" || s == "auto") return Overflow::Scroll;
  bad("overflow", s);
}

// Assigns only the fields the property covers and leaves the others as they were. Later
// declarations therefore win: "margin: 5px; margin-left: auto" keeps 5 on three sides, while the
// reverse order puts 5 on all four.
void apply(Style& st, const std::string& prop, const std::string& v) {
  if (prop == "display") {
    if (v == "flex") st.display = Display::Flex;
    else if (v == "grid") st.display = Display::Grid;
    else if (v == "none") st.display = Display::None;
    else bad(prop, v);
  } else if (prop == "position") {
    if (v == "relative") st.position = Position::Relative;
    else if (v == "absolute") st.position = Position::Absolute;
    else bad(prop, v);
  } else if (prop == "box-sizing") {
    st.box_sizing = v == "content-box" ? BoxSizing::ContentBox : BoxSizing::BorderBox;
  } else if (prop == "left") st.inset.left = lpa(v);
  else if (prop == "right") st.inset.right = lpa(v);
  else if (prop == "top") st.inset.top = lpa(v);
  else if (prop == "bottom") st.inset.bottom = lpa(v);
  else if (prop == "width") st.size.width = dim(v);
  else if (prop == "height") st.size.height = dim(v);
  else if (prop == "min-width") st.min_size.width = dim(v);
  else if (prop == "min-height") st.min_size.height = dim(v);
  else if (prop == "max-width") st.max_size.width = dim(v);
  else if (prop == "max-height") st.max_size.height = dim(v);
  else if (prop == "aspect-ratio") {
    // "16 / 9" is divided out to about 1.78; a lone number is taken as the ratio itself.
    const auto parts = split_top(v, '/');
    st.aspect_ratio = parts.size() == 2 ? number(parts[0], prop) / number(parts[1], prop) : number(parts[0], prop);
  } else if (prop == "margin") st.margin = edges<LengthPercentageAuto>(v, lpa);
  else if (prop == "margin-left") st.margin.left = lpa(v);
  else if (prop == "margin-right") st.margin.right = lpa(v);
  else if (prop == "margin-top") st.margin.top = lpa(v);
  else if (prop == "margin-bottom") st.margin.bottom = lpa(v);
  else if (prop == "padding") st.padding = edges<LengthPercentage>(v, lp);
  else if (prop == "padding-left") st.padding.left = lp(v);
  else if (prop == "padding-right") st.padding.right = lp(v);
  else if (prop == "padding-top") st.padding.top = lp(v);
  else if (prop == "padding-bottom") st.padding.bottom = lp(v);
  else if (prop == "border-width") st.border = edges<LengthPercentage>(v, lp);
  else if (prop == "border-left-width") st.border.left = lp(v);
  else if (prop == "border-right-width") st.border.right = lp(v);
  else if (prop == "border-top-width") st.border.top = lp(v);
  else if (prop == "border-bottom-width") st.border.bottom = lp(v);
  else if (prop == "gap") {
    // CSS names the row gap first, and the gap between rows is the vertical one, so it goes to
    // `height`. "10px 20px" gives height 10 and width 20; one value sets both.
    const auto parts = split_top(v, ' ');
    st.gap.height = lp(parts[0]);
    st.gap.width = parts.size() > 1 ? lp(parts[1]) : st.gap.height;
  } else if (prop == "row-gap") st.gap.height = lp(v);
  else if (prop == "column-gap") st.gap.width = lp(v);
  else if (prop == "flex-direction") {
    if (v == "row") st.flex_direction = FlexDirection::Row;
    else if (v == "column") st.flex_direction = FlexDirection::Column;
    else if (v == "row-reverse") st.flex_direction = FlexDirection::RowReverse;
    else if (v == "column-reverse") st.flex_direction = FlexDirection::ColumnReverse;
    else bad(prop, v);
  } else if (prop == "flex-wrap") {
    if (v == "nowrap") st.flex_wrap = FlexWrap::NoWrap;
    else if (v == "wrap") st.flex_wrap = FlexWrap::Wrap;
    else if (v == "wrap-reverse") st.flex_wrap = FlexWrap::WrapReverse;
    else bad(prop, v);
  } else if (prop == "flex-grow") st.flex_grow = number(v, prop);
  else if (prop == "flex-shrink") st.flex_shrink = number(v, prop);
  else if (prop == "flex-basis") st.flex_basis = dim(v);
  else if (prop == "flex") {
    const auto parts = split_top(v, ' ');
    // The keywords must be matched before the numeric form, because `number` would throw on them.
    if (v == "none") {
      st.flex_grow = 0, st.flex_shrink = 0, st.flex_basis = Dimension::automatic();
    } else if (v == "auto") {
      st.flex_grow = 1, st.flex_shrink = 1, st.flex_basis = Dimension::automatic();
    } else {
      st.flex_grow = number(parts[0], prop);
      st.flex_shrink = parts.size() > 1 ? number(parts[1], prop) : 1.0f;
      // Omitted parts follow the CSS shorthand, not the style's own defaults: "flex: 2" means grow
      // 2, shrink 1 and a basis of 0%, where an untouched style has an automatic basis.
      st.flex_basis = parts.size() > 2 ? dim(parts[2]) : Dimension::percent(0);
    }
  } else if (prop == "align-items") st.align_items = v == "normal" ? std::nullopt : std::optional(align_items(v));
  else if (prop == "align-self") st.align_self = v == "auto" ? std::nullopt : std::optional(align_items(v));
  else if (prop == "justify-items") st.justify_items = v == "normal" ? std::nullopt : std::optional(align_items(v));
  else if (prop == "justify-self") st.justify_self = v == "auto" ? std::nullopt : std::optional(align_items(v));
  else if (prop == "align-content") st.align_content = v == "normal" ? std::nullopt : std::optional(align_content(v));
  else if (prop == "justify-content") {
    st.justify_content = v == "normal" ? std::nullopt : std::optional(align_content(v));
  } else if (prop == "grid-template-columns") st.grid_template_columns = template_list(v);
  else if (prop == "grid-template-rows") st.grid_template_rows = template_list(v);
  else if (prop == "grid-auto-columns" || prop == "grid-auto-rows") {
    std::vector<TrackSize> tracks;
    for (const auto& t : split_top(v, ' ')) tracks.push_back(track(t));
    (prop == "grid-auto-columns" ? st.grid_auto_columns : st.grid_auto_rows) = tracks;
  } else if (prop == "grid-auto-flow") {
    // Searching for the words lets them come in either order, and "dense" on its own means dense
    // rows.
    const bool dense = v.find("dense") != std::string::npos;
    const bool column = v.find("column") != std::string::npos;
    st.grid_auto_flow = column ? (dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column)
                               : (dense ? GridAutoFlow::RowDense : GridAutoFlow::Row);
  } else if (prop == "grid-row") st.grid_row = placement_pair(v);
  else if (prop == "grid-column") st.grid_column = placement_pair(v);
  else if (prop == "grid-row-start") st.grid_row.start = placement(v);
  else if (prop == "grid-row-end") st.grid_row.end = placement(v);
  else if (prop == "grid-column-start") st.grid_column.start = placement(v);
  else if (prop == "grid-column-end") st.grid_column.end = placement(v);
  else if (prop == "overflow") {
    const auto parts = split_top(v, ' ');
    // The horizontal value comes first; a single one applies to both axes.
    st.overflow.x = overflow(parts[0]);
    st.overflow.y = parts.size() > 1 ? overflow(parts[1]) : st.overflow.x;
  } else if (prop == "overflow-x") st.overflow.x = overflow(v);
  else if (prop == "overflow-y") st.overflow.y = overflow(v);
  else bad("property", prop);
}

}  // namespace

Style parse_style(std::string_view css) {
  Style st;
  for (const auto& decl : split_top(css, ';')) {
    // Two semicolons in a row leave an empty piece, which CSS allows.
    if (decl.empty()) continue;
    const auto colon = decl.find(':');
    if (colon == std::string::npos) bad("declaration", decl);
    apply(st, trim(std::string_view(decl).substr(0, colon)), trim(std::string_view(decl).substr(colon + 1)));
  }
  return st;
}

}  // namespace layout::testing
