#pragma once
// Inside the font collection: faces, families, generic and fallback tables, face matching.

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorbel_text/font_context.hpp"
#include "quorbel_text/style.hpp"
#include "scene/encoding.hpp"

namespace quorbel_text {

// Metrics of a face in font units.
struct FaceMetrics {
  float upem = 1000.0f;
  float ascent = 800.0f;
  float descent = 200.0f;  // positive
  float line_gap = 0.0f;
  float underline_offset = -100.0f;  // negative below the baseline, as fonts store it
  float underline_size = 50.0f;
  float strikeout_offset = 300.0f;
  float strikeout_size = 50.0f;
};

// A face ready for shaping.
struct LoadedFace {
  scene::FontData data;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scale = upem
  FaceMetrics metrics;
  hb_codepoint_t space_glyph = 0;
  float space_advance = 0.0f;  // font units

  LoadedFace() = default;
  LoadedFace(const LoadedFace&) = delete;
  LoadedFace& operator=(const LoadedFace&) = delete;
  ~LoadedFace();
};

struct FaceInfo {
  std::string path;                    // system faces
  std::optional<scene::Blob> blob;     // registered faces
  std::uint32_t index = 0;
  float weight = 400.0f;
  FontStyle style = FontStyle::Normal;
  float stretch = 1.0f;
  const FcCharSet* charset = nullptr;  // owned by the font set or by `owned_charset`
  FcCharSet* owned_charset = nullptr;
  bool registered = false;
  bool load_tried = false;
  std::unique_ptr<LoadedFace> loaded;
};

struct Family {
  std::string name;
  std::vector<std::uint32_t> faces;  // registered first
};

struct FontContext::Impl {
  FcConfig* config = nullptr;
  FcFontSet* system_set = nullptr;
  std::vector<FaceInfo> faces;
  std::vector<Family> families;
  std::unordered_map<std::string, std::uint32_t> family_index;  // lower-case ASCII name
  std::array<std::vector<std::string>, GENERIC_FAMILY_COUNT> generics;
  std::map<std::string, std::vector<std::string>, std::less<>> fallbacks;
  // Faces found by asking fontconfig for a code point no listed family covers.
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> charset_fallback;
  std::unordered_map<std::string, std::unique_ptr<scene::Blob>> file_blobs;

  ~Impl();
  void load_system(const SystemFonts& source);
  std::uint32_t family_for(const std::string& name);
  std::optional<std::uint32_t> find_family(std::string_view name) const;
  void fill_generics();
  std::vector<std::string> existing(const std::vector<std::string>& names) const;

  // The face of `family` that best matches the attributes (CSS font matching).
  std::optional<std::uint32_t> match(std::uint32_t family, float weight, FontStyle style, float stretch) const;
  bool covers(std::uint32_t face, std::uint32_t cp) const;
  // A face loaded for shaping, or null when its data cannot be read.
  LoadedFace* load(std::uint32_t face);
  // A system face that covers cp, from fontconfig's sort for it; cached per code point.
  std::optional<std::uint32_t> search_charset(std::uint32_t cp, float weight, FontStyle style, float stretch);
};

std::string ascii_lower(std::string_view s);

}  // namespace quorbel_text
