// Sections: chunk scanning · nodes and balance · split and join · edits ·
// queries · iteration · self-check.
//
// The tree is an AVL tree whose leaves hold the chunks. Edits replace a run of
// whole leaves: the affected leaves' text is rebuilt, widened by a neighbour
// when it would be too small or when a CR would end up before an LF in the
// next leaf, cut into chunks again and joined back between the untouched
// parts. Every seam therefore lies between characters and outside CR LF, so
// the break counts of the chunks simply add up.

#include "rope/rope.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "scan.hpp"
#include "unicode/unicode.hpp"

namespace rope {
namespace {

constexpr std::size_t MAX_CHUNK = 1024;
constexpr std::size_t MIN_CHUNK = 256;

[[noreturn]] void out_of_range(const char* what, std::size_t index, std::size_t limit) {
  std::fprintf(stderr, "rope: %s %zu out of range (limit %zu)\n", what, index, limit);
  std::abort();
}

using scan::Counts;
using scan::is_continuation;

// A cut point at or after `at` that falls between characters and outside CR LF.
std::size_t seam_at(std::string_view s, std::size_t at) {
  while (at < s.size() && is_continuation(s[at])) ++at;
  if (at > 0 && at < s.size() && s[at - 1] == '\r' && s[at] == '\n') ++at;
  return at;
}

// Cuts valid UTF-8 into chunks of about equal size, none above MAX_CHUNK
// (but for a CR LF pair or a character straddling the cut).
std::vector<std::string> cut_chunks(std::string_view s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  const std::size_t k = (s.size() + MAX_CHUNK - 1) / MAX_CHUNK;
  out.reserve(k);
  std::size_t pos = 0;
  for (std::size_t i = 1; i < k; ++i) {
    const std::size_t target = s.size() / k * i + s.size() % k * i / k;
    const std::size_t cut = seam_at(s, std::max(target, pos + 1));
    if (cut >= s.size()) break;
    out.emplace_back(s.substr(pos, cut - pos));
    pos = cut;
  }
  out.emplace_back(s.substr(pos));
  return out;
}

}  // namespace

// ---- nodes and balance -----------------------------------------------------

struct Rope::Node {
  std::size_t bytes = 0, chars = 0, breaks = 0;
  int height = 0;  // 0 for a leaf
  std::unique_ptr<Node> left, right;
  std::string text;  // leaves only

