/*
 * Exposes three fonts linked into the program as blobs, taking the bytes of each from a pair of
 * data and end symbols. An accessor builds its blob on the first call and returns a reference to
 * that same object from then on, even when several threads make the first call together.
 */
#include "quorbel_text/fonts.hpp"

#include <cstdint>

extern "C" {
extern const std::uint8_t quorbel_text_inter_data[];
extern const std::uint8_t quorbel_text_inter_end[];
extern const std::uint8_t quorbel_text_dejavu_data[];
extern const std::uint8_t quorbel_text_dejavu_end[];
extern const std::uint8_t quorbel_text_liberation_mono_data[];
extern const std::uint8_t quorbel_text_liberation_mono_end[];
}

namespace quorbel_text::fonts {
namespace {

// The end symbol marks one past the last byte, so the subtraction gives the length.
scene::Blob embedded(const std::uint8_t* begin, const std::uint8_t* end) {
  return scene::Blob::from_static(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

// One identity per font for the whole process, so scenes and caches can share them.
const scene::Blob& inter() {
  static const scene::Blob b = embedded(quorbel_text_inter_data, quorbel_text_inter_end);
  return b;
}

const scene::Blob& dejavu_sans() {
  static const scene::Blob b = embedded(quorbel_text_dejavu_data, quorbel_text_dejavu_end);
  return b;
}

const scene::Blob& liberation_mono() {
  static const scene::Blob b = embedded(quorbel_text_liberation_mono_data, quorbel_text_liberation_mono_end);
  return b;
}

}  // namespace quorbel_text::fonts
