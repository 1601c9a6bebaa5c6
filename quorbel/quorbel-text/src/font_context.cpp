// The font collection: fontconfig's fonts, registered fonts, generic families, fallbacks
// and CSS face matching.

#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "font_impl.hpp"

namespace quorbel_text {

namespace {

// Indexed by the numeric value of GenericFamily, in both directions, so the order here must follow
// the enum's. The entries are lower case because generic_from_keyword and fill_generics compare
// them with lower-cased text.
constexpr std::string_view GENERIC_KEYWORDS[GENERIC_FAMILY_COUNT] = {
    "serif",         "sans-serif",   "monospace", "cursive", "fantasy", "system-ui", "ui-serif",
    "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji",  "math",    "fangsong"};

// Guards the value in source_override. A function-local static is built on first use, so the lock
// works even when called during static initialization elsewhere.
std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}
std::optional<SystemFonts>& source_override() {
  static std::optional<SystemFonts> s;
  return s;
}

// fontconfig configurations, loaded once per source for the process; scanning fonts is slow.
FcConfig* shared_config(const SystemFonts& s) {
  // Held through the whole load, so a second thread asking for the same source waits for the first
  // result instead of scanning the fonts again.
  static std::mutex m;
  static std::map<std::string, FcConfig*> loaded;
  // The kind is part of the key, so sources of different kinds with the same config_file text stay
  // separate entries.
  const std::string key = std::to_string(static_cast<int>(s.kind)) + ":" + s.config_file;
  std::lock_guard lock(m);
  auto it = loaded.find(key);
  if (it == loaded.end()) {
    FcConfig* cfg = nullptr;
    switch (s.kind) {
      case SystemFonts::Kind::Default: cfg = FcInitLoadConfigAndFonts(); break;
      case SystemFonts::Kind::ConfigFile:
        cfg = FcConfigCreate();
        if (cfg && (!FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(s.config_file.c_str()), FcFalse) ||
                    !FcConfigBuildFonts(cfg))) {
          // An unreadable configuration leaves no system fonts rather than the machine's.
          FcConfigDestroy(cfg);
          cfg = FcConfigCreate();
        }
        break;
      case SystemFonts::Kind::None: cfg = FcConfigCreate(); break;
    }
    // A null configuration is stored too, so a failed load is not repeated for that source within
    // the process.
    it = loaded.emplace(key, cfg).first;
  }
  // The map keeps its own reference for good; this extra one belongs to the caller, and ~Impl
  // gives it back with FcConfigDestroy. Without it, the first context to go would free a
  // configuration the others still use.
  if (it->second) FcConfigReference(it->second);
  return it->second;
}

