/*
 * Turns text requests into layouts: a request becomes a RangedBuilder of style properties, which
 * build_layout shapes with the fonts held by the typesetter. Plain requests pass through
 * layout_inner and its two-generation cache, including the repeated attempts of layout_clamped,
 * while span and run requests are built afresh on each call. The cache key knows nothing about the
 * fonts, so it is cleared whenever the font context is handed out for changes.
 */
#include "quorbel_text/typesetter.hpp"

#include <unicode/uchar.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>

#include "quorbel_text/emoji.hpp"
#include "quorbel_text/fonts.hpp"
#include "utf8.hpp"

namespace quorbel_text {
namespace {

// Keys compare and hash floats by their bits, so the two always agree: a NaN matches the same NaN,
// and 0.0 and -0.0 are different keys.
std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::string_view LIBERATION_MONO = "Liberation Mono";
constexpr std::string_view ELLIPSIS = "\u2026";

// The text before `end` without its trailing Unicode White_Space.
std::string_view trim_trailing_space(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back to the lead byte of the last character before decoding it. For a three-byte
    // character ending at 9, start goes from 8 to 6.
    std::size_t start = end - 1;
    while (start > 0 && utf8::is_continuation(static_cast<unsigned char>(s[start]))) --start;
    if (!u_isUWhiteSpace(static_cast<UChar32>(utf8::decode_at(s, start)))) break;
    end = start;
  }
  return s.substr(0, end);
}

// Pushes the defaults that plain and span requests share. Italic and family are pushed only when
// given, which leaves the ResolvedStyle default in place otherwise.
void push_common(RangedBuilder& b, float size, float line_height, float weight, bool italic,
                 std::optional<std::string_view> family) {
  b.push_default(prop::FontSize{size});
  b.push_default(prop::LineHeight{line_height});
  b.push_default(prop::FontWeight{weight});
  if (italic) b.push_default(prop::Style{FontStyle::Italic});
  if (family) b.push_default(prop::FontStack{std::string(*family)});
}

}  // namespace

// ---- ShapeKey and ShapeCache ---------------------------------------------------------------

bool ShapeKey::operator==(const ShapeKey& o) const {
  // The bits are compared only when both hold a value; two absent widths are equal, and an absent
  // width never equals a present one.
  auto same_opt = [](const std::optional<float>& a, const std::optional<float>& b) {
    return a.has_value() == b.has_value() && (!a || fbits(*a) == fbits(*b));
  };
  return text == o.text && font_features == o.font_features && font_variations == o.font_variations &&
         family == o.family && same_opt(max_width, o.max_width) && fbits(size) == fbits(o.size) &&
         fbits(line_height) == fbits(o.line_height) && fbits(weight) == fbits(o.weight) &&
         fbits(letter_spacing) == fbits(o.letter_spacing) && fbits(word_spacing) == fbits(o.word_spacing) &&
         fbits(stretch) == fbits(o.stretch) && italic == o.italic && underline == o.underline &&
         strikethrough == o.strikethrough && break_anywhere == o.break_anywhere && align == o.align;
}

std::size_t ShapeKeyHash::operator()(const ShapeKey& k) const {
  // Each later step uses the running hash as its seed, so the order of the fields matters. Any
  // field hashed here must also be compared in operator==, or equal keys could hash differently.
  std::uint64_t h = XXH3_64bits_withSeed(k.text.data(), k.text.size(), seed);
  auto mix = [&](std::uint64_t v) { h = XXH3_64bits_withSeed(&v, sizeof v, h); };
  if (!k.font_features.empty()) mix(XXH3_64bits(k.font_features.data(), k.font_features.size()));
  if (!k.font_variations.empty()) mix(XXH3_64bits(k.font_variations.data(), k.font_variations.size()));
  mix(k.family ? XXH3_64bits(k.family->data(), k.family->size()) : 0x9e3779b97f4a7c15ull);
  // Bit 32 marks a width as present, so a width of 0.0, whose bits are all zero, does not mix in
  // the same value as no width.
  mix(k.max_width ? fbits(*k.max_width) | (1ull << 32) : 0);
  mix(std::uint64_t{fbits(k.size)} << 32 | fbits(k.line_height));
  mix(std::uint64_t{fbits(k.weight)} << 32 | fbits(k.letter_spacing));
  mix(std::uint64_t{fbits(k.word_spacing)} << 32 | fbits(k.stretch));
  // The four flags take bits 0 to 3 and the alignment starts at bit 8, so none of them overlap.
  mix(std::uint64_t{k.italic} | std::uint64_t{k.underline} << 1 | std::uint64_t{k.strikethrough} << 2 |
      std::uint64_t{k.break_anywhere} << 3 | std::uint64_t{static_cast<std::uint8_t>(k.align)} << 8);
  return static_cast<std::size_t>(h);
}

