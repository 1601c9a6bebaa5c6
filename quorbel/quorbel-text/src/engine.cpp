// The layout engine.
//
// Sections: CSS parsing (family lists, features, variations); the context; characters
// (scripts, bidi levels, clusters); font selection; shaping; line breaking; lines
// (bidi reordering, metrics, alignment); build_layout.

#include "quorbel_text/engine.hpp"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "font_impl.hpp"
#include "utf8.hpp"

namespace quorbel_text {

// ---- CSS parsing --------------------------------------------------------------------

namespace {

bool css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the same characters, so it lives no longer than they do.
std::string_view trim(std::string_view s) {
  while (!s.empty() && css_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && css_space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at commas outside quotes.
std::vector<std::string_view> split_list(std::string_view css) {
  std::vector<std::string_view> out;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (quote) {
      // The character after a backslash is skipped, so an escaped quote does not close the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      out.push_back(css.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is added even when empty, so "a," gives "a" and "", and callers drop the
  // blanks. An unclosed quote takes the rest of the list into one piece.
  out.push_back(css.substr(start));
  return out;
}

// The text of a quoted string (escapes resolved), or nullopt when `s` is not one.
std::optional<std::string> unquote(std::string_view s) {
  if (s.size() < 2 || (s.front() != '"' && s.front() != '\'') || s.back() != s.front()) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    // The backslash goes and the next character stays as it is, without reading hex escapes. A
    // backslash just before the closing quote is kept.
    if (s[i] == '\\' && i + 2 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// One "tag" value entry of font-feature-settings or font-variation-settings.
struct TagValue {
  hb_tag_t tag;
  std::optional<double> value;
};

// A malformed entry is dropped alone and the ones around it still count. Entries keep their order,
// repeated tags included.
std::vector<TagValue> parse_settings(std::string_view css) {
  std::vector<TagValue> out;
  for (std::string_view item : split_list(css)) {
    item = trim(item);
    // Six characters are the least a quoted four-character tag takes, which also makes the index 5
    // below valid.
    if (item.size() < 6) continue;
    const char q = item.front();
    if ((q != '"' && q != '\'') || item[5] != q) continue;
    const std::string_view tag = item.substr(1, 4);
    bool printable = true;
    for (char c : tag) printable = printable && c >= 0x20 && c <= 0x7e;
    if (!printable) continue;
    // A tag standing alone keeps no value: features() reads that as 1, variations() leaves the
    // entry out.
    TagValue tv{hb_tag_from_string(tag.data(), 4), std::nullopt};
    std::string_view rest = trim(item.substr(6));
    if (rest == "on") {
      tv.value = 1;
    } else if (rest == "off") {
      tv.value = 0;
    } else if (!rest.empty()) {
      double v = 0;
      const auto res = std::from_chars(rest.data(), rest.data() + rest.size(), v);
      // The number has to use up the whole rest, so "1px" is refused. from_chars also accepts
      // "inf" and "nan", hence the finite test.
      if (res.ec != std::errc{} || res.ptr != rest.data() + rest.size() || !std::isfinite(v)) continue;
      tv.value = v;
    }
    out.push_back(tv);
  }
  return out;
}

}  // namespace

// The order of the list is kept, because font selection tries the entries from first to last.
std::vector<FamilyEntry> parse_family_list(std::string_view css) {
  std::vector<FamilyEntry> out;
  for (std::string_view item : split_list(css)) {
    item = trim(item);
    if (item.empty()) continue;
    if (auto q = unquote(item)) {
      // A quoted name is never taken as a generic: "serif" in quotes asks for a family of that
      // name.
      if (!q->empty()) out.push_back({std::move(*q), std::nullopt});
      continue;
    }
    // Unquoted: identifiers joined by single spaces.
    std::string name;
    // The space is held back until another character follows, so any stretch of whitespace between
    // two words becomes one space.
    bool gap = false;
    for (char c : item) {
      if (css_space(c)) {
        gap = true;
        continue;
      }
      if (gap && !name.empty()) name += ' ';
      gap = false;
      name += c;
    }
    const auto g = generic_from_keyword(name);
    // A generic keyword carries its enum value, which font selection checks before the name.
    out.push_back({g ? std::string(to_string(*g)) : name, g});
  }
  return out;
}

// ---- the context --------------------------------------------------------------------

struct BreakIteratorCloser {
  void operator()(UBreakIterator* b) const {
    if (b) ubrk_close(b);
  }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// Working state reused from one layout to the next: break iterators, the shaping buffer and the
// parsed CSS strings. Each layout overwrites the iterators and the buffer, so one context can't
// serve two layouts at the same time.
struct LayoutContext::Impl {
  BreakIterator graphemes;
  BreakIterator lines;
  hb_buffer_t* buffer = nullptr;
  std::unordered_map<std::string, std::vector<FamilyEntry>> family_lists;
  std::unordered_map<std::string, std::vector<hb_feature_t>> feature_lists;
  std::unordered_map<std::string, std::vector<hb_variation_t>> variation_lists;

  Impl() {
    UErrorCode err = U_ZERO_ERROR;
    graphemes.reset(ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &err));
    // Without this iterator analyse() treats the whole text as a single grapheme; without the line
    // iterator below it finds no places to wrap.
    if (U_FAILURE(err)) graphemes.reset();
    err = U_ZERO_ERROR;
    lines.reset(ubrk_open(UBRK_LINE, "en", nullptr, 0, &err));
    if (U_FAILURE(err)) lines.reset();
    buffer = hb_buffer_create();
  }
  ~Impl() { hb_buffer_destroy(buffer); }

  // Each distinct string is parsed once. The reference stays valid as the map grows, since
  // unordered_map does not move its elements.
  const std::vector<FamilyEntry>& families(const std::string& css) {
    auto it = family_lists.find(css);
    if (it == family_lists.end()) it = family_lists.emplace(css, parse_family_list(css)).first;
    return it->second;
  }
  const std::vector<hb_feature_t>& features(const std::string& css) {
    auto it = feature_lists.find(css);
    if (it == feature_lists.end()) {
      std::vector<hb_feature_t> f;
      for (const TagValue& tv : parse_settings(css)) {
        // A tag without a value switches the feature on.
        const double v = tv.value.value_or(1);
        // Clamping comes before the cast, as converting a negative double to an unsigned integer
        // is undefined: -1 becomes 0 and 70000 becomes 65535. The feature then covers the whole
        // buffer.
        f.push_back({tv.tag, static_cast<std::uint32_t>(std::clamp(v, 0.0, 65535.0)), HB_FEATURE_GLOBAL_START,
                     HB_FEATURE_GLOBAL_END});
      }
      it = feature_lists.emplace(css, std::move(f)).first;
    }
    return it->second;
  }
  const std::vector<hb_variation_t>& variations(const std::string& css) {
    auto it = variation_lists.find(css);
    if (it == variation_lists.end()) {
      std::vector<hb_variation_t> v;
      for (const TagValue& tv : parse_settings(css)) {
        // An axis has no default setting to fall back on here, so a tag without a number is left
        // out.
        if (tv.value) v.push_back({tv.tag, static_cast<float>(*tv.value)});
      }
      it = variation_lists.emplace(css, std::move(v)).first;
    }
    return it->second;
  }
};

// The special members are defined where Impl is complete, which unique_ptr needs in order to
// destroy it.
LayoutContext::LayoutContext() : impl_(std::make_unique<Impl>()) {}
LayoutContext::~LayoutContext() = default;
LayoutContext::LayoutContext(LayoutContext&&) noexcept = default;
LayoutContext& LayoutContext::operator=(LayoutContext&&) noexcept = default;

namespace {

// ---- characters ---------------------------------------------------------------------

bool is_hard_break(std::uint32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool is_word_separator(std::uint32_t cp) {
  // The no-break space is included: it takes word spacing even though no line breaks at it.
  return cp == 0x20 || cp == 0xA0 || cp == 0x1361 || cp == 0x10100 || cp == 0x10101 || cp == 0x1039F ||
         cp == 0x1091F;
}

bool is_rtl_class(std::uint32_t cp) {
  switch (u_charDirection(static_cast<UChar32>(cp))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_ARABIC_NUMBER: return true;
    default: return false;
  }
}

// One grapheme cluster of the text with what font selection and itemising need.
struct Grapheme {
  ByteRange text;
  std::uint32_t style = 0;           // index into the resolved styles
  UScriptCode script = USCRIPT_COMMON;  // resolved: Common and Inherited take their neighbours'
  // The script before neighbours are considered. Font candidates are looked up by this one, while
  // items are split by the resolved one.
  UScriptCode raw_script = USCRIPT_COMMON;
  // Odd levels run right to left, even ones left to right.
  std::uint8_t level = 0;
  // Index into the font context's faces, filled in by select_faces() after the analysis.
  std::uint32_t face = 0;
  bool hard_break = false;
  bool whitespace = false;
  bool word_separator = false;
  bool control = false;
};

struct Analysis {
  std::vector<Grapheme> graphemes;
  std::vector<std::pair<ByteRange, ResolvedStyle>> styles;
  std::uint8_t base_level = 0;
  // One entry more than the text has bytes, so that a break at its very end has a place.
  std::vector<std::uint8_t> break_before;  // per byte offset: 0 none, 1 allowed, 2 mandatory
};

// Bidi levels per byte of the text; all zero unless something is right to left.
std::vector<std::uint8_t> bidi_levels(std::string_view text, std::uint8_t& base) {
  base = 0;
  bool rtl = false;
  for (std::size_t i = 0; i < text.size() && !rtl; i = utf8::next(text, i)) rtl = is_rtl_class(utf8::decode_at(text, i));
  // An empty result means level 0 everywhere, and analyse() reads it that way, so text without
  // right-to-left characters never reaches ICU's bidi code.
  if (!rtl) return {};
  std::vector<UChar> u16;
  std::vector<std::uint32_t> u16_to_byte;
  for (std::size_t i = 0; i < text.size(); i = utf8::next(text, i)) {
    const std::uint32_t cp = utf8::decode_at(text, i);
    if (cp > 0xFFFF) {
      // ICU's bidi works on UTF-16, so characters above 0xFFFF become surrogate pairs: U+1F600
      // leaves 0xF600, giving 0xD83D and 0xDE00. Both halves map back to the character's first
      // byte.
      u16.push_back(static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10)));
      u16.push_back(static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      u16_to_byte.push_back(static_cast<std::uint32_t>(i));
      u16_to_byte.push_back(static_cast<std::uint32_t>(i));
    } else {
      u16.push_back(static_cast<UChar>(cp));
      u16_to_byte.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::uint8_t> levels(text.size(), 0);
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &err);
  if (U_FAILURE(err)) return {};
  // The first strong character sets the paragraph level, left to right when there is none. With
  // several paragraphs, the level read below is that of the first.
  ubidi_setPara(bidi, u16.data(), static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
  if (U_SUCCESS(err)) {
    base = ubidi_getParaLevel(bidi);
    const UBiDiLevel* lv = ubidi_getLevels(bidi, &err);
    if (U_SUCCESS(err) && lv) {
      for (std::size_t k = 0; k < u16.size(); ++k) {
        const std::size_t b = u16_to_byte[k];
        const std::size_t e = utf8::next(text, b);
        // Every byte of the character gets its level, so a lookup works at any offset.
        for (std::size_t j = b; j < e; ++j) levels[j] = lv[k];
      }
    }
  }
  ubidi_close(bidi);
  return levels;
}

// A UText from an earlier call is reused when `ut` is not null, and the caller closes it once at
// the end. The iterator goes on referring to the text's bytes, which must outlive its use.
bool set_utext(UBreakIterator* bi, std::string_view text, UText*& ut) {
  UErrorCode err = U_ZERO_ERROR;
  ut = utext_openUTF8(ut, text.data(), static_cast<int64_t>(text.size()), &err);
  if (U_FAILURE(err)) return false;
  ubrk_setUText(bi, ut, &err);
  return U_SUCCESS(err);
}

// Gathers what later steps need per grapheme: style, script, bidi level and break flags. The face
// stays at its default until select_faces() runs.
Analysis analyse(LayoutContext::Impl& ctx, const RangedBuilder& builder) {
  const std::string_view text = builder.text();
  Analysis a;
  a.styles = builder.resolve();
  const std::vector<std::uint8_t> levels = bidi_levels(text, a.base_level);

  // Grapheme boundaries.
  std::vector<std::size_t> bounds;
  UText* ut = nullptr;
  if (ctx.graphemes && set_utext(ctx.graphemes.get(), text, ut)) {
    for (int32_t b = ubrk_first(ctx.graphemes.get()); b != UBRK_DONE; b = ubrk_next(ctx.graphemes.get())) {
      const auto pos = static_cast<std::size_t>(b);
      // Only increasing offsets on character boundaries are accepted, so malformed text can't
      // yield empty or split graphemes.
      if (pos <= text.size() && utf8::is_boundary(text, pos) && (bounds.empty() || pos > bounds.back()))
        bounds.push_back(pos);
    }
  }
  // Both ends are forced in, so the graphemes cover the whole text even when ICU gave no
  // boundaries.
  if (bounds.empty() || bounds.front() != 0) bounds.insert(bounds.begin(), 0);
  if (bounds.back() != text.size()) bounds.push_back(text.size());

  // Line break opportunities.
  a.break_before.assign(text.size() + 1, 0);
  if (ctx.lines && set_utext(ctx.lines.get(), text, ut)) {
    UBreakIterator* li = ctx.lines.get();
    for (int32_t b = ubrk_first(li); b != UBRK_DONE; b = ubrk_next(li)) {
      const auto pos = static_cast<std::size_t>(b);
      if (pos == 0 || pos > text.size()) continue;
      const int32_t status = ubrk_getRuleStatus(li);
      // break_lines() acts on the value 1 only. Forced breaks reach it through the graphemes'
      // hard_break flag.
      a.break_before[pos] = (status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT) ? 2 : 1;
    }
  }
  if (ut) utext_close(ut);
  if (ctx.graphemes) {
    UErrorCode err = U_ZERO_ERROR;
    // The iterators outlive this call while the text need not, so they are pointed at nothing.
    ubrk_setText(ctx.graphemes.get(), nullptr, 0, &err);
    err = U_ZERO_ERROR;
    if (ctx.lines) ubrk_setText(ctx.lines.get(), nullptr, 0, &err);
  }

  std::size_t style_idx = 0;
  a.graphemes.reserve(bounds.size());
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    Grapheme g;
    g.text = {bounds[k], bounds[k + 1]};
    while (style_idx + 1 < a.styles.size() && a.styles[style_idx].first.end <= g.text.start) ++style_idx;
    // Styles and graphemes both ascend, so the index only moves forward. A grapheme takes the
    // style at its first byte, even if another style begins inside it.
    g.style = static_cast<std::uint32_t>(style_idx);
    const std::uint32_t cp = utf8::decode_at(text, g.text.start);
    UErrorCode err = U_ZERO_ERROR;
    g.raw_script = uscript_getScript(static_cast<UChar32>(cp), &err);
    if (U_FAILURE(err)) g.raw_script = USCRIPT_COMMON;
    g.script = g.raw_script;
    g.level = levels.empty() ? 0 : levels[g.text.start];
    // All characters are checked, not just the first; CR LF forms one grapheme and so counts as
    // one break.
    for (std::size_t i = g.text.start; i < g.text.end; i = utf8::next(text, i)) {
      g.hard_break = g.hard_break || is_hard_break(utf8::decode_at(text, i));
    }
    // Hard breaks count as whitespace too, which keeps them from ever triggering a wrap and leaves
    // them out of the aligned width.
    g.whitespace = u_isUWhiteSpace(static_cast<UChar32>(cp)) || g.hard_break;
    g.word_separator = is_word_separator(cp);
    g.control = u_charType(static_cast<UChar32>(cp)) == U_CONTROL_CHAR;
    a.graphemes.push_back(g);
  }
  // Common and inherited characters take the script of what precedes them, or follows.
  UScriptCode last = USCRIPT_INVALID_CODE;
  // In "abc 123" the space and digits become Latin here, so they don't split the item. Leading
  // neutrals have nothing before them and wait for the backward pass.
  for (Grapheme& g : a.graphemes) {
    if (g.script == USCRIPT_COMMON || g.script == USCRIPT_INHERITED) {
      if (last != USCRIPT_INVALID_CODE) g.script = last;
    } else {
      last = g.script;
    }
  }
  // Latin is what remains when no character of the text has a script of its own, as in "123".
  UScriptCode next = USCRIPT_LATIN;
  for (auto it = a.graphemes.rbegin(); it != a.graphemes.rend(); ++it) {
    if (it->script == USCRIPT_COMMON || it->script == USCRIPT_INHERITED) {
      it->script = next;
    } else {
      next = it->script;
    }
  }
  return a;
}

// ---- font selection -------------------------------------------------------------------

class FontSelector {
 public:
  FontSelector(FontContext::Impl& fonts, LayoutContext::Impl& ctx) : fonts_(fonts), ctx_(ctx) {}

  // Tries the candidate faces in order, then the special case for spaces, then a search by
  // character, then the previous grapheme's face, and at last any face there is. The result is
  // always an index, even if that face lacks the character.
  std::uint32_t select(std::string_view text, const Grapheme& g, std::uint32_t style_idx, const ResolvedStyle& style,
                       std::optional<std::uint32_t> previous) {
    const Candidates& c = candidates(style_idx, g.raw_script, style);
    for (std::uint32_t face : c.faces) {
      if (covers_cluster(face, text, g)) return face;
    }
    // A space or control nothing covers still belongs to the run's own family, never
    // to the font an earlier character fell back to: its width must not depend on
    // the emoji or symbol before it.
    if ((g.whitespace || g.control) && c.first) return *c.first;
    const std::uint32_t cp = utf8::decode_at(text, g.text.start);
    // Only the cluster's first character is searched for; marks and joiners after it are not
    // checked against the face found.
    if (auto f = fonts_.search_charset(cp, style.weight, style.style, style.width)) return *f;
    // Staying with the previous face keeps the characters in one item where nothing covers them
    // anyway.
    if (previous) return *previous;
    if (c.first) return *c.first;
    return fallback_face();
  }

 private:
  // The faces to try for a style and script, in order, worked out once per layout.
  struct Candidates {
    std::vector<std::uint32_t> faces;
    std::optional<std::uint32_t> first;  // the family list's first face, for what nothing covers
  };

  const Candidates& candidates(std::uint32_t style_idx, UScriptCode script, const ResolvedStyle& style) {
    // The style index fills the upper 32 bits and the script the lower ones. Style indices mean
    // something only within one analysis, so a selector must not be kept for another text.
    const std::uint64_t key = std::uint64_t{style_idx} << 32 | static_cast<std::uint32_t>(script);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    Candidates c;
    auto add_family = [&](std::uint32_t fam) {
      // A family may yield no face, and two names may lead to the same one; the search below keeps
      // each face once, at its earliest place.
      const auto f = fonts_.match(fam, style.weight, style.style, style.width);
      if (!f) return;
      if (!c.first) c.first = f;
      if (std::find(c.faces.begin(), c.faces.end(), *f) == c.faces.end()) c.faces.push_back(*f);
    };
    auto add_names = [&](const std::vector<std::string>& names) {
      for (const std::string& n : names) {
        if (const auto fam = fonts_.find_family(n)) add_family(*fam);
      }
    };
    static const std::vector<FamilyEntry> SANS = {{"sans-serif", GenericFamily::SansSerif}};
    const auto& entries = style.family.empty() ? SANS : ctx_.families(style.family);
    for (const FamilyEntry& e : entries) {
      // A generic stands for a list of family names held by the font context, each tried in turn.
      if (e.generic) {
        add_names(fonts_.generics[static_cast<std::size_t>(*e.generic)]);
      } else if (const auto fam = fonts_.find_family(e.name)) {
        add_family(*fam);
      }
    }
    // add_family() would set `first` from the fallbacks as well. Saving it here and restoring it
    // at the end limits it to the style's own list, empty if no name there matched.
    const std::optional<std::uint32_t> first = c.first;
    // Fallback lists are keyed by the four-letter script name, such as "Latn".
    if (const char* name = uscript_getShortName(script)) {
      auto f = fonts_.fallbacks.find(std::string_view(name));
      if (f != fonts_.fallbacks.end()) add_names(f->second);
    }
    // "Zyyy" is the short name of Common, so for that script the list was already added just
    // above.
    if (script != USCRIPT_COMMON) {
      auto f = fonts_.fallbacks.find(std::string_view("Zyyy"));
      if (f != fonts_.fallbacks.end()) add_names(f->second);
    }
    add_names(fonts_.generics[static_cast<std::size_t>(GenericFamily::SansSerif)]);
    c.first = first;
    return cache_.emplace(key, std::move(c)).first->second;
  }

  // The whole cluster has to be drawable by one face, because an item has just one.
  bool covers_cluster(std::uint32_t face, std::string_view text, const Grapheme& g) const {
    bool base = true;
    for (std::size_t i = g.text.start; i < g.text.end; i = utf8::next(text, i)) {
      const std::uint32_t cp = utf8::decode_at(text, i);
      // `base` turns false at the first covered character. A skin tone after a covered hand may
      // thus be missing from the face, but a modifier standing alone must be covered itself.
      if (fonts_.covers(face, cp)) {
        base = false;
        continue;
      }
      // Joiners, selectors and other invisible characters need no glyph of their own.
      if (!base && (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                    u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_MODIFIER))) {
        continue;
      }
      if (is_hard_break(cp)) continue;
      return false;
    }
    return true;
  }

  std::uint32_t fallback_face() const {
    for (std::uint32_t fam = 0; fam < fonts_.families.size(); ++fam) {
      if (!fonts_.families[fam].faces.empty()) return fonts_.families[fam].faces.front();
    }
    // Index 0 can refer to no face at all; shaping and line building test for an empty face list
    // before using it.
    return 0;
  }

  FontContext::Impl& fonts_;
  LayoutContext::Impl& ctx_;
  std::unordered_map<std::uint64_t, Candidates> cache_;
};

// ---- shaping ------------------------------------------------------------------------

struct ShapedCluster {
  ByteRange text;
  std::uint32_t glyph_begin = 0;  // into Item::glyphs
  std::uint32_t glyph_end = 0;
  // Width in pixels, letter and word spacing included.
  float advance = 0.0f;
  bool whitespace = false;
  bool hard_break = false;
  bool word_separator = false;
  bool wrap_anywhere = false;
};

// A stretch of text shaped in one go, with one style, face, script and level. Its clusters match
// its graphemes one to one.
struct Item {
  ByteRange text;
  std::uint32_t style = 0;
  std::uint32_t face = 0;
  std::uint8_t level = 0;
  UScriptCode script = USCRIPT_LATIN;
  float scale = 0.0f;  // pixels per font unit
  std::vector<PositionedGlyph> glyphs;  // x: offset within the cluster; logical cluster order
  std::vector<ShapedCluster> clusters;  // logical order
};

hb_script_t hb_script_of(UScriptCode s) {
  // ICU and HarfBuzz number scripts differently, so the four-letter name carries the script
  // across.
  const char* name = uscript_getShortName(s);
  return name ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

// Fills in the item's clusters and glyphs from the graphemes g0 up to but not including g1. Glyphs
// are gathered per cluster first, then placed from each cluster's own left edge, so a line can
// later take any part of the item.
void shape_item(LayoutContext::Impl& ctx, LoadedFace* face, std::string_view text, const ResolvedStyle& style,
                const std::vector<Grapheme>& graphemes, std::size_t g0, std::size_t g1, float scale_factor,
                Item& item) {
  const float size = style.size * scale_factor;
  // A size of 16 at a scale factor of 2 with 1000 units per em gives 0.032, so an advance of 500
  // units is 16 pixels.
  item.scale = face ? size / face->metrics.upem : 0.0f;
  // Clusters follow the graphemes; glyphs are attached to the grapheme holding their cluster.
  item.clusters.reserve(g1 - g0);
  for (std::size_t k = g0; k < g1; ++k) {
    const Grapheme& g = graphemes[k];
    ShapedCluster c;
    c.text = g.text;
    c.whitespace = g.whitespace;
    c.hard_break = g.hard_break;
    c.word_separator = g.word_separator;
    c.wrap_anywhere = style.overflow_wrap == OverflowWrap::Anywhere;
    item.clusters.push_back(c);
  }
  // Without a face the clusters remain, with no glyphs and no width, so lines and ranges still
  // cover the text.
  if (!face) return;
  hb_buffer_t* buf = ctx.buffer;
  hb_buffer_clear_contents(buf);
  // HarfBuzz gets the whole text with the item's range, so letters at the item's edges can take
  // their joined forms from the context. Cluster values are therefore byte offsets into the whole
  // text.
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(item.text.start),
                     static_cast<int>(item.text.end - item.text.start));
  hb_buffer_set_direction(buf, (item.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, hb_script_of(item.script));
  hb_buffer_set_language(buf, hb_language_get_default());
  // At this level the characters of a grapheme share one cluster value, so a base and its marks
  // stay together.
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
  const auto& features = ctx.features(style.features);
  hb_font_t* font = face->font;
  hb_font_t* sub = nullptr;
  if (!style.variations.empty()) {
    const auto& vars = ctx.variations(style.variations);
    if (!vars.empty()) {
      // The face's font is shared, so the variations go on a temporary sub-font instead. It can be
      // destroyed right after shaping, as the results live in the buffer.
      sub = hb_font_create_sub_font(face->font);
      hb_font_set_variations(sub, vars.data(), static_cast<unsigned>(vars.size()));
      font = sub;
    }
  }
  hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
  if (sub) hb_font_destroy(sub);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  // Glyphs of each grapheme, in logical grapheme order, keeping HarfBuzz's visual order inside.
  std::vector<std::vector<PositionedGlyph>> per(item.clusters.size());
  auto cluster_of = [&](std::uint32_t byte) {
    // Picks the last cluster starting at or before the byte: with starts 0, 3 and 5, byte 4
    // belongs to the second. A ligature's glyph goes to its first grapheme, leaving the others
    // without glyphs or width of their own.
    auto it = std::upper_bound(item.clusters.begin(), item.clusters.end(), byte,
                               [](std::uint32_t b, const ShapedCluster& c) { return b < c.text.start; });
    return it == item.clusters.begin() ? 0 : static_cast<std::size_t>(it - item.clusters.begin() - 1);
  };
  for (unsigned i = 0; i < n; ++i) {
    const std::size_t c = cluster_of(info[i].cluster);
    PositionedGlyph g;
    g.id = info[i].codepoint;
    g.x = pos[i].x_offset * item.scale;
    // HarfBuzz measures y upwards, the layout downwards.
    g.y = -pos[i].y_offset * item.scale;
    g.advance = pos[i].x_advance * item.scale;
    per[c].push_back(g);
  }
  const float letter = style.letter_spacing * scale_factor;
  const float word = style.word_spacing * scale_factor;
  for (std::size_t c = 0; c < item.clusters.size(); ++c) {
    ShapedCluster& sc = item.clusters[c];
    if (sc.hard_break) per[c].clear();  // a line break draws nothing
    float pen = 0.0f;
    sc.glyph_begin = static_cast<std::uint32_t>(item.glyphs.size());
    for (const PositionedGlyph& g : per[c]) {
      PositionedGlyph placed = g;
      // With a base 8 pixels wide and a mark whose offset is -3, the mark lands at 5 from the
      // cluster's edge.
      placed.x = pen + g.x;  // relative to the cluster's left edge
      item.glyphs.push_back(placed);
      pen += g.advance;
    }
    sc.glyph_end = static_cast<std::uint32_t>(item.glyphs.size());
    // Spacing widens the cluster after its glyphs (NaN spacings are applied as given).
    if (!sc.hard_break) {
      // A space 8 pixels wide with letter spacing 2 and word spacing 4 ends up 14 wide. The last
      // cluster of a line is widened as well.
      if (letter != 0.0f) pen += letter;
      if (word != 0.0f && sc.word_separator) pen += word;
    }
    sc.advance = pen;
  }
}

// ---- line breaking --------------------------------------------------------------------

struct ClusterRef {
  std::uint32_t item;
  std::uint32_t cluster;
};

// A half-open range that always holds at least one cluster.
struct LineSpan {
  std::size_t begin;  // into the flat cluster list
  std::size_t end;
  bool hard_break;
};

// Fills each line as far as it goes, then returns to the last allowed break. The spans follow one
// another without gaps, so no cluster is lost at a wrap, spaces included.
std::vector<LineSpan> break_lines(const std::vector<Item>& items, const std::vector<ClusterRef>& flat,
                                  const std::vector<std::uint8_t>& break_before, std::optional<float> max_width) {
  std::vector<LineSpan> lines;
  // A missing or NaN width means no limit, and only hard breaks end a line.
  const bool limit = max_width.has_value() && !std::isnan(*max_width);
  const float width = limit ? *max_width : 0.0f;
  auto cl = [&](std::size_t k) -> const ShapedCluster& { return items[flat[k].item].clusters[flat[k].cluster]; };
  std::size_t start = 0;
  while (start < flat.size()) {
    float w = 0.0f;            // with trailing whitespace
    std::size_t candidate = 0;  // 0: none (a line never breaks before its first cluster)
    std::size_t k = start;
    bool hard = false;
    std::size_t end = flat.size();
    for (; k < flat.size(); ++k) {
      const ShapedCluster& c = cl(k);
      const std::size_t at = c.text.start;
      // The break lies before this cluster, which would then open the next line.
      if (k > start && at < break_before.size() && break_before[at] == 1) candidate = k;
      // Whitespace is added without a test, so it may hang over the limit. In "aaaa bb" with
      // clusters of 10 and a limit of 50, the space fills the line to 50, the first "b" would make
      // 60, and the line ends after the space.
      if (c.whitespace) {
        w += c.advance;
      } else {
        // Requiring `k > start` gives each line at least one cluster, however narrow the limit, so
        // the outer loop always moves on.
        if (limit && w + c.advance > width && k > start) {
          // This cluster does not fit.
          if (candidate > start) {
            end = candidate;
            break;
          }
          // Breaking inside a word is the last resort, used only when the line offers no allowed
          // break. The style of the cluster that doesn't fit decides.
          if (c.wrap_anywhere) {
            end = k;
            break;
          }
        }
        // A cluster that doesn't fit and may not be broken before is still added, so a long word
        // runs past the limit until the next allowed break.
        w += c.advance;
      }
      if (c.hard_break) {
        // The break itself belongs to the line it ends.
        end = k + 1;
        hard = true;
        break;
      }
    }
    if (k >= flat.size() && !hard) end = flat.size();
    lines.push_back({start, end, hard});
    start = end;
  }
  return lines;
}

// ---- lines ----------------------------------------------------------------------------

// Visual order of pieces by their bidi levels (the reordering rule L2).
std::vector<std::size_t> visual_order(const std::vector<std::uint8_t>& levels) {
  // Reverses every stretch at or above a level, from the highest level down to the lowest odd one.
  // Levels 0, 1, 2, 0 give the order 0, 2, 1, 3.
  std::vector<std::size_t> order(levels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (levels.empty()) return order;
  std::uint8_t hi = 0, lo_odd = 255;
  for (std::uint8_t l : levels) {
    hi = std::max(hi, l);
    if (l & 1) lo_odd = std::min(lo_odd, l);
  }
  // With no odd level the logical order is already the visual one.
  if (lo_odd == 255) return order;
  for (int lvl = hi; lvl >= lo_odd; --lvl) {
    std::size_t i = 0;
    while (i < order.size()) {
      if (levels[order[i]] >= lvl) {
        std::size_t j = i;
        while (j < order.size() && levels[order[j]] >= lvl) ++j;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      } else {
        ++i;
      }
    }
  }
  return order;
}

// The part of an item that falls on one line; an item cut by a wrap gives a piece to each line it
// touches. c1 is exclusive.
struct Piece {
  std::uint32_t item;
  std::uint32_t c0;  // cluster range within the item, logical
  std::uint32_t c1;
};

RunMetrics metrics_of(const LoadedFace* face, float scale) {
  RunMetrics m;
  if (!face) return m;
  const FaceMetrics& f = face->metrics;
  m.ascent = f.ascent * scale;
  m.descent = f.descent * scale;
  m.leading = f.line_gap * scale;
  m.underline_offset = f.underline_offset * scale;
  m.underline_size = f.underline_size * scale;
  m.strikethrough_offset = f.strikeout_offset * scale;
  m.strikethrough_size = f.strikeout_size * scale;
  return m;
}

}  // namespace

// ---- build_layout ----------------------------------------------------------------------

namespace {

// The font of every grapheme; each choice sees the one before it.
void select_faces(FontContext::Impl& fonts, LayoutContext::Impl& ctx, std::string_view text, Analysis& an) {
  // The selector lives for this one text, as its cache depends on the style indices of `an`.
  FontSelector selector(fonts, ctx);
  std::optional<std::uint32_t> previous;
  for (Grapheme& g : an.graphemes) {
    g.face = selector.select(text, g, g.style, an.styles[g.style].second, previous);
    previous = g.face;
  }
}

// The shaped items of a text and every cluster of them, in logical order.
struct Shaped {
  std::vector<Item> items;
  std::vector<ClusterRef> flat;
  // `k` counts clusters across the whole text; items and clusters are referred to by index because
  // the vectors grow and move.
  const ShapedCluster& cluster(std::size_t k) const { return items[flat[k].item].clusters[flat[k].cluster]; }
};

// Items are runs of graphemes with the same style, face, script and level, each shaped apart.
Shaped shape_items(FontContext::Impl& fonts, LayoutContext::Impl& ctx, std::string_view text,
                   const Analysis& an, float scale) {
  Shaped shaped;
  shaped.flat.reserve(an.graphemes.size());
  for (std::size_t g0 = 0; g0 < an.graphemes.size();) {
    const Grapheme& first = an.graphemes[g0];
    std::size_t g1 = g0 + 1;
    while (g1 < an.graphemes.size()) {
      const Grapheme& g = an.graphemes[g1];
      // The resolved script is compared, so the spaces and punctuation between words of one script
      // stay in their item.
      if (g.style != first.style || g.face != first.face || g.script != first.script || g.level != first.level) break;
      ++g1;
    }
    Item item;
    item.text = {first.text.start, an.graphemes[g1 - 1].text.end};
    item.style = first.style;
    item.face = first.face;
    item.level = first.level;
    item.script = first.script;
    // Line building reads the faces' loaded data without loading anything itself, so shaping has
    // to come before it.
    LoadedFace* face = fonts.faces.empty() ? nullptr : fonts.load(first.face);
    shape_item(ctx, face, text, an.styles[first.style].second, an.graphemes, g0, g1, scale, item);
    const auto idx = static_cast<std::uint32_t>(shaped.items.size());
    // References are added before the item is moved away, in the same order as the graphemes, so
    // position k in `flat` is also grapheme k.
    for (std::uint32_t c = 0; c < item.clusters.size(); ++c) shaped.flat.push_back({idx, c});
    shaped.items.push_back(std::move(item));
    g0 = g1;
  }
  return shaped;
}

// The metrics of a piece's face and its line height in pixels.
using PieceMetrics = std::pair<RunMetrics, float>;

// Lays the broken lines out one below the other into `out`: pieces in visual order,
// runs with their glyphs placed, line metrics stacked from the top.
class LineBuilder {
 public:
  LineBuilder(FontContext::Impl& fonts, const Analysis& an, const Shaped& shaped,
              const RangedBuilder& builder, Layout::Data& out)
      : fonts_(fonts), an_(an), shaped_(shaped), builder_(builder), out_(out) {}

  // Expects the spans from top to bottom, since each line is placed under the previous one.
  void add(const LineSpan& span);
  // The empty line after a text's final line break, with the metrics of the break's item.
  void add_empty_after(const LineSpan& last, std::size_t text_len);
  // The height of the lines added so far.
  float top() const { return top_; }

 private:
  std::vector<Piece> pieces_of(const LineSpan& span) const;
  float trailing_whitespace(const LineSpan& span) const;
  PieceMetrics metrics_of_item(std::uint32_t item) const;
  void stack(Line& line, const std::vector<PieceMetrics>& metrics);
  std::uint32_t font_slot(std::uint32_t face);
  Run run_of(const Piece& piece, float x, float baseline);
  void place_clusters(const Piece& piece, Run& run) const;

  FontContext::Impl& fonts_;
  const Analysis& an_;
  const Shaped& shaped_;
  const RangedBuilder& builder_;
  Layout::Data& out_;
  std::map<std::uint32_t, std::uint32_t> font_slots_;  // face -> index into out_.fonts
  // Top edge of the next line, and so also the height reached so far.
  float top_ = 0.0f;
};

void LineBuilder::add(const LineSpan& span) {
  Line line;
  line.hard_break = span.hard_break;
  // A span is never empty, so its last cluster exists.
  line.text = {shaped_.cluster(span.begin).text.start, shaped_.cluster(span.end - 1).text.end};
  const std::vector<Piece> pieces = pieces_of(span);
  std::vector<PieceMetrics> metrics;
  for (const Piece& p : pieces) metrics.push_back(metrics_of_item(p.item));
  // This sets the line's baseline, which the runs below are given, so it must come first.
  stack(line, metrics);
  const float trailing = trailing_whitespace(span);

  std::vector<std::uint8_t> levels;
  for (const Piece& p : pieces) levels.push_back(shaped_.items[p.item].level);
  float x = 0.0f;
  // Pieces were collected in logical order; here they are laid out from left to right.
  for (std::size_t vi : visual_order(levels)) {
    Run run = run_of(pieces[vi], x, line.baseline);
    x += run.advance;
    // A run holding only the line break adds height but nothing to draw.
    const bool only_break =
        std::all_of(run.clusters.begin(), run.clusters.end(), [](const Cluster& c) { return c.hard_break; });
    // A hard break has no glyphs and no advance, so dropping its run leaves `x` right. The line's
    // height already includes it.
    if (!only_break) line.runs.push_back(std::move(run));
  }
  line.full_advance = x;
  // Alignment uses this narrower width, while full_advance keeps the trailing spaces.
  line.advance = x - trailing;
  out_.lines.push_back(std::move(line));
}

void LineBuilder::add_empty_after(const LineSpan& last, std::size_t text_len) {
  Line line;
  line.text = {text_len, text_len};
  // The last cluster of that line is the break itself, so the empty line takes the height of the
  // style the break was written in.
  stack(line, {metrics_of_item(shaped_.flat[last.end - 1].item)});
  out_.lines.push_back(std::move(line));
}

// Stretches of one item, in logical order.
std::vector<Piece> LineBuilder::pieces_of(const LineSpan& span) const {
  std::vector<Piece> pieces;
  for (std::size_t k = span.begin; k < span.end; ++k) {
    const ClusterRef& ref = shaped_.flat[k];
    // Clusters on a line are consecutive, so moving the end is enough while the item stays the
    // same.
    if (!pieces.empty() && pieces.back().item == ref.item) {
      pieces.back().c1 = ref.cluster + 1;
    } else {
      pieces.push_back({ref.item, ref.cluster, ref.cluster + 1});
    }
  }
  return pieces;
}

// Whitespace at the line's logical end, which does not count for alignment.
float LineBuilder::trailing_whitespace(const LineSpan& span) const {
  float trailing = 0.0f;
  // Walks back in logical order; two closing spaces of 8 pixels each give 16. A closing hard break
  // counts but adds nothing.
  for (std::size_t k = span.end; k > span.begin && shaped_.cluster(k - 1).whitespace; --k)
    trailing += shaped_.cluster(k - 1).advance;
  return trailing;
}

PieceMetrics LineBuilder::metrics_of_item(std::uint32_t item) const {
  const Item& it = shaped_.items[item];
  const ResolvedStyle& st = an_.styles[it.style].second;
  const LoadedFace* face = fonts_.faces.empty() ? nullptr : fonts_.faces[it.face].loaded.get();
  // Line height follows the size, not the font: 16 at scale 2 with a multiple of 1.2 gives 38.4
  // pixels.
  return {metrics_of(face, it.scale), st.size * builder_.scale() * st.line_height};
}

// The line's ascent and descent hold every piece with its half-leading; the line goes
// below the ones before it.
void LineBuilder::stack(Line& line, const std::vector<PieceMetrics>& metrics) {
  float above = 0.0f, below = 0.0f;
  for (const auto& [m, lh] : metrics) {
    // With ascent 12, descent 4 and a line height of 20, each side gains 2, making 14 above and 6
    // below. A line height under 16 would make the half negative and pull both in.
    const float half = (lh - (m.ascent + m.descent)) * 0.5f;
    above = std::max(above, m.ascent + half);
    below = std::max(below, m.descent + half);
  }
  if (builder_.quantize()) {
    // Both parts are rounded separately, so baselines and line tops fall on whole pixels. 14.4
    // above and 6.4 below become 14 and 6, a height of 20 rather than 21.
    above = std::round(above);
    below = std::round(below);
  }
  line.ascent = above;
  line.descent = below;
  line.top = top_;
  line.height = above + below;
  line.baseline = top_ + above;
  top_ += line.height;
}

// The face's index into the layout's fonts, added on its first use.
std::uint32_t LineBuilder::font_slot(std::uint32_t face) {
  // The slot is the size of the list before the font is added, so the push below must follow at
  // once to keep indices and list in step.
  auto [slot, fresh] = font_slots_.try_emplace(face, static_cast<std::uint32_t>(out_.fonts.size()));
  if (fresh) {
    LoadedFace* lf = fonts_.faces.empty() ? nullptr : fonts_.faces[face].loaded.get();
    // Empty data takes the place of a face that isn't loaded, which keeps later slots right;
    // drawing skips the glyphs of such a run.
    out_.fonts.push_back(lf ? lf->data : scene::FontData{});
  }
  return slot->second;
}

// The run of one piece starting at `x` on the line.
Run LineBuilder::run_of(const Piece& piece, float x, float baseline) {
  const Item& it = shaped_.items[piece.item];
  const ResolvedStyle& st = an_.styles[it.style].second;
  Run run;
  run.font = font_slot(it.face);
  run.font_size = st.size * builder_.scale();
  run.bidi_level = it.level;
  // Clusters are stored logically, so this range is ascending for right-to-left pieces too.
  run.text = {it.clusters[piece.c0].text.start, it.clusters[piece.c1 - 1].text.end};
  run.metrics = metrics_of_item(piece.item).first;
  run.style.brush = st.brush;
  run.style.underline = st.underline;
  run.style.strikethrough = st.strikethrough;
  // Absent values stay absent here; drawing then takes the offset and size from the run's metrics.
  run.style.underline_offset = st.underline_offset;
  run.style.underline_size = st.underline_size;
  run.style.strikethrough_offset = st.strikethrough_offset;
  run.style.strikethrough_size = st.strikethrough_size;
  if (!fonts_.faces.empty()) {
    // Bold and italic the face lacks are synthesised.
    const FaceInfo& fi = fonts_.faces[it.face];
    // Weight 700 on a face of 400 is emboldened; on a face of 600 it is not, as that already
    // counts as bold.
    run.synthesis.embolden = st.weight >= 600 && fi.weight < 600;
    // Italic and oblique both slant an upright face by 14 degrees. A face that is already slanted
    // is left alone.
    run.synthesis.skew_degrees =
        st.style != FontStyle::Normal && fi.style == FontStyle::Normal ? 14.0f : 0.0f;
  }
  run.offset = x;
  run.baseline = baseline;
  place_clusters(piece, run);
  return run;
}

// The piece's clusters and glyphs in visual order, from the run's start; sets its advance.
void LineBuilder::place_clusters(const Piece& piece, Run& run) const {
  const Item& it = shaped_.items[piece.item];
  float rx = 0.0f;
  const bool rtl = (it.level & 1) != 0;
  const std::uint32_t count = piece.c1 - piece.c0;
  for (std::uint32_t n = 0; n < count; ++n) {
    // Right-to-left pieces are read from the end: clusters 2 up to 5 come out as 4, 3, 2.
    const std::uint32_t ci = rtl ? piece.c1 - 1 - n : piece.c0 + n;
    const ShapedCluster& sc = it.clusters[ci];
    Cluster c;
    c.text = sc.text;
    c.x = rx;
    c.advance = sc.advance;
    c.whitespace = sc.whitespace;
    c.hard_break = sc.hard_break;
    // These indices point into the run's glyphs, not the item's as in ShapedCluster.
    c.glyph_begin = static_cast<std::uint32_t>(run.glyphs.size());
    for (std::uint32_t gi = sc.glyph_begin; gi < sc.glyph_end; ++gi) {
      PositionedGlyph g = it.glyphs[gi];
      // The glyph was placed from its cluster's edge; adding `rx` makes it relative to the run.
      // Working on a copy leaves the item unchanged.
      g.x += rx;
      run.glyphs.push_back(g);
    }
    c.glyph_end = static_cast<std::uint32_t>(run.glyphs.size());
    run.clusters.push_back(c);
    rx += sc.advance;
  }
  run.advance = rx;
}

// Spreads `free` over the line's whitespace before its trailing whitespace; a line
// without such a gap stays as it is.
void justify(Line& line, float free) {
  // Byte offset where the line's last visible text ends. A line of whitespace alone leaves it at
  // the start, so nothing there stretches.
  std::size_t last_content = line.text.start;
  for (const Run& r : line.runs)
    for (const Cluster& c : r.clusters)
      if (!c.whitespace) last_content = std::max(last_content, c.text.end);
  auto stretches = [&](const Cluster& c) {
    // Comparing byte offsets rather than x positions finds the trailing whitespace in
    // right-to-left lines as well.
    return c.whitespace && !c.hard_break && c.text.end <= last_content;
  };
  std::size_t gaps = 0;
  for (const Run& r : line.runs) gaps += std::count_if(r.clusters.begin(), r.clusters.end(), stretches);
  if (gaps == 0) return;
  // Free space of 30 over 3 gaps widens each by 10.
  const float extra = free / static_cast<float>(gaps);
  float x = 0.0f;
  for (Run& r : line.runs) {
    r.offset = x;
    float rx = 0.0f;
    for (Cluster& c : r.clusters) {
      // Glyphs and cluster move by the same amount. The shift needs the old c.x, so it is taken
      // before that is overwritten.
      const float shift = rx - c.x;
      for (std::uint32_t k = c.glyph_begin; k < c.glyph_end; ++k) r.glyphs[k].x += shift;
      c.x = rx;
      if (stretches(c)) c.advance += extra;
      rx += c.advance;
    }
    r.advance = rx;
    x += rx;
  }
  line.full_advance = x;
  // The trailing whitespace stays outside this width, so adding the free space brings the visible
  // text exactly to the limit.
  line.advance += free;
}

// Moves every line by its alignment within the width limit (the widest line without
// one); justified lines but the last widen their gaps instead.
void align_lines(Layout::Data& out, std::optional<float> max_width, TextAlign align) {
  // Without a finite limit the widest line is used, so out.width must be set before this call.
  const float align_width = (max_width && std::isfinite(*max_width)) ? *max_width : out.width;
  for (std::size_t li = 0; li < out.lines.size(); ++li) {
    Line& line = out.lines[li];
    // A line wider than the limit gets no free space rather than a negative amount, so it is never
    // shifted left.
    const float free = std::max(0.0f, align_width - line.advance);
    float offset = 0.0f;
    switch (align) {
      // Start is the left edge, or the right edge when the base direction is right to left; End is
      // the opposite.
      case TextAlign::Start: offset = out.rtl ? free : 0.0f; break;
      case TextAlign::Center: offset = free * 0.5f; break;
      case TextAlign::End: offset = out.rtl ? 0.0f : free; break;
      case TextAlign::Justify: {
        // The last line and any line closed by a hard break are placed at the start side instead
        // of being stretched.
        const bool last = li + 1 == out.lines.size() || line.hard_break;
        if (last || free <= 0.0f) {
          offset = out.rtl ? free : 0.0f;
        } else {
          justify(line, free);
        }
        break;
      }
    }
    line.offset = offset;
    // Runs carry the alignment themselves, so whoever draws them must not add line.offset again.
    for (Run& r : line.runs) r.offset += offset;
  }
}

}  // namespace

// Runs the stages in a fixed order, as each needs the one before: analysis, faces, shaping,
// wrapping, placing, alignment. Both contexts are changed along the way through their caches and
// buffers.
Layout build_layout(FontContext& fonts_ctx, LayoutContext& lctx, const RangedBuilder& builder,
                    std::optional<float> max_width, TextAlign align) {
  FontContext::Impl& fonts = fonts_ctx.impl();
  LayoutContext::Impl& ctx = lctx.impl();
  const std::string_view text = builder.text();
  Layout::Data out;
  out.text_len = text.size();
  // An empty text gives a layout without lines, and the later steps can count on at least one
  // grapheme.
  if (text.empty()) return Layout(std::move(out));

  Analysis an = analyse(ctx, builder);
  out.rtl = (an.base_level & 1) != 0;
  // Items are split where the face changes, so faces are chosen before shaping.
  select_faces(fonts, ctx, text, an);
  const Shaped shaped = shape_items(fonts, ctx, text, an, builder.scale());
  const std::vector<LineSpan> spans = break_lines(shaped.items, shaped.flat, an.break_before, max_width);

  LineBuilder lines(fonts, an, shaped, builder, out);
  for (const LineSpan& span : spans) lines.add(span);
  // A text ending in a line break ends with an empty line.
  if (!spans.empty() && spans.back().hard_break) lines.add_empty_after(spans.back(), text.size());
  for (const Line& l : out.lines) {
    // These widths are taken before alignment, which relies on them when there is no limit;
    // trailing whitespace counts only in full_width.
    out.width = std::max(out.width, l.advance);
    out.full_width = std::max(out.full_width, l.full_advance);
  }
  out.height = lines.top();

  align_lines(out, max_width, align);
  // Justified lines have grown to the width limit.
  for (const Line& l : out.lines) out.width = std::max(out.width, l.advance);
  return Layout(std::move(out));
}

}  // namespace quorbel_text