// Tests the larger constant first: fontconfig puts oblique (110) above italic (100), so the
// reverse order would report oblique faces as italic.
FontStyle style_from_slant(int slant) {
  if (slant >= FC_SLANT_OBLIQUE) return FontStyle::Oblique;
  if (slant >= FC_SLANT_ITALIC) return FontStyle::Italic;
  return FontStyle::Normal;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  // One read of the whole file: a font read a character at a time through the stream
  // buffer cost the first frame milliseconds. The stream's end, where it can be found,
  // only sizes the buffer; what the read returns is what counts.
  const std::streamoff size = f.tellg();
  f.seekg(0);
  // A stream that cannot report its end gives -1, and some special files report 0 while still
  // having content. Both cases clear the error state and read to the end through iterators.
  if (size <= 0 || !f) {
    f.clear();
    f.seekg(0);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  f.read(reinterpret_cast<char*>(bytes.data()), size);
  // Trims to what was really read, so a file that shrank after it was measured leaves no zero
  // bytes at the end.
  bytes.resize(static_cast<std::size_t>(f.gcount()));
  return bytes;
}

// Asks HarfBuzz twice: first for the length without the terminator, then for the text. A name of 5
// bytes gets a buffer of 6, and the second call sets size back to 5, which cuts the terminator
// off. A missing name gives an empty string.
std::string face_name(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned len = 0;
  len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
  if (len == 0) return {};
  std::string out(len + 1, '\0');
  unsigned size = len + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace

std::string_view to_string(GenericFamily g) { return GENERIC_KEYWORDS[static_cast<std::size_t>(g)]; }

// Ignores ASCII case but otherwise needs the whole keyword: "Serif" matches, " serif" with a
// leading space does not.
std::optional<GenericFamily> generic_from_keyword(std::string_view keyword) {
  const std::string k = ascii_lower(keyword);
  for (std::size_t i = 0; i < GENERIC_FAMILY_COUNT; ++i) {
    if (GENERIC_KEYWORDS[i] == k) return static_cast<GenericFamily>(i);
  }
  return std::nullopt;
}

// Changes only A to Z, whatever the locale. Bytes of multi-byte UTF-8 characters pass through
// untouched, so family names in other scripts stay valid and compare by exact bytes.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns a copy made under the lock, so the result stays usable when another thread changes the
// override afterwards. With no override it is a default-constructed SystemFonts.
SystemFonts SystemFonts::current() {
  std::lock_guard lock(source_mutex());
  return source_override().value_or(SystemFonts{});
}

// The override holds for the whole process, not just the calling thread. Each object remembers the
// value it replaced, so nested scopes must end in reverse order of creation for the restored value
// to be right.
ScopedSystemFonts::ScopedSystemFonts(SystemFonts source) {
  std::lock_guard lock(source_mutex());
  previous_ = source_override();
  source_override() = std::move(source);
}

ScopedSystemFonts::~ScopedSystemFonts() {
  std::lock_guard lock(source_mutex());
  source_override() = previous_;
}

LoadedFace::~LoadedFace() {
  if (font) hb_font_destroy(font);
  if (face) hb_face_destroy(face);
}

FontContext::Impl::~Impl() {
  for (FaceInfo& f : faces) {
    // Only charsets built by register_fonts are freed here. Those of system faces belong to the
    // patterns in system_set and go with it below.
    if (f.owned_charset) FcCharSetDestroy(f.owned_charset);
  }
  if (system_set) FcFontSetDestroy(system_set);
  if (config) FcConfigDestroy(config);
}

// Finds or creates a family, ignoring ASCII case. The spelling seen first becomes the stored name;
// later variants map to the same index. Families are only ever appended, so an index stays valid
// as more are added.
std::uint32_t FontContext::Impl::family_for(const std::string& name) {
  const std::string key = ascii_lower(name);
  auto it = family_index.find(key);
  if (it != family_index.end()) return it->second;
  const auto idx = static_cast<std::uint32_t>(families.size());
  families.push_back({name, {}});
  family_index.emplace(key, idx);
  return idx;
}

// Unlike family_for this never creates an entry, and a family without faces counts as absent.
std::optional<std::uint32_t> FontContext::Impl::find_family(std::string_view name) const {
  auto it = family_index.find(ascii_lower(name));
  if (it == family_index.end() || families[it->second].faces.empty()) return std::nullopt;
  return it->second;
}

void FontContext::Impl::load_system(const SystemFonts& source) {
  config = shared_config(source);
  if (!config) return;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_CHARSET,
                                     static_cast<char*>(nullptr));
  system_set = FcFontList(config, pat, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  if (!system_set) return;
  // fontconfig lists in no fixed order; sort so that results do not depend on it.
  std::vector<FcPattern*> fonts(system_set->fonts, system_set->fonts + system_set->nfont);
  auto file_of = [](FcPattern* p) {
    FcChar8* file = nullptr;
    FcPatternGetString(p, FC_FILE, 0, &file);
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    return std::pair(std::string(file ? reinterpret_cast<const char*>(file) : ""), index);
  };
  // Orders by path, then by index within the file. This fixes the face and family indices, and
  // through them which face wins a tie in match and which family search_charset tries first.
  std::sort(fonts.begin(), fonts.end(), [&](FcPattern* a, FcPattern* b) { return file_of(a) < file_of(b); });
  for (FcPattern* p : fonts) {
    auto [file, index] = file_of(p);
    if (file.empty() || index < 0) continue;
    FaceInfo info;
    info.path = file;
    info.index = static_cast<std::uint32_t>(index);
    // A weight that is neither a double nor an integer, such as the range of a variable font,
    // leaves the regular default in place.
    double w = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) != FcResultMatch) {
      int wi = FC_WEIGHT_REGULAR;
      if (FcPatternGetInteger(p, FC_WEIGHT, 0, &wi) == FcResultMatch) w = wi;
    }
    // fontconfig has its own weight scale; matching uses the OpenType one, where fontconfig's
    // regular 80 becomes 400 and its bold 200 becomes 700.
    info.weight = static_cast<float>(FcWeightToOpenTypeDouble(w));
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    info.style = style_from_slant(slant);
    int width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    // fontconfig widths are percentages; here 1.0 is normal, so 75 becomes 0.75.
    info.stretch = width / 100.0f;
    FcCharSet* cs = nullptr;
    // The charset is borrowed from the pattern, so system_set must live as long as the faces do.
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch) info.charset = cs;
    const auto face_idx = static_cast<std::uint32_t>(faces.size());
    faces.push_back(std::move(info));
    FcChar8* fam = nullptr;
    // A font can carry several family names, for example one per language; the same face index is
    // filed under each, so it can be found by any of them.
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
      families[family_for(reinterpret_cast<const char*>(fam))].faces.push_back(face_idx);
    }
  }
}

