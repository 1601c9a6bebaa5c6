// The retained remount: reuse last frame's layout nodes while the shape holds.

#include "quorbel_compositor/render/retenido.hpp"

#include <cstring>
#include <span>

#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/view_walk.hpp"

namespace quorbel_compositor::render::retenido {
namespace {

// A multiply-xorshift mix, eight bytes a step, with a fixed seed: signatures are
// compared within one process only, and every text of the tree is hashed each frame.
class SigHasher {
 public:
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (; n >= 8; n -= 8, b += 8) {
      std::uint64_t w;
      std::memcpy(&w, b, sizeof w);
      word(w);
    }
    if (n > 0) {
      std::uint64_t w = 0;
      std::memcpy(&w, b, n);
      word(w ^ (std::uint64_t{n} << 56));
    }
  }
  void str(std::string_view s) {
    word(s.size());
    bytes(s.data(), s.size());
  }
  void f32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    word(u);
  }
  void u8(std::uint8_t v) { word(v); }
  std::uint64_t value() const { return h_; }

 private:
  void word(std::uint64_t w) {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ull ^ 0x51ed270b27a3c1f5ull;
};

}  // namespace

void view_child_counts(const ViewNode& view, std::vector<std::uint32_t>& out) {
  // Pre-order with an explicit stack: a deep tree cannot exhaust the call stack.
  std::vector<const ViewNode*> pendientes{&view};
  while (!pendientes.empty()) {
    const ViewNode& n = *pendientes.back();
    pendientes.pop_back();
    if (n.rare && n.rare->memo) {
      out.push_back(MEMO_LEAF);
      continue;
    }
    out.push_back(static_cast<std::uint32_t>(n.children.size()));
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pendientes.push_back(&*it);
  }
}

std::optional<std::uint64_t> measure_sig_of(const MountedNode& node) {
  if (!node.text || node.text->runs) return 0;
  const TextSpec& t = *node.text;
  if (t.spans) return std::nullopt;
  SigHasher h;
  h.str(t.text);
  h.f32(t.size);
  h.f32(t.weight);
  h.f32(t.line_height);
  h.u8(t.italic);
  h.u8(static_cast<std::uint8_t>(t.align));
  h.u8(t.max_lines.has_value());
  const std::uint64_t lines = t.max_lines.value_or(0);
  h.bytes(&lines, sizeof lines);
  h.u8(t.ellipsis);
  h.u8(t.family.has_value());
  h.str(t.family.value_or(""));
  h.f32(t.letter_spacing);
  h.f32(t.word_spacing);
  h.u8(t.no_wrap);
  h.u8(t.break_anywhere);
  h.str(t.font_features);
  h.str(t.font_variations);
  h.f32(t.stretch);
  return h.value();
}

std::optional<std::uint64_t> measure_sig_sized(const MountedNode& node,
                                               const std::optional<IntrinsicSize>& intrinsic) {
  const std::optional<std::uint64_t> texto = measure_sig_of(node);
  if (!intrinsic || !texto) return texto;
  SigHasher h;
  h.bytes(&*texto, sizeof *texto);
  h.f32(intrinsic->width);
  h.f32(intrinsic->height);
  return h.value();
}

void intercambiar_retenido(RetainedLayout& retained, std::vector<std::uint32_t>&& structure,
                           std::vector<std::optional<std::uint64_t>>&& measure_sigs) {
  retained.spare_structure = std::move(retained.structure);
  retained.structure = std::move(structure);
  retained.spare_measure_sigs = std::move(retained.measure_sigs);
  retained.measure_sigs = std::move(measure_sigs);
}

RetainedMount mount_incremental_reciclando(quorbel_layout::LayoutTree& tree, ViewNode&& view,
                                           std::optional<RetainedLayout> last,
                                           std::optional<Mounted> last_mounted) {
  std::vector<std::uint32_t> structure = last ? std::move(last->spare_structure) : std::vector<std::uint32_t>{};
  structure.clear();
  view_child_counts(view, structure);
  return mount_incremental_reciclando(tree, std::move(view), std::move(structure), std::move(last),
                                      std::move(last_mounted));
}

RetainedMount mount_incremental_reciclando(quorbel_layout::LayoutTree& tree, ViewNode&& view,
                                           std::vector<std::uint32_t>&& structure,
                                           std::optional<RetainedLayout> last,
                                           std::optional<Mounted> last_mounted) {
  const bool had_last = last.has_value();
  RetainedLayout retained = last ? std::move(*last) : RetainedLayout{};
  const bool same_shape = had_last && retained.structure == structure;

  // Last frame's nodes are overwritten in place; while the shape holds, so are its
  // layout ids, and its measurement entries are kept and brought up to date below.
  Mounted mounted;
  if (last_mounted) mounted = std::move(*last_mounted);
  // Storage lent by a mount into another tree (the runtime's hit cache between two
  // frames) holds entries under that tree's ids: each entry is made again here.
  const std::uint64_t this_tree = tree.engine().id();
  const bool measures_here = mounted.measures_tree == this_tree;
  // Listed for last frame's nodes; the frame takes its own after the splice.
  mounted.marked.reset();
  mounted.intrinsic_sizes.clear();
  if (!same_shape || !measures_here) mounted.text_measures.clear();
  mounted.measures_tree = this_tree;
  std::vector<std::optional<std::uint64_t>> sigs = std::move(retained.spare_measure_sigs);
  sigs.clear();
  // While the shape holds, the styles list is last frame's, overwritten in place.
  if (!same_shape) retained.styles.clear();
  montaje::MountInto into{mounted.nodes, mounted.text_measures, mounted.intrinsic_sizes, 0, same_shape,
                          &sigs,         &retained.styles};
  std::vector<layout::NodeId>& scratch = retained.scratch;
  scratch.clear();

  if (same_shape) {
    mounted.root = montaje::mount_recursive(tree, std::move(view), into,
                                            std::span<const layout::NodeId>(retained.layout_ids), scratch);
    for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
      const std::optional<std::uint64_t>& s = sigs[i];
      const bool comparable = i < retained.measure_sigs.size() && s && retained.measure_sigs[i];
      // An equal signature means a text measured as before: its entry stands (a changed
      // underline or strikethrough alone changes no size, as the signature has it).
      if (!comparable || *retained.measure_sigs[i] != *s) {
        tree.engine().mark_dirty(mounted.nodes[i].layout_id);
        montaje::refresh_measure(mounted.text_measures, mounted.nodes[i]);
      } else if (!measures_here) {
        // Measured as before by this tree's engine: only the entry is missing.
        montaje::refresh_measure(mounted.text_measures, mounted.nodes[i]);
      }
    }
  } else {
    tree.clear();
    mounted.root = montaje::mount_recursive(tree, std::move(view), into, std::nullopt, scratch);
    retained.layout_ids.clear();
    for (const MountedNode& n : mounted.nodes) retained.layout_ids.push_back(n.layout_id);
  }
  intercambiar_retenido(retained, std::move(structure), std::move(sigs));
  retained.root = mounted.root;
  mounted.generation.advance();
  return {std::move(mounted), std::move(retained), same_shape};
}

}  // namespace quorbel_compositor::render::retenido
