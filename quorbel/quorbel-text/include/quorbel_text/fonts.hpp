#pragma once
// The three fonts compiled into the program: Inter Regular, DejaVu Sans Book and
// Liberation Mono Regular, as Debian packages them (the README names the versions).

#include "scene/blob.hpp"

namespace quorbel_text::fonts {

const scene::Blob& inter();
const scene::Blob& dejavu_sans();
const scene::Blob& liberation_mono();

}  // namespace quorbel_text::fonts