// Keeps the order of preference while dropping names that are not in the collection and repeats.
// The result uses the stored spelling, so two names differing only in case yield one entry.
std::vector<std::string> FontContext::Impl::existing(const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const auto f = find_family(n);
    if (!f) continue;
    const std::string& canonical = families[*f].name;
    if (std::find(out.begin(), out.end(), canonical) == out.end()) out.push_back(canonical);
  }
  return out;
}

// Has to run after load_system, since existing keeps only families already in the collection.
// Fonts registered later do not change these lists.
void FontContext::Impl::fill_generics() {
  if (!config) return;
  for (std::size_t g = 0; g < GENERIC_FAMILY_COUNT; ++g) {
    FcPattern* p = FcPatternCreate();
    const std::string kw(GENERIC_KEYWORDS[g]);
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(kw.c_str()));
    // Applies the configuration's substitution rules to a pattern holding just the keyword, which
    // leaves the preferred families in order. The keyword itself is then skipped, as it names no
    // concrete font.
    FcConfigSubstitute(config, p, FcMatchPattern);
    std::vector<std::string> names;
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
      const std::string n(reinterpret_cast<const char*>(fam));
      if (ascii_lower(n) != kw) names.push_back(n);
    }
    FcPatternDestroy(p);
    generics[g] = existing(names);
  }
}

// Answers from the charset alone, so a face need not be loaded to be tested. A face without a
// charset covers nothing.
bool FontContext::Impl::covers(std::uint32_t face, std::uint32_t cp) const {
  const FaceInfo& f = faces[face];
  return f.charset && FcCharSetHasChar(f.charset, cp);
}

