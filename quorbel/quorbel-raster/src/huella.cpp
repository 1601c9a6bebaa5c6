/*
 * Feeds a scene's encoding into an XXH3 state that lives in raw storage inside Hasher.
 * huella_escena combines the streams, styles, resources and counters into one value, with a count
 * before each variable-length part; huella_por_tramo digests six parts separately, which shows
 * where two scenes differ. Both go through hash_transform and hash_resources. The order of the
 * writes is part of the result, so moving one changes the digests.
 */
#include "quorbel_raster/huella.hpp"

// Compiled in rather than linked: one shared library fewer to load at every start.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <bit>
#include <new>

namespace quorbel_raster::huella {
namespace {

constexpr XXH64_hash_t SEED = 0x766f726d6f716e62ull;

// The XXH3 state is constructed inside Hasher::state_, so these numbers must match that member's
// size and alignment; a larger state stops the build instead of overrunning the buffer.
static_assert(sizeof(XXH3_state_t) <= 640 && alignof(XXH3_state_t) <= 64);

// The storage is declared as bytes, so launder is needed to reach the state object that the
// constructor placed there.
XXH3_state_t* st(std::byte* p) { return std::launder(reinterpret_cast<XXH3_state_t*>(p)); }
const XXH3_state_t* st(const std::byte* p) { return std::launder(reinterpret_cast<const XXH3_state_t*>(p)); }

template <class T>
void write_raw(Hasher& h, const std::vector<T>& v) {
  // No count is written, so an empty vector feeds nothing and leaves the digest at its initial
  // value.
  if (!v.empty()) h.write(v.data(), v.size() * sizeof(T));
}

template <class T>
void write_counted(Hasher& h, const std::vector<T>& v) {
  // The count marks where one stream ends and the next begins; without it, byte streams {1, 2}
  // then {3} would feed the same bytes as {1} then {2, 3}.
  h.write_u64(v.size());
  write_raw(h, v);
}

// Hashes the bit pattern, not the value: 0.0 and -0.0 give different digests although they compare
// equal. 1.0f is fed as 0x3f800000 widened to eight bytes.
void write_f32(Hasher& h, float f) { h.write_u64(std::bit_cast<std::uint32_t>(f)); }

void hash_style(Hasher& h, const scene::Style& s) {
  h.write_u64(s.flags_and_miter);
  h.write_u64(s.line_width);
}

// The stream numbers follow the order of NAMES in huella_por_tramo, so both must change together.
// The encoding's own styles and counters belong to none of the six, and a change there shows only
// in huella_escena.
void hash_stream_elements(Hasher& h, const scene::Encoding& e, int stream) {
  switch (stream) {
    case 0: write_raw(h, e.path_tags); break;
    case 1: write_raw(h, e.path_data); break;
    case 2: write_raw(h, e.draw_tags); break;
    case 3: write_raw(h, e.draw_data); break;
    case 4:
      for (const auto& t : e.transforms) hash_transform(h, t);
      break;
    default: hash_resources(h, e.resources); break;
  }
}

}  // namespace

Hasher::Hasher() {
  // A zeroed state: XXH3 reuses a seeded secret when the stale bytes claim the same seed.
  new (state_) XXH3_state_t{};
  XXH3_64bits_reset_withSeed(st(state_), SEED);
}

void Hasher::write(const void* data, std::size_t len) { XXH3_64bits_update(st(state_), data, len); }

void Hasher::write_u64(std::uint64_t v) {
  // Little-endian bytes so the digest does not depend on the host's order.
  unsigned char b[8];
  // The lowest byte goes first: 0x0102 is fed as 02 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  write(b, sizeof b);
}

std::uint64_t Hasher::finish() const { return XXH3_64bits_digest(st(state_)); }

void hash_transform(Hasher& h, const scene::Transform& t) {
  for (float v : t.m) write_f32(h, v);
}

void hash_resources(Hasher& h, const scene::Resources& r) {
  h.write_u64(r.patches.size());
  for (const scene::Patch& p : r.patches) {
    // The variant's index goes first, so patches of different kinds with equal fields still hash
    // apart.
    h.write_u64(p.index());
    if (const auto* ramp = std::get_if<scene::RampPatch>(&p)) {
      h.write_u64(ramp->draw_data_offset);
      h.write_u64(ramp->stops_begin);
      h.write_u64(ramp->stops_end);
      h.write_u64(static_cast<std::uint64_t>(ramp->extend));
    } else if (const auto* run = std::get_if<scene::GlyphRunPatch>(&p)) {
      h.write_u64(run->index);
    } else if (const auto* img = std::get_if<scene::ImagePatch>(&p)) {
      h.write_u64(img->draw_data_offset);
      h.write_u64(img->image.data.id());  // identity, never the pixels
      h.write_u64(static_cast<std::uint64_t>(img->image.format));
      h.write_u64(static_cast<std::uint64_t>(img->image.alpha_type));
      h.write_u64(img->image.width);
      h.write_u64(img->image.height);
    }
  }
  h.write_u64(r.color_stops.size());
  for (const scene::ColorStop& s : r.color_stops) {
    write_f32(h, s.offset);
    write_f32(h, s.color.r);
    write_f32(h, s.color.g);
    write_f32(h, s.color.b);
    write_f32(h, s.color.a);
  }
  h.write_u64(r.glyphs.size());
  for (const scene::Glyph& g : r.glyphs) {
    h.write_u64(g.id);
    write_f32(h, g.x);
    write_f32(h, g.y);
  }
  h.write_u64(r.glyph_runs.size());
  for (const scene::GlyphRunRecord& run : r.glyph_runs) {
    // The font file counts by its blob's identity, as images do; its bytes are not read.
    h.write_u64(run.font.data.id());
    h.write_u64(run.font.index);
    hash_transform(h, run.transform);
    h.write_u64(run.has_glyph_transform);
    hash_transform(h, run.glyph_transform);
    write_f32(h, run.font_size);
    h.write_u64(run.hint);
    hash_style(h, run.style);
    h.write_u64(run.dash_pattern.size());
    for (float d : run.dash_pattern) write_f32(h, d);
    write_f32(h, run.dash_offset);
    // Glyphs and coordinates are hashed as ranges here, and the arrays they index are hashed once
    // as a whole.
    h.write_u64(run.glyphs_begin);
    h.write_u64(run.glyphs_end);
    h.write_u64(run.coords_begin);
    h.write_u64(run.coords_end);
  }
  h.write_u64(r.normalized_coords.size());
  // Going through uint16 keeps a negative value to its 16 bits: -1 is fed as 0xffff, not as 64 set
  // bits.
  for (std::int16_t c : r.normalized_coords) h.write_u64(static_cast<std::uint16_t>(c));
}

std::uint64_t huella_escena(const scene::Scene& scene) {
  const scene::Encoding& e = scene.encoding();
  Hasher h;
  write_counted(h, e.path_tags);
  write_counted(h, e.path_data);
  write_counted(h, e.draw_tags);
  write_counted(h, e.draw_data);
  h.write_u64(e.transforms.size());
  for (const auto& t : e.transforms) hash_transform(h, t);
  h.write_u64(e.styles.size());
  for (const auto& s : e.styles) hash_style(h, s);
  hash_resources(h, e.resources);
  h.write_u64(e.counters.paths);
  h.write_u64(e.counters.path_segments);
  h.write_u64(e.counters.clips);
  h.write_u64(e.counters.open_clips);
  h.write_u64(e.counters.flags);
  return h.finish();
}

std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const scene::Scene& scene) {
  static constexpr std::string_view NAMES[6] = {"path_tags", "path_data",  "draw_tags",
                                                "draw_data", "transforms", "resources"};
  std::array<std::pair<std::string_view, std::uint64_t>, 6> out;
  for (int i = 0; i < 6; ++i) {
    // A fresh hasher for each part keeps a change in one from reaching the digests of the others.
    Hasher h;
    hash_stream_elements(h, scene.encoding(), i);
    out[i] = {NAMES[i], h.finish()};
  }
  return out;
}

std::vector<float> coords_de_paths(const scene::Scene& scene) {
  const auto& pd = scene.encoding().path_data;
  std::vector<float> out;
  out.reserve(pd.size());
  for (std::uint32_t w : pd) out.push_back(std::bit_cast<float>(w));
  return out;
}

}  // namespace quorbel_raster::huella