ShapeCache::Map ShapeCache::fresh_map() {
  // Each generation hashes with its own seed; a counter is enough for that.
  static std::atomic<std::uint64_t> seeds{0x51ed270b27f1c3a5ull};
  // Relaxed order is enough because only the atomicity of the addition matters: no two calls read
  // the same counter value, and no other data depends on it.
  return Map(16, ShapeKeyHash{seeds.fetch_add(0x9e3779b97f4a7c15ull, std::memory_order_relaxed)});
}

ShapeCache::ShapeCache() : current_(fresh_map()), previous_(fresh_map()) {}

// Looks in the current generation, then in the previous one. A hit there moves the entry to the
// current generation, which is how layouts still in use outlive the next rotation.
std::optional<Layout> ShapeCache::find(const ShapeKey& key) {
  if (!current_.empty()) {
    auto it = current_.find(key);
    if (it != current_.end()) return it->second;
  }
  auto it = previous_.find(key);
  if (it == previous_.end()) return std::nullopt;
  auto node = previous_.extract(it);
  // The layout is copied out first, because the node is empty once it has been moved into the
  // other map. Moving the node avoids copying the key, and insertion hashes it again with the seed
  // of its new map.
  Layout layout = node.mapped();
  current_.insert(std::move(node));  // promoted without the capacity check
  return layout;
}

// A full current generation replaces the previous one, dropping whatever was not looked up since
// the last rotation. Promotions skip this check, so the current map can grow past CAPACITY until
// the next insert, which is why the test is >= and not ==.
void ShapeCache::insert(ShapeKey key, const Layout& layout) {
  if (current_.size() >= CAPACITY) {
    previous_ = std::move(current_);
    current_ = fresh_map();
    ++rotations_;
  }
  current_.insert_or_assign(std::move(key), layout);
}

void ShapeCache::clear() {
  current_.clear();
  previous_.clear();
}

// ---- Typesetter ----------------------------------------------------------------------------

std::string lista_monospace(std::span<const std::string> family_names) {
  std::vector<std::string_view> nerd;
  for (const std::string& n : family_names) {
    if (n.find("Nerd Font") != std::string::npos) nerd.push_back(n);
  }
  // Sorting makes the choice independent of the order in which the families are listed. With "B
  // Nerd Font" and "A Nerd Font" the result is "Liberation Mono, A Nerd Font".
  std::sort(nerd.begin(), nerd.end());
  std::string out(LIBERATION_MONO);
  if (!nerd.empty()) {
    out += ", ";
    out += nerd.front();
  }
  return out;
}

Typesetter::Typesetter() : Typesetter(SystemFonts::current()) {}

Typesetter::Typesetter(const SystemFonts& system) : fonts_(system) {
  // Inter leads the sans-serif list; DejaVu Sans backs up the common script; Liberation
  // Mono is reached by name only.
  const auto inter = fonts_.register_fonts(fonts::inter());
  // Registration may yield no family, so the generic list is changed only when there is a name to
  // put in it. The list is read, extended at the front and set again, which keeps the system
  // families behind the new one.
  if (!inter.empty()) {
    auto sans = fonts_.generic_families(GenericFamily::SansSerif);
    sans.insert(sans.begin(), inter.front());
    fonts_.set_generic_families(GenericFamily::SansSerif, std::move(sans));
  }
  const auto dejavu = fonts_.register_fonts(fonts::dejavu_sans());
  if (!dejavu.empty()) fonts_.append_fallback("Zyyy", dejavu.front());
  (void)fonts_.register_fonts(fonts::liberation_mono());
  // Names are read after the registrations, so the embedded families are among those considered.
  const auto names = fonts_.family_names();
  monospace_ = lista_monospace(names);
}

// Swaps an exact, case-sensitive "Liberation Mono" for the longer list and passes other names
// through. The returned view may point into monospace_, so it must not outlive this object; the
// builders copy it into a string at once.
std::optional<std::string_view> Typesetter::substituted(std::optional<std::string_view> family) const {
  if (family && *family == LIBERATION_MONO) return std::string_view(monospace_);
  return family;
}

// Positional form of a plain request. Features, variations, stretch and break_anywhere keep their
// TextRequest defaults.
Layout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width, TextAlign align,
                          float line_height, bool italic, std::optional<std::string_view> family, float weight,
                          bool underline, bool strikethrough, float letter_spacing, float word_spacing) {
  TextRequest r;
  r.text = text;
  r.size = size;
  r.max_width = max_width;
  r.align = align;
  r.line_height = line_height;
  r.italic = italic;
  r.family = family;
  r.weight = weight;
  r.underline = underline;
  r.strikethrough = strikethrough;
  r.letter_spacing = letter_spacing;
  r.word_spacing = word_spacing;
  return layout_inner(r);
}