// Opens a face on first use and keeps the outcome. load_tried is set before any work, so a face
// that fails returns null from then on without touching the file again. The returned object stays
// owned by the face entry.
LoadedFace* FontContext::Impl::load(std::uint32_t idx) {
  FaceInfo& f = faces[idx];
  if (f.load_tried) return f.loaded.get();
  f.load_tried = true;
  scene::Blob blob;
  if (f.blob) {
    blob = *f.blob;
  } else {
    // Cached by path, so the faces of one collection file share a single read. An unreadable or
    // empty file is stored as null and not read again.
    auto it = file_blobs.find(f.path);
    if (it == file_blobs.end()) {
      auto bytes = read_file(f.path);
      it = file_blobs.emplace(f.path, bytes.empty() ? nullptr : std::make_unique<scene::Blob>(
                                                                    scene::Blob::from_vector(std::move(bytes))))
               .first;
    }
    if (!it->second) return nullptr;
    blob = *it->second;
  }
  hb_blob_t* hb = hb_blob_create(reinterpret_cast<const char*>(blob.data()), static_cast<unsigned>(blob.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  auto lf = std::make_unique<LoadedFace>();
  // HarfBuzz refers to these bytes without copying them, so the LoadedFace keeps the blob next to
  // the face made from it.
  lf->data = scene::FontData{blob, f.index};
  lf->face = hb_face_create(hb, f.index);
  hb_blob_destroy(hb);
  // HarfBuzz returns an empty face rather than null for data it cannot use, so the glyph count is
  // what tells failure.
  if (hb_face_get_glyph_count(lf->face) == 0) return nullptr;
  lf->font = hb_font_create(lf->face);
  const unsigned upem = std::max(1u, hb_face_get_upem(lf->face));
  // With the scale equal to the units per em, HarfBuzz reports advances and metrics in font units;
  // the fallbacks below are fractions of upem for the same reason.
  hb_font_set_scale(lf->font, static_cast<int>(upem), static_cast<int>(upem));
  FaceMetrics& m = lf->metrics;
  m.upem = static_cast<float>(upem);
  auto pos = [&](hb_ot_metrics_tag_t tag, float fallback) {
    hb_position_t v = 0;
    if (!hb_ot_metrics_get_position(lf->font, tag, &v)) return fallback;
    return static_cast<float>(v);
  };
  m.ascent = pos(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, 0.8f * m.upem);
  // The font gives the descender as negative, below the baseline; it is stored as a positive
  // depth. With 1000 units per em and no value in the font, -(-200) gives 200.
  m.descent = -pos(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -0.2f * m.upem);
  m.line_gap = pos(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, 0.0f);
  m.underline_offset = pos(HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -0.1f * m.upem);
  m.underline_size = pos(HB_OT_METRICS_TAG_UNDERLINE_SIZE, 0.05f * m.upem);
  m.strikeout_offset = pos(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, 0.3f * m.upem);
  m.strikeout_size = pos(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, m.underline_size);
  if (hb_font_get_nominal_glyph(lf->font, ' ', &lf->space_glyph)) {
    lf->space_advance = static_cast<float>(hb_font_get_glyph_h_advance(lf->font, lf->space_glyph));
  } else {
    // With no glyph for the space, a quarter em stands in: 250 units at 1000 units per em.
    lf->space_advance = 0.25f * m.upem;
  }
  f.loaded = std::move(lf);
  return f.loaded.get();
}

namespace {

// CSS font matching, one attribute at a time: candidates of the best stretch, then of the
// best style, then of the best weight.
template <class Key>
std::vector<std::uint32_t> keep_best(const std::vector<std::uint32_t>& in, Key key) {
  std::vector<std::uint32_t> out;
  // Above any rank the functions below return, so the first candidate always becomes the best.
  // Ties are kept in input order, which match relies on, and a non-empty input gives a non-empty
  // result.
  double best = 1e300;
  for (std::uint32_t f : in) {
    const double k = key(f);
    if (k < best - 1e-9) {
      best = k;
      out.clear();
    }
    if (std::abs(k - best) <= 1e-9) out.push_back(f);
  }
  return out;
}

// Lower is better. For a normal or narrower wish, narrower faces come first; for a wider one,
// wider faces do. The 10 puts the other side last: wanting 0.75, a face of 0.5 ranks 0.25 and one
// of 1.0 ranks 10.25, though both are equally far away.
double stretch_rank(float want, float have) {
  if (std::abs(have - want) < 1e-6f) return 0;
  if (want <= 1.0f) return have < want ? want - have : 10.0 + (have - want);
  return have > want ? have - want : 10.0 + (want - have);
}

double style_rank(FontStyle want, FontStyle have) {
  static constexpr int ORDER[3][3] = {
      // rank of Normal, Italic, Oblique for each wanted style
      {0, 2, 1},  // Normal: normal, oblique, italic
      {2, 0, 1},  // Italic: italic, oblique, normal
      {2, 1, 0},  // Oblique: oblique, italic, normal
  };
  return ORDER[static_cast<int>(want)][static_cast<int>(have)];
}

// Lower is better, with the 1000 steps separating the search directions. Wanting 400, a 500 ranks
// 100, a 300 ranks 1100 and a 600 ranks 2200. Below 400 lighter faces come first, above 500
// heavier ones: wanting 700, a 900 ranks 200 and a 600 ranks 1100.
double weight_rank(float want, float have) {
  if (std::abs(have - want) < 1e-3f) return 0;
  if (want >= 400 && want <= 500) {
    if (have > want && have <= 500) return have - want;
    if (have < want) return 1000 + (want - have);
    return 2000 + (have - want);
  }
  if (want < 400) return have < want ? want - have : 1000 + (have - want);
  return have > want ? have - want : 1000 + (want - have);
}

}  // namespace

std::optional<std::uint32_t> FontContext::Impl::match(std::uint32_t family, float weight, FontStyle style,
                                                      float stretch) const {
  const auto& cand = families[family].faces;
  if (cand.empty()) return std::nullopt;
  // The order of the three steps matters: stretch outweighs style, and style outweighs weight. A
  // face of the exact weight is dropped here if another has a closer stretch.
  auto a = keep_best(cand, [&](std::uint32_t f) { return stretch_rank(stretch, faces[f].stretch); });
  auto b = keep_best(a, [&](std::uint32_t f) { return style_rank(style, faces[f].style); });
  auto c = keep_best(b, [&](std::uint32_t f) { return weight_rank(weight, faces[f].weight); });
  return c.front();  // registered faces come first among equals
}

std::optional<std::uint32_t> FontContext::Impl::search_charset(std::uint32_t cp, float weight, FontStyle style,
                                                               float stretch) {
  // Misses are cached as well, so a character no family covers costs the full search once.
  // register_fonts clears the cache when it adds faces.
  auto it = charset_fallback.find(cp);
  if (it != charset_fallback.end()) return it->second;
  std::optional<std::uint32_t> found;
  // Every face fontconfig listed is known here, registered ones included; the first family
  // (in the collection's fixed order) whose best face covers the character wins.
  for (std::uint32_t fam = 0; fam < families.size() && !found; ++fam) {
    const auto m = match(fam, weight, style, stretch);
    if (m && covers(*m, cp)) found = m;
  }
  charset_fallback.emplace(cp, found);
  return found;
}

// ---- FontContext ----------------------------------------------------------------------

FontContext::FontContext(const SystemFonts& source) : impl_(std::make_unique<Impl>()) {
  impl_->load_system(source);
  impl_->fill_generics();
}

FontContext::~FontContext() = default;
FontContext::FontContext(FontContext&&) noexcept = default;
FontContext& FontContext::operator=(FontContext&&) noexcept = default;

std::vector<std::string> FontContext::register_fonts(const scene::Blob& data) {
  std::vector<std::string> names;
  // An upper bound of 2147483647 bytes keeps the size within the unsigned length HarfBuzz takes.
  if (data.empty() || data.size() > 0x7fffffffu) return names;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  const unsigned count = hb_face_count(blob);
  for (unsigned i = 0; i < count; ++i) {
    hb_face_t* face = hb_face_create(blob, i);
    if (hb_face_get_glyph_count(face) == 0) {
      hb_face_destroy(face);
      continue;
    }
    // The typographic family groups all weights under one name, where the older family name may
    // include the weight, as in "Example Light". The older name serves only when the first is
    // missing.
    std::string family = face_name(face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    if (family.empty()) family = face_name(face, HB_OT_NAME_ID_FONT_FAMILY);
    if (family.empty()) {
      hb_face_destroy(face);
      continue;
    }
    hb_font_t* font = hb_font_create(face);
    FaceInfo info;
    info.blob = data;
    info.index = i;
    info.registered = true;
    info.weight = hb_style_get_value(font, HB_STYLE_TAG_WEIGHT);
    info.style = hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0.5f ? FontStyle::Italic : FontStyle::Normal;
    info.stretch = hb_style_get_value(font, HB_STYLE_TAG_WIDTH) / 100.0f;
    // Written as a negation so that NaN, like zero or a negative width, also becomes normal.
    if (!(info.stretch > 0.0f)) info.stretch = 1.0f;
    hb_font_destroy(font);
    hb_set_t* set = hb_set_create();
    hb_face_collect_unicodes(face, set);
    FcCharSet* cs = FcCharSetCreate();
    // This value makes hb_set_next start at the first member of the set.
    hb_codepoint_t cp = HB_SET_VALUE_INVALID;
    while (hb_set_next(set, &cp)) FcCharSetAddChar(cs, cp);
    hb_set_destroy(set);
    hb_face_destroy(face);
    // Set twice on purpose: owned_charset marks it for release in ~Impl, while charset is what
    // covers reads for system and registered faces alike.
    info.owned_charset = cs;
    info.charset = cs;
    const auto idx = static_cast<std::uint32_t>(impl_->faces.size());
    impl_->faces.push_back(std::move(info));
    auto& fam_faces = impl_->families[impl_->family_for(family)].faces;
    // Registered faces stand before the system's faces of the same family.
    auto pos = std::find_if(fam_faces.begin(), fam_faces.end(),
                            [&](std::uint32_t f) { return !impl_->faces[f].registered; });
    // Goes after earlier registered faces and before the system's: adding 6 to 5, 1, 2, where only
    // 5 is registered, gives 5, 6, 1, 2. Among equals match takes the first, so registration order
    // decides.
    fam_faces.insert(pos, idx);
    if (std::find(names.begin(), names.end(), family) == names.end()) names.push_back(family);
  }
  hb_blob_destroy(blob);
  // Cached answers, misses included, may be wrong once new faces exist.
  if (!names.empty()) impl_->charset_fallback.clear();
  return names;
}

std::vector<std::string> FontContext::generic_families(GenericFamily g) const {
  return impl_->generics[static_cast<std::size_t>(g)];
}

// Replaces the whole list as given, without checking that the families exist; fonts can be
// registered after they are named here.
void FontContext::set_generic_families(GenericFamily g, std::vector<std::string> families) {
  impl_->generics[static_cast<std::size_t>(g)] = std::move(families);
}

std::vector<std::string> FontContext::fallback_families(std::string_view script) const {
  auto it = impl_->fallbacks.find(script);
  return it == impl_->fallbacks.end() ? std::vector<std::string>{} : it->second;
}

// The first family for a script creates its list; later ones go to the end, so call order is the
// order fallback_families returns.
void FontContext::append_fallback(std::string_view script, std::string family) {
  impl_->fallbacks[std::string(script)].push_back(std::move(family));
}

std::vector<std::string> FontContext::family_names() const {
  // The set gives a byte-wise sorted list that does not depend on the order in which fonts were
  // added.
  std::set<std::string> names;
  for (const Family& f : impl_->families) {
    if (!f.faces.empty()) names.insert(f.name);
  }
  return {names.begin(), names.end()};
}

bool FontContext::has_family(std::string_view name) const { return impl_->find_family(name).has_value(); }

}  // namespace quorbel_text