  bool leaf() const { return height == 0; }
};

namespace {

using Node = Rope::Node;
using Ptr = std::unique_ptr<Node>;

// Byte offset of a char inside a leaf; all-ASCII leaves need no scan.
std::size_t leaf_byte(const Node& leaf, std::size_t chars) {
  return leaf.bytes == leaf.chars ? chars : scan::char_to_byte(leaf.text, chars);
}

Ptr make_leaf(std::string text) {
  auto n = std::make_unique<Node>();
  const Counts c = scan::count(text);
  n->bytes = c.bytes;
  n->chars = c.chars;
  n->breaks = c.breaks;
  n->text = std::move(text);
  return n;
}

void refresh(Node& n) {
  n.bytes = n.left->bytes + n.right->bytes;
  n.chars = n.left->chars + n.right->chars;
  n.breaks = n.left->breaks + n.right->breaks;
  n.height = 1 + std::max(n.left->height, n.right->height);
}

Ptr make_internal(Ptr l, Ptr r) {
  auto n = std::make_unique<Node>();
  n->left = std::move(l);
  n->right = std::move(r);
  refresh(*n);
  return n;
}

Ptr rotate_right(Ptr n) {
  Ptr l = std::move(n->left);
  n->left = std::move(l->right);
  refresh(*n);
  l->right = std::move(n);
  refresh(*l);
  return l;
}

Ptr rotate_left(Ptr n) {
  Ptr r = std::move(n->right);
  n->right = std::move(r->left);
  refresh(*n);
  r->left = std::move(n);
  refresh(*r);
  return r;
}

// Restores the AVL balance at n when its children differ in height by two.
Ptr rebalance(Ptr n) {
  const int hl = n->left->height, hr = n->right->height;
  if (hl > hr + 1) {
    if (n->left->left->height < n->left->right->height) n->left = rotate_left(std::move(n->left));
    return rotate_right(std::move(n));
  }
  if (hr > hl + 1) {
    if (n->right->right->height < n->right->left->height) n->right = rotate_right(std::move(n->right));
    return rotate_left(std::move(n));
  }
  return n;
}

Ptr build(std::vector<std::string>& chunks, std::size_t lo, std::size_t hi) {
  if (hi - lo == 1) return make_leaf(std::move(chunks[lo]));
  const std::size_t mid = lo + (hi - lo) / 2;
  Ptr l = build(chunks, lo, mid);
  Ptr r = build(chunks, mid, hi);
  return make_internal(std::move(l), std::move(r));
}

Ptr build(std::string_view valid_utf8) {
  auto chunks = cut_chunks(valid_utf8);
  if (chunks.empty()) return nullptr;
  return build(chunks, 0, chunks.size());
}

Ptr clone(const Node* n) {
  if (n == nullptr) return nullptr;
  auto c = std::make_unique<Node>();
  c->bytes = n->bytes;
  c->chars = n->chars;
  c->breaks = n->breaks;
  c->height = n->height;
  c->text = n->text;
  c->left = clone(n->left.get());
  c->right = clone(n->right.get());
  return c;
}

// ---- split and join --------------------------------------------------------

// Concatenates two balanced trees, in O(height difference).
Ptr join(Ptr l, Ptr r) {
  if (!l) return r;
  if (!r) return l;
  if (l->height > r->height + 1) {
    l->right = join(std::move(l->right), std::move(r));
    refresh(*l);
    return rebalance(std::move(l));
  }
  if (r->height > l->height + 1) {
    r->left = join(std::move(l), std::move(r->left));
    refresh(*r);
    return rebalance(std::move(r));
  }
  return make_internal(std::move(l), std::move(r));
}

// Splits into the first `chars` characters and the rest, in O(log n).
std::pair<Ptr, Ptr> split(Ptr n, std::size_t chars) {
  if (!n) return {nullptr, nullptr};
  if (chars == 0) return {nullptr, std::move(n)};
  if (chars >= n->chars) return {std::move(n), nullptr};
  if (n->leaf()) {
    const std::size_t b = leaf_byte(*n, chars);
    return {make_leaf(n->text.substr(0, b)), make_leaf(n->text.substr(b))};
  }
  const std::size_t lc = n->left->chars;
  if (chars <= lc) {
    auto [a, b] = split(std::move(n->left), chars);
    return {std::move(a), join(std::move(b), std::move(n->right))};
  }
  auto [a, b] = split(std::move(n->right), chars - lc);
  return {join(std::move(n->left), std::move(a)), std::move(b)};
}

// Where a descent by chars or by bytes lands: the leaf, the offset left inside
// it, and the counts of everything before that leaf.
template <class N>
struct Descent {
  N* leaf;
  std::size_t inside;
  Counts before;
};

// Descends to the leaf holding unit `at` of `key` (the last leaf when `at`
// is the total), in O(log n).
template <class N>
Descent<N> descend(N* n, std::size_t at, std::size_t Node::*key) {
  Descent<N> d{n, at, {}};
  while (!d.leaf->leaf()) {
    const Node& left = *d.leaf->left;
    if (d.inside < left.*key) {
      d.leaf = d.leaf->left.get();
    } else {
      d.inside -= left.*key;
      d.before.bytes += left.bytes;
      d.before.chars += left.chars;
      d.before.breaks += left.breaks;
      d.leaf = d.leaf->right.get();
    }
  }
  return d;
}

// The leaf holding char `c` (c < n->chars), with the char offset of its start.
std::pair<Node*, std::size_t> leaf_at(Node* n, std::size_t c) {
  const auto d = descend(n, c, &Node::chars);
  return {d.leaf, d.before.chars};
}

}  // namespace

// ---- edits -----------------------------------------------------------------

Rope::Rope() = default;
Rope::Rope(std::string_view utf8) : root_(build(unicode::to_valid_utf8(utf8))) {}
Rope::Rope(const Rope& other) : root_(clone(other.root_.get())) {}
Rope& Rope::operator=(const Rope& other) {
  if (this != &other) root_ = clone(other.root_.get());
  return *this;
}
Rope::Rope(Rope&& other) noexcept = default;
Rope& Rope::operator=(Rope&& other) noexcept = default;
Rope::~Rope() = default;

void Rope::insert(std::size_t char_idx, std::string_view utf8) {
  if (char_idx > len_chars()) out_of_range("insert at char", char_idx, len_chars());
  if (utf8.empty()) return;
  replace(char_idx, char_idx, unicode::to_valid_utf8(utf8));
}

void Rope::remove(std::size_t start, std::size_t end) {
  if (end > len_chars()) out_of_range("remove up to char", end, len_chars());
  if (start > end) out_of_range("remove from char", start, end);
  if (start == end) return;
  replace(start, end, {});
}

void Rope::replace(std::size_t start, std::size_t end, std::string_view valid_utf8) {
  if (!root_) {
    root_ = build(valid_utf8);
    return;
  }
  const std::size_t total = root_->chars;

  // The leaves that hold the edited range (an insertion at the very end goes
  // into the last leaf).
  auto [first, rs] = leaf_at(root_.get(), std::min(start, total - 1));
  auto [last, last_start] = end > start ? leaf_at(root_.get(), end - 1) : std::pair{first, rs};
  std::size_t re = last_start + last->chars;
  const std::size_t p = leaf_byte(*first, start - rs);
  const std::size_t q = leaf_byte(*last, end - last_start);

  if (first == last && edit_in_place(*first, rs, re, p, q, valid_utf8, start)) return;

  std::string text = first->text.substr(0, p);
  text.append(valid_utf8);
  text.append(std::string_view(last->text).substr(q));

  // Widen the region by neighbouring leaves while it is too small, or while a
  // CR LF pair would straddle one of its ends.
  for (bool widened = true; widened;) {
    widened = false;
    if (rs > 0 && (text.size() < MIN_CHUNK || text.front() == '\n')) {
      auto [prev, prev_start] = leaf_at(root_.get(), rs - 1);
      if (text.size() < MIN_CHUNK || prev->text.back() == '\r') {
        text.insert(0, prev->text);
        rs = prev_start;
        widened = true;
      }
    }
    if (re < total && (text.size() < MIN_CHUNK || text.back() == '\r')) {
      auto [next, next_start] = leaf_at(root_.get(), re);
      if (text.size() < MIN_CHUNK || next->text.front() == '\n') {
        text.append(next->text);
        re = next_start + next->chars;
        widened = true;
      }
    }
  }

  auto [head, rest] = split(std::move(root_), rs);
  auto [dropped, tail] = split(std::move(rest), re - rs);
  dropped.reset();
  root_ = join(join(std::move(head), build(text)), std::move(tail));
}

// Replaces the bytes [p, q) of `leaf` (the chars [rs, re) of the text) when
// the leaf keeps a fitting size and no CR LF pair forms with a neighbour; the
// counts along the path change by the difference of the edited stretch.
bool Rope::edit_in_place(Node& leaf, std::size_t rs, std::size_t re, std::size_t p, std::size_t q,
                         std::string_view utf8, std::size_t start) {
  std::string& s = leaf.text;
  const std::size_t size = s.size() - (q - p) + utf8.size();
  if (size > MAX_CHUNK || size == 0 || (size < MIN_CHUNK && !root_->leaf())) return false;
  const char front = p > 0 ? s.front() : !utf8.empty() ? utf8.front() : s[q];
  const char back = q < s.size() ? s.back() : !utf8.empty() ? utf8.back() : s[p - 1];
  if ((rs > 0 && front == '\n') || (re < root_->chars && back == '\r')) return false;

  // A CR just before the edit may gain or lose the LF after it.
  const std::size_t from = p > 0 && s[p - 1] == '\r' ? p - 1 : p;
  const Counts before = scan::count_range(s, from, q);
  s.replace(p, q - p, utf8);
  const Counts after = scan::count_range(s, from, p + utf8.size());

  std::size_t c = std::min(start, root_->chars - 1);  // the descent of leaf_at
  for (Node* n = root_.get();;) {
    n->bytes = n->bytes - before.bytes + after.bytes;
    n->chars = n->chars - before.chars + after.chars;
    n->breaks = n->breaks - before.breaks + after.breaks;
    if (n->leaf()) return true;
    if (c < n->left->chars) {
      n = n->left.get();
    } else {
      c -= n->left->chars;
      n = n->right.get();
    }
  }
}

// ---- queries ---------------------------------------------------------------

std::size_t Rope::len_chars() const { return root_ ? root_->chars : 0; }
std::size_t Rope::len_bytes() const { return root_ ? root_->bytes : 0; }
std::size_t Rope::len_breaks() const { return root_ ? root_->breaks : 0; }

std::size_t Rope::char_to_byte(std::size_t char_idx) const {
  if (char_idx > len_chars()) out_of_range("char", char_idx, len_chars());
  if (!root_) return 0;
  const auto d = descend(root_.get(), char_idx, &Node::chars);
  return d.before.bytes + leaf_byte(*d.leaf, d.inside);
}

std::size_t Rope::byte_to_char(std::size_t byte_idx) const {
  if (byte_idx > len_bytes()) out_of_range("byte", byte_idx, len_bytes());
  if (!root_) return 0;
  const auto d = descend(root_.get(), byte_idx, &Node::bytes);
  const Node& leaf = *d.leaf;
  return d.before.chars + (leaf.bytes == leaf.chars ? d.inside : scan::byte_to_char(leaf.text, d.inside));
}

std::size_t Rope::char_to_line(std::size_t char_idx) const {
  if (char_idx > len_chars()) out_of_range("char", char_idx, len_chars());
  if (!root_) return 0;
  const auto d = descend(root_.get(), char_idx, &Node::chars);
  return d.before.breaks + scan::count_range(d.leaf->text, 0, leaf_byte(*d.leaf, d.inside)).breaks;
}

namespace {

// (chars, bytes) of the start of line `line`, 1 <= line <= breaks.
std::pair<std::size_t, std::size_t> line_start(const Node* n, std::size_t line) {
  std::size_t chars = 0, bytes = 0;
  while (!n->leaf()) {
    if (line <= n->left->breaks) {
      n = n->left.get();
    } else {
      line -= n->left->breaks;
      chars += n->left->chars;
      bytes += n->left->bytes;
      n = n->right.get();
    }
  }
  auto [c, b] = scan::after_break(n->text, line);
  return {chars + c, bytes + b};
}

}  // namespace

std::size_t Rope::line_to_char(std::size_t line) const {
  if (line > len_lines()) out_of_range("line", line, len_lines());
  if (line == 0) return 0;
  if (line == len_lines()) return len_chars();
  return line_start(root_.get(), line).first;
}

std::size_t Rope::line_to_byte(std::size_t line) const {
  if (line > len_lines()) out_of_range("line", line, len_lines());
  if (line == 0) return 0;
  if (line == len_lines()) return len_bytes();
  return line_start(root_.get(), line).second;
}

char32_t Rope::char_at(std::size_t char_idx) const {
  if (char_idx >= len_chars()) out_of_range("char", char_idx, len_chars());
  auto [leaf, start] = leaf_at(root_.get(), char_idx);
  std::size_t pos = leaf_byte(*leaf, char_idx - start);
  return unicode::decode_next(leaf->text, pos);
}

namespace {

void append_bytes(const Node* n, std::size_t from, std::size_t to, std::string& out) {
  if (from >= to) return;
  if (n->leaf()) {
    out.append(n->text, from, to - from);
    return;
  }
  const std::size_t lb = n->left->bytes;
  if (from < lb) append_bytes(n->left.get(), from, std::min(to, lb), out);
  if (to > lb) append_bytes(n->right.get(), from > lb ? from - lb : 0, to - lb, out);
}

}  // namespace

std::string Rope::slice(std::size_t start, std::size_t end) const {
  if (end > len_chars()) out_of_range("slice end", end, len_chars());
  if (start > end) out_of_range("slice start", start, end);
  std::string out;
  if (start == end) return out;
  const std::size_t from = char_to_byte(start), to = char_to_byte(end);
  out.reserve(to - from);
  append_bytes(root_.get(), from, to, out);
  return out;
}

std::string Rope::line(std::size_t line) const {
  if (line >= len_lines()) out_of_range("line", line, len_lines() - 1);
  std::string out;
  if (!root_) return out;
  const std::size_t from = line_to_byte(line), to = line_to_byte(line + 1);
  out.reserve(to - from);
  append_bytes(root_.get(), from, to, out);
  return out;
}

std::string Rope::to_string() const {
  std::string out;
  out.reserve(len_bytes());
  for_each_chunk([&](std::string_view chunk) { out.append(chunk); });
  return out;
}

// ---- iteration -------------------------------------------------------------

namespace {

void visit(const Node* n, void (*fn)(void*, std::string_view), void* ctx) {
  if (n->leaf()) {
    fn(ctx, n->text);
    return;
  }
  visit(n->left.get(), fn, ctx);
  visit(n->right.get(), fn, ctx);
}

}  // namespace

void Rope::visit_chunks(void (*fn)(void*, std::string_view), void* ctx) const {
  if (root_) visit(root_.get(), fn, ctx);
}

Chars Rope::chars_at(std::size_t char_idx) const {
  if (char_idx > len_chars()) out_of_range("char", char_idx, len_chars());
  Chars it;
  it.pos_ = char_idx;
  if (!root_) return it;
  const Node* n = root_.get();
  std::size_t c = char_idx;
  it.path_.push_back(n);
  while (!n->leaf()) {
    // The end of the text stands at the end of the last leaf.
    if (c < n->left->chars) {
      n = n->left.get();
    } else {
      c -= n->left->chars;
      n = n->right.get();
    }
    it.path_.push_back(n);
  }
  it.offset_ = leaf_byte(*n, c);
  return it;
}

bool Chars::next_leaf() {
  // Climb to the first ancestor entered from its left child, then take the
  // leftmost leaf of its right subtree.
  for (std::size_t i = path_.size(); i-- > 1;) {
    const Rope::Node* parent = path_[i - 1];
    if (parent->left.get() == path_[i]) {
      path_.resize(i);
      const Rope::Node* n = parent->right.get();
      path_.push_back(n);
      while (!n->leaf()) {
        n = n->left.get();
        path_.push_back(n);
      }
      offset_ = 0;
      return true;
    }
  }
  return false;
}

bool Chars::prev_leaf() {
  for (std::size_t i = path_.size(); i-- > 1;) {
    const Rope::Node* parent = path_[i - 1];
    if (parent->right.get() == path_[i]) {
      path_.resize(i);
      const Rope::Node* n = parent->left.get();
      path_.push_back(n);
      while (!n->leaf()) {
        n = n->right.get();
        path_.push_back(n);
      }
      offset_ = n->text.size();
      return true;
    }
  }
  return false;
}

std::optional<char32_t> Chars::next() {
  if (path_.empty()) return std::nullopt;
  if (offset_ >= path_.back()->text.size() && !next_leaf()) return std::nullopt;
  const char32_t c = unicode::decode_next(path_.back()->text, offset_);
  ++pos_;
  return c;
}

std::optional<char32_t> Chars::prev() {
  if (path_.empty()) return std::nullopt;
  if (offset_ == 0 && !prev_leaf()) return std::nullopt;
  const std::string& text = path_.back()->text;
  std::size_t start = offset_ - 1;
  while (start > 0 && is_continuation(text[start])) --start;
  std::size_t pos = start;
  const char32_t c = unicode::decode_next(text, pos);
  offset_ = start;
  --pos_;
  return c;
}

// ---- self-check ------------------------------------------------------------

namespace {

struct CheckState {
  std::string problem;
  const Node* previous_leaf = nullptr;
  std::size_t leaves = 0;
};

void check_node(const Node* n, CheckState& st) {
  if (!st.problem.empty()) return;
  if (n->leaf()) {
    ++st.leaves;
    if (n->text.empty()) st.problem = "empty leaf";
    if (!n->left && !n->right) {
      const Counts c = scan::count(n->text);
      if (c.bytes != n->bytes || c.chars != n->chars || c.breaks != n->breaks) st.problem = "leaf counts";
    } else {
      st.problem = "leaf with children";
    }
    if (unicode::to_valid_utf8(n->text) != n->text) st.problem = "leaf cuts a character";
    if (st.previous_leaf != nullptr && st.previous_leaf->text.back() == '\r' && n->text.front() == '\n') {
      st.problem = "CR LF split between leaves";
    }
    st.previous_leaf = n;
    return;
  }
  if (!n->left || !n->right) {
    st.problem = "internal node missing a child";
    return;
  }
  check_node(n->left.get(), st);
  check_node(n->right.get(), st);
  if (!st.problem.empty()) return;
  if (std::abs(n->left->height - n->right->height) > 1) st.problem = "unbalanced";
  if (n->height != 1 + std::max(n->left->height, n->right->height)) st.problem = "height";
  if (n->bytes != n->left->bytes + n->right->bytes || n->chars != n->left->chars + n->right->chars ||
      n->breaks != n->left->breaks + n->right->breaks) {
    st.problem = "internal counts";
  }
}

}  // namespace

std::string Rope::check() const {
  if (!root_) return {};
  CheckState st;
  check_node(root_.get(), st);
  return st.problem;
}

std::size_t Rope::height() const { return root_ ? static_cast<std::size_t>(root_->height) : 0; }

std::size_t Rope::chunk_count() const {
  std::size_t n = 0;
  for_each_chunk([&](std::string_view) { ++n; });
  return n;
}

}  // namespace rope