RangedBuilder Typesetter::plain_builder(const TextRequest& r) const {
  RangedBuilder b(r.text, 1.0f, LineRounding::WholePixels);
  push_common(b, r.size, r.line_height, r.weight, r.italic, substituted(r.family));
  if (r.underline) b.push_default(prop::Underline{true});
  if (r.strikethrough) b.push_default(prop::Strikethrough{true});
  if (r.letter_spacing != 0.0f) b.push_default(prop::LetterSpacing{r.letter_spacing});
  if (r.word_spacing != 0.0f) b.push_default(prop::WordSpacing{r.word_spacing});
  if (r.break_anywhere) b.push_default(prop::Wrap{OverflowWrap::Anywhere});
  if (!r.font_features.empty()) b.push_default(prop::FontFeatures{std::string(r.font_features)});
  if (!r.font_variations.empty()) b.push_default(prop::FontVariations{std::string(r.font_variations)});
  // Stretch arrives as a percentage and the property takes a ratio, so 75 becomes 0.75. Values
  // within 0.01 of 100 count as normal and push nothing.
  if (std::abs(r.stretch - 100.0f) > 0.01f) b.push_default(prop::FontWidth{r.stretch / 100.0f});
  empujar_familia_emoji(b, r.text);
  return b;
}

// The key has to carry every request field that affects the layout. A field read by plain_builder
// but left out of the key would let one request receive the layout cached for another.
Layout Typesetter::layout_inner(const TextRequest& r) {
  ShapeKey key;
  key.text = r.text;
  key.font_features = r.font_features;
  key.font_variations = r.font_variations;
  if (r.family) key.family = std::string(*r.family);
  key.max_width = r.max_width;
  key.size = r.size;
  key.line_height = r.line_height;
  key.weight = r.weight;
  key.letter_spacing = r.letter_spacing;
  key.word_spacing = r.word_spacing;
  key.stretch = r.stretch;
  key.italic = r.italic;
  key.underline = r.underline;
  key.strikethrough = r.strikethrough;
  key.break_anywhere = r.break_anywhere;
  key.align = r.align;
  if (auto hit = cache_.find(key)) return *hit;

  const RangedBuilder b = plain_builder(r);
  Layout layout = build_layout(fonts_, plain_, b, r.max_width, r.align);
  // The key is moved from here, so this has to stay its last use.
  cache_.insert(std::move(key), layout);
  return layout;
}

// Limits a layout to max_lines, with or without an ellipsis. No limit, a limit of 0 or text that
// already fits returns the full layout unchanged.
Layout Typesetter::layout_clamped(const TextRequest& r, std::optional<std::size_t> max_lines, bool ellipsis) {
  Layout full = layout_inner(r);
  if (!max_lines || *max_lines == 0 || full.lines().size() <= *max_lines) return full;
  const std::size_t m = *max_lines;
  // The last kept line gives the cut. Its end is held within the text and moved down to a
  // character boundary, so substr cannot throw or split a character.
  const std::size_t end = utf8::floor_boundary(r.text, std::min(full.lines()[m - 1].text.end, r.text.size()));
  const std::string_view cut = trim_trailing_space(r.text.substr(0, end));
  TextRequest sub = r;
  if (!ellipsis) {
    sub.text = cut;
    return layout_inner(sub);
  }
  // The longest prefix of the cut, at a character boundary and without trailing
  // whitespace, that still fits in m lines with "…" after it: searched by halving, not
  // by dropping one character per layout.
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 0; i < cut.size();) {
    i = utf8::next(cut, i);
    bounds.push_back(i);
  }
  std::string buf;
  auto attempt = [&](std::size_t k) {
    buf.assign(trim_trailing_space(cut.substr(0, bounds[k])));
    // A prefix that already ends with the text's own "…" is shown as it is, not as "……".
    if (!buf.ends_with(ELLIPSIS)) buf += ELLIPSIS;
    // The view is set again on each attempt because refilling buf can change its length or move
    // its storage.
    sub.text = buf;
    return layout_inner(sub);
  };
  const std::size_t n = bounds.size() - 1;
  if (n == 0) return attempt(0);
  // The whole cut is tried first, since a last line with room to spare needs no search. After it
  // fails, n is ruled out and hi starts at n - 1.
  Layout best = attempt(n);
  if (best.lines().size() <= m) return best;
  std::size_t lo = 0, hi = n - 1;  // prefix 0 ("…" alone) is the answer when nothing fits
  std::optional<Layout> found;
  while (lo < hi) {
    // Rounding up makes the loop end: with lo 3 and hi 4 it tries 4, while rounding down would try
    // 3 again and leave lo where it was. The search takes it that when a prefix fits, shorter ones
    // do too.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    Layout l = attempt(mid);
    if (l.lines().size() <= m) {
      lo = mid;
      found = std::move(l);
    } else {
      hi = mid - 1;
    }
  }
  // The last prefix that fitted is the final lower bound.
  if (lo > 0 && found) return *found;
  return attempt(0);
}

