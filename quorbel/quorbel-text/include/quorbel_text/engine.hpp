#pragma once
// The layout engine: itemising by style, script, direction and font (with fallback),
// shaping with HarfBuzz, line breaking with ICU and alignment.

#include <memory>
#include <optional>

#include "quorbel_text/font_context.hpp"
#include "quorbel_text/layout.hpp"
#include "quorbel_text/style.hpp"

namespace quorbel_text {

// Reusable scratch state for building layouts (break iterators, shaping buffers).
class LayoutContext {
 public:
  LayoutContext();
  ~LayoutContext();
  LayoutContext(LayoutContext&&) noexcept;
  LayoutContext& operator=(LayoutContext&&) noexcept;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Lays the builder's text out: lines break at `max_width` (absent: only at hard breaks), and
// are aligned within `max_width` when given, else within the layout's own width.
Layout build_layout(FontContext& fonts, LayoutContext& ctx, const RangedBuilder& builder,
                    std::optional<float> max_width, TextAlign align);

// A CSS font-family list split into names and generic keywords (quotes removed; an unquoted
// generic keyword becomes the generic family).
struct FamilyEntry {
  std::string name;
  std::optional<GenericFamily> generic;
  bool operator==(const FamilyEntry&) const = default;
};
std::vector<FamilyEntry> parse_family_list(std::string_view css);

}  // namespace quorbel_text
