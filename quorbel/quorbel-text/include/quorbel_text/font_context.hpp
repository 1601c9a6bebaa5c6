#pragma once
// The font collection: the system's fonts (through fontconfig), fonts registered from
// memory, the generic families and the per-script fallback lists.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/blob.hpp"

namespace quorbel_text {

enum class GenericFamily : std::uint8_t {
  Serif,
  SansSerif,
  Monospace,
  Cursive,
  Fantasy,
  SystemUi,
  UiSerif,
  UiSansSerif,
  UiMonospace,
  UiRounded,
  Emoji,
  Math,
  FangSong,
};
inline constexpr std::size_t GENERIC_FAMILY_COUNT = 13;
// The CSS keyword ("sans-serif", "emoji", …).
std::string_view to_string(GenericFamily g);
std::optional<GenericFamily> generic_from_keyword(std::string_view keyword);

// Where the system fonts come from: fontconfig's own configuration (which honours
// FONTCONFIG_FILE), a configuration file of the caller's, or none at all.
struct SystemFonts {
  enum class Kind : std::uint8_t { Default, ConfigFile, None };
  Kind kind = Kind::Default;
  std::string config_file;

  static SystemFonts from_config_file(std::string path) { return {Kind::ConfigFile, std::move(path)}; }
  static SystemFonts none() { return {Kind::None, {}}; }
  // The source new font contexts use: the default, unless a ScopedSystemFonts is alive.
  static SystemFonts current();
};

// Replaces the source of new font contexts for its lifetime (tests). Scopes nest.
class ScopedSystemFonts {
 public:
  explicit ScopedSystemFonts(SystemFonts source);
  ~ScopedSystemFonts();
  ScopedSystemFonts(const ScopedSystemFonts&) = delete;
  ScopedSystemFonts& operator=(const ScopedSystemFonts&) = delete;

 private:
  std::optional<SystemFonts> previous_;
};

class FontContext {
 public:
  explicit FontContext(const SystemFonts& source = SystemFonts::current());
  ~FontContext();
  FontContext(FontContext&&) noexcept;
  FontContext& operator=(FontContext&&) noexcept;

  // Registers every face of a font file; returns the family names it yields (none when the
  // data cannot be read).
  std::vector<std::string> register_fonts(const scene::Blob& data);

  std::vector<std::string> generic_families(GenericFamily g) const;
  void set_generic_families(GenericFamily g, std::vector<std::string> families);
  // Fallback families of a script by its ISO 15924 code ("Zyyy", "Latn", …).
  std::vector<std::string> fallback_families(std::string_view script) const;
  void append_fallback(std::string_view script, std::string family);

  // Every family name of the collection, system and registered, sorted, without duplicates.
  std::vector<std::string> family_names() const;
  // True when a family of that name exists, ASCII letters compared case-insensitively.
  bool has_family(std::string_view name) const;

  struct Impl;  // opaque: fontconfig, HarfBuzz faces and tables
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorbel_text