// Builds request-wide defaults first and then lays the spans over them. Where spans overlap, the
// later one in the list wins for each property it sets.
Layout Typesetter::layout_spans(const SpanRequest& r) {
  RangedBuilder b(r.text, 1.0f, LineRounding::WholePixels);
  push_common(b, r.size, r.line_height, r.weight, r.italic, substituted(r.family));
  b.push_default(prop::Brush{r.colour});
  if (r.underline) b.push_default(prop::Underline{true});
  if (r.strikethrough) b.push_default(prop::Strikethrough{true});
  for (const TextSpan& s : r.spans) {
    // A span reaching past the text is skipped whole. Without this test push would clamp it, so
    // span 3..9 over 5 bytes would style 3..5.
    if (s.start >= s.end || s.end > r.text.size()) continue;
    if (s.size) b.push(prop::FontSize{*s.size}, s.start, s.end);
    if (s.weight) b.push(prop::FontWeight{*s.weight}, s.start, s.end);
    // An explicit false pushes Normal, which lets a span switch off an italic default; an absent
    // value leaves the default alone.
    if (s.italic) b.push(prop::Style{*s.italic ? FontStyle::Italic : FontStyle::Normal}, s.start, s.end);
    if (s.family) b.push(prop::FontStack{*s.family}, s.start, s.end);
    if (s.colour) b.push(prop::Brush{*s.colour}, s.start, s.end);
    if (s.underline) b.push(prop::Underline{*s.underline}, s.start, s.end);
    if (s.strikethrough) b.push(prop::Strikethrough{*s.strikethrough}, s.start, s.end);
  }
  empujar_familia_emoji(b, r.text);
  return build_layout(fonts_, coloured_, b, r.max_width, r.align);
}

Layout Typesetter::layout_runs(const RunsRequest& r) {
  RangedBuilder b(r.text, 1.0f, LineRounding::WholePixels);
  if (auto f = substituted(r.family)) b.push_default(prop::FontStack{std::string(*f)});
  b.push_default(prop::FontSize{r.size});
  b.push_default(prop::LineHeight{r.line_height});
  b.push_default(prop::FontWeight{r.weight});
  b.push_default(prop::Brush{r.colour});
  if (r.underline) b.push_default(prop::Underline{true});
  if (r.strikethrough) b.push_default(prop::Strikethrough{true});
  for (const ColourRun& run : r.runs) {
    if (run.start >= run.end || run.end > r.text.size()) continue;
    b.push(prop::Brush{run.colour}, run.start, run.end);
  }
  empujar_familia_emoji(b, r.text);
  // No width is passed, so the runs are not wrapped to a maximum width.
  return build_layout(fonts_, coloured_, b, std::nullopt, r.align);
}

bool Typesetter::hay_familia(std::string_view name) const { return fonts_.has_family(name); }

std::vector<std::string> Typesetter::familias_disponibles() const { return fonts_.family_names(); }

bool Typesetter::hay_fuente_de_emoji() const { return !fonts_.generic_families(GenericFamily::Emoji).empty(); }

// Cached layouts may rest on the fonts as they were, so they are dropped before access is given.
// Layouts made afterwards are cached again, so fetch the reference anew for each round of font
// changes.
FontContext& Typesetter::font_context_mut() {
  cache_.clear();
  return fonts_;
}

// ---- free functions ---------------------------------------------------------------------------

Layout layout_block(Typesetter& ts, const TextBlock& block) {
  TextRequest r;
  r.text = block.text;
  r.size = block.size;
  r.max_width = block.max_width;
  r.align = block.align;
  r.line_height = block.line_height;
  r.italic = block.italic;
  r.family = block.family;
  return ts.layout_inner(r);
}

// Goes through the same cache as layout_block, so measuring a block and then laying it out
// normally shapes it once.
std::pair<float, float> measure(Typesetter& ts, const TextBlock& block) {
  const Layout l = layout_block(ts, block);
  return {l.width(), l.height()};
}

float text_width_with(Typesetter& ts, std::string_view text, float size) {
  if (text.empty()) return 0.0f;
  TextRequest r;
  r.text = text;
  r.size = size;
  return ts.layout_inner(r).width();
}

float text_width(std::string_view text, float size) {
  if (text.empty()) return 0.0f;
  // Each thread builds its own typesetter on its first non-empty text and keeps it until the
  // thread ends. This needs no locking, but each thread pays for font setup, and fonts registered
  // in another Typesetter do not affect these widths.
  thread_local std::unique_ptr<Typesetter> ts;
  if (!ts) ts = std::make_unique<Typesetter>();
  return text_width_with(*ts, text, size);
}

}  // namespace quorbel_text
