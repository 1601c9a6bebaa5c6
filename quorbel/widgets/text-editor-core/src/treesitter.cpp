// Highlighting from tree-sitter parses.
//
//   parsers      one per grammar and thread, made on first use
//   trees        the editor's tree of each language, with the text it was
//                parsed from and the edits handed over since
//   catching up  applying those edits, with points counted as tree-sitter
//                counts them, before the next incremental parse
//   walk         every node in document order, with an explicit stack
//   placing      byte ranges turned into (line, column) spans

#include "treesitter.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "line_scan.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace quorbel_widget_text_editor_core::highlight {
namespace {

// ---- parsers ---------------------------------------------------------------------

constexpr std::size_t GRAMMARS = 2;

std::optional<std::size_t> slot_of(Language language) {
  switch (language) {
    case Language::Rust:
      return 0;
    case Language::Python:
      return 1;
    default:
      return std::nullopt;
  }
}

// This thread's parser of a grammar; one without a language stands for a
// grammar the runtime refused, so that it is asked only once.
TSParser& thread_parser(std::size_t slot, Language language) {
  thread_local std::array<ParserPtr, GRAMMARS> parsers;
  ParserPtr& parser = parsers[slot];
  if (!parser) parser = make_ts_parser(language);
  if (!parser) parser.reset(ts_parser_new());
  return *parser;
}

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// Offsets are 32-bit in tree-sitter.
constexpr std::size_t MAX_TEXT = std::numeric_limits<std::uint32_t>::max();
// Edits kept for one tree between two highlights; past that the tree catches
// up by comparing texts instead.
constexpr std::size_t MAX_QUEUED_EDITS = 4096;

}  // namespace

// ---- trees ----------------------------------------------------------------------

struct SyntaxTrees::Trees {
  struct Entry {
    TreePtr tree;
    std::string text;              // what the tree was parsed from
    std::vector<InputEdit> edits;  // handed over since, not yet applied
    bool edits_lost = false;       // more were handed over than are kept
  };
  std::array<Entry, GRAMMARS> entries;
};

SyntaxTrees::SyntaxTrees() = default;
SyntaxTrees::~SyntaxTrees() = default;
SyntaxTrees::SyntaxTrees(const SyntaxTrees&) {}
SyntaxTrees& SyntaxTrees::operator=(const SyntaxTrees& other) {
  if (this != &other) trees_.reset();
  return *this;
}
SyntaxTrees::SyntaxTrees(SyntaxTrees&&) noexcept = default;
SyntaxTrees& SyntaxTrees::operator=(SyntaxTrees&&) noexcept = default;

SyntaxTrees::Trees& SyntaxTrees::trees() {
  if (!trees_) trees_ = std::make_unique<Trees>();
  return *trees_;
}

void ParserDeleter::operator()(TSParser* parser) const {
  ts_parser_delete(parser);
}

ParserPtr make_ts_parser(Language language) {
  const TSLanguage* grammar = nullptr;
  if (language == Language::Rust) grammar = tree_sitter_rust();
  if (language == Language::Python) grammar = tree_sitter_python();
  if (grammar == nullptr) return nullptr;
  ParserPtr parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), grammar)) return nullptr;
  return parser;
}

void apply_pending_edits(SyntaxTrees& trees, Language language, std::span<const InputEdit> edits) {
  if (edits.empty()) return;
  const std::optional<std::size_t> slot = slot_of(language);
  auto& entries = trees.trees().entries;
  // The editor hands its edits over once: a tree of another language would
  // never learn of them.
  for (std::size_t i = 0; i < GRAMMARS; ++i) {
    if (i != slot) entries[i] = {};
  }
  if (!slot) return;
  SyntaxTrees::Trees::Entry& entry = entries[*slot];
  if (!entry.tree || entry.edits_lost) return;
  if (entry.edits.size() + edits.size() > MAX_QUEUED_EDITS) {
    entry.edits.clear();
    entry.edits_lost = true;
    return;
  }
  entry.edits.insert(entry.edits.end(), edits.begin(), edits.end());
}

void invalidate_tree_cache(SyntaxTrees& trees, Language language) {
  if (const std::optional<std::size_t> slot = slot_of(language)) trees.trees().entries[*slot] = {};
}

// ---- catching up ------------------------------------------------------------------
//
// Tree-sitter counts rows by LF alone, while the editor's rows are its buffer's
// lines, which every break kind ends. Points that disagree with the tree's own
// would leave wrong positions in it, so only the edits' byte offsets and the
// extents of their removed and inserted texts (LF-counted by the editor) are
// taken; each start point is counted again in a text known to hold the same
// bytes before it.

namespace {

using Entry = SyntaxTrees::Trees::Entry;

// Where the LFs of a text are.
class FeedIndex {
 public:
  explicit FeedIndex(std::string_view text) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
      feeds_.push_back(at);
    }
  }

  TSPoint point(std::size_t byte) const {
    const auto row =
        static_cast<std::size_t>(std::lower_bound(feeds_.begin(), feeds_.end(), byte) - feeds_.begin());
    const std::size_t row_start = row == 0 ? 0 : feeds_[row - 1] + 1;
    return {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(byte - row_start)};
  }

 private:
  std::vector<std::size_t> feeds_;
};

// Builds the index on first use.
class LazyFeeds {
 public:
  explicit LazyFeeds(std::string_view text) : text_(text) {}
  TSPoint point(std::size_t byte) {
    if (!index_) index_.emplace(text_);
    return index_->point(byte);
  }

 private:
  std::string_view text_;
  std::optional<FeedIndex> index_;
};

TSPoint advanced(TSPoint from, TSPoint extent) {
  if (extent.row == 0) return {from.row, from.column + extent.column};
  return {from.row + extent.row, extent.column};
}

// The LF-counted extent of an edit's removed or inserted text from the
// editor's points, when they agree with its length in bytes.
std::optional<TSPoint> extent_of(const Point& start, const Point& end, std::size_t bytes) {
  if (end.row < start.row) return std::nullopt;
  if (end.row == start.row) {
    if (end.column < start.column || end.column - start.column != bytes) return std::nullopt;
    return TSPoint{0, static_cast<std::uint32_t>(bytes)};
  }
  const std::size_t rows = end.row - start.row;
  if (rows > bytes || end.column > bytes - rows) return std::nullopt;
  return TSPoint{static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(end.column)};
}

// The handed-over edits as tree-sitter edits, or none when they cannot have
// turned `before` into `after` or a start point cannot be counted exactly.
std::optional<std::vector<TSInputEdit>> replayed(std::string_view before, std::span<const InputEdit> edits,
                                                 std::string_view after) {
  // Lengths, bounds, and the stretches at both ends that no edit touched.
  std::size_t length = before.size();
  std::size_t untouched_head = length;
  std::size_t untouched_tail = length;
  for (const InputEdit& e : edits) {
    if (e.start_byte > e.old_end_byte || e.start_byte > e.new_end_byte || e.old_end_byte > length) {
      return std::nullopt;
    }
    untouched_head = std::min(untouched_head, e.start_byte);
    untouched_tail = std::min(untouched_tail, length - e.old_end_byte);
    length = length - (e.old_end_byte - e.start_byte) + (e.new_end_byte - e.start_byte);
  }
  if (length != after.size() || untouched_head > after.size() || untouched_tail > after.size() ||
      before.substr(0, untouched_head) != after.substr(0, untouched_head) ||
      before.substr(before.size() - untouched_tail) != after.substr(after.size() - untouched_tail)) {
    return std::nullopt;
  }
  // An edit's start holds the same bytes before it as `before` when no earlier
  // edit started lower, and as `after` when no later one does.
  std::vector<std::size_t> lowest_later(edits.size() + 1, std::numeric_limits<std::size_t>::max());
  for (std::size_t k = edits.size(); k-- > 0;) {
    lowest_later[k] = std::min(lowest_later[k + 1], edits[k].start_byte);
  }
  LazyFeeds before_feeds(before);
  LazyFeeds after_feeds(after);
  std::size_t lowest_earlier = std::numeric_limits<std::size_t>::max();
  std::vector<TSInputEdit> out;
  out.reserve(edits.size());
  for (std::size_t k = 0; k < edits.size(); ++k) {
    const InputEdit& e = edits[k];
    TSPoint start;
    if (lowest_earlier >= e.start_byte) {
      start = before_feeds.point(e.start_byte);
    } else if (lowest_later[k + 1] >= e.start_byte) {
      start = after_feeds.point(e.start_byte);
    } else {
      return std::nullopt;
    }
    const auto removed = extent_of(e.start_point, e.old_end_point, e.old_end_byte - e.start_byte);
    const auto inserted = extent_of(e.start_point, e.new_end_point, e.new_end_byte - e.start_byte);
    if (!removed || !inserted) return std::nullopt;
    out.push_back({static_cast<std::uint32_t>(e.start_byte), static_cast<std::uint32_t>(e.old_end_byte),
                   static_cast<std::uint32_t>(e.new_end_byte), start, advanced(start, *removed),
                   advanced(start, *inserted)});
    lowest_earlier = std::min(lowest_earlier, e.start_byte);
  }
  return out;
}

// Bytes at the start of both texts that are equal.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  constexpr std::size_t BLOCK = 4096;
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + BLOCK <= limit && std::memcmp(a.data() + at, b.data() + at, BLOCK) == 0) at += BLOCK;
  while (at < limit && a[at] == b[at]) ++at;
  return at;
}

// Bytes at the end of both texts that are equal, at most `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t BLOCK = 4096;
  std::size_t n = 0;
  while (n + BLOCK <= limit &&
         std::memcmp(a.data() + a.size() - n - BLOCK, b.data() + b.size() - n - BLOCK, BLOCK) == 0) {
    n += BLOCK;
  }
  while (n < limit && a[a.size() - n - 1] == b[b.size() - n - 1]) ++n;
  return n;
}

// The one edit that turns `before` into `after`: what lies between their
// common start and their common end.
TSInputEdit difference(std::string_view before, std::string_view after) {
  const std::size_t head = common_prefix(before, after);
  const std::size_t tail = common_suffix(before, after, std::min(before.size(), after.size()) - head);
  const FeedIndex before_feeds(before);
  const TSPoint start = before_feeds.point(head);
  const TSPoint old_end = before_feeds.point(before.size() - tail);
  const TSPoint new_end = FeedIndex(after).point(after.size() - tail);
  return {static_cast<std::uint32_t>(head),
          static_cast<std::uint32_t>(before.size() - tail),
          static_cast<std::uint32_t>(after.size() - tail),
          start,
          old_end,
          new_end};
}

// Brings the entry's tree from its text to `text`: by the edits handed over
// when they account for the change, else by the texts' difference (edits
// lost, or a change nobody recorded).
void catch_up(Entry& entry, std::string_view text) {
  if (!entry.edits_lost && entry.edits.empty() && entry.text == text) return;
  std::optional<std::vector<TSInputEdit>> steps;
  if (!entry.edits_lost) steps = replayed(entry.text, entry.edits, text);
  if (!steps) steps = std::vector<TSInputEdit>{difference(entry.text, text)};
  for (const TSInputEdit& step : *steps) ts_tree_edit(entry.tree.get(), &step);
  entry.edits.clear();
  entry.edits_lost = false;
}

// The text from the asked offset to its end; nothing past the end.
const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
  const auto* text = static_cast<const std::string_view*>(payload);
  if (byte >= text->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(text->size() - byte);
  return text->data() + byte;
}

TreePtr parse(TSParser& parser, const TSTree* old_tree, std::string_view text) {
  TSInput input{&text, read_text, TSInputEncodingUTF8};
  return TreePtr(ts_parser_parse(&parser, old_tree, input));
}

// ---- placing -------------------------------------------------------------------

// Turns byte offsets of the text into (line, column) in the lines of
// `iterate_lines`, columns in characters. Offsets asked in increasing order
// cost their distance; a lower one counts its line again.
class LinePlacer {
 public:
  struct Place {
    std::size_t line = 0;
    std::size_t column = 0;
  };

  LinePlacer(std::string_view text, std::span<const std::string_view> lines) : lines_(lines) {
    starts_.reserve(lines.size());
    lengths_.reserve(lines.size());
    for (std::string_view line : lines) {
      // The empty line after a final break views no byte of the text.
      starts_.push_back(line.data() == nullptr ? text.size()
                                               : static_cast<std::size_t>(line.data() - text.data()));
      lengths_.push_back(unicode::count_chars(line));
    }
  }

  std::size_t length(std::size_t line) const { return lengths_[line]; }

  Place at(std::size_t byte) {
    const bool past_line = line_ + 1 < starts_.size() && byte >= starts_[line_ + 1];
    if (past_line || byte < starts_[line_]) {
      line_ =
          static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), byte) - starts_.begin());
      line_ = line_ == 0 ? 0 : line_ - 1;
      seen_ = column_ = 0;
    }
    const std::size_t offset = byte - starts_[line_];
    const std::string_view line = lines_[line_];
    // In the break after the line, as after a CR that the line leaves out.
    if (offset >= line.size()) return {line_, lengths_[line_]};
    if (offset < seen_) seen_ = column_ = 0;
    while (seen_ < offset) {
      std::size_t next = seen_;
      if (static_cast<unsigned char>(line[next]) < 0x80) {
        ++next;
      } else {
        unicode::decode_next(line, next);
      }
      // An offset inside a character counts that character.
      if (next > offset) return {line_, column_ + 1};
      seen_ = next;
      ++column_;
    }
    return {line_, column_};
  }

 private:
  std::span<const std::string_view> lines_;
  std::vector<std::size_t> starts_;   // byte offset of each line in the text
  std::vector<std::size_t> lengths_;  // characters of each line
  std::size_t line_ = 0;
  std::size_t seen_ = 0;  // bytes of the line counted so far, at a character's start
  std::size_t column_ = 0;
};

// Turns byte ranges into the gap-filled span lists of the lines. Ranges come
// in document order (positions in a tree only grow), so each line is finished
// as soon as a range starts past it.
class SpanSink {
 public:
  SpanSink(std::string_view text, std::span<const std::string_view> lines)
      : size_(text.size()), placer_(text, lines), out_(lines.size()) {}

  void add(std::size_t from, std::size_t to, SpanKind kind) {
    from = std::min(from, size_);
    to = std::clamp(to, from, size_);
    // A node the parser made up (a missing token) covers no text.
    if (from == to) return;
    const LinePlacer::Place start = placer_.at(from);
    const LinePlacer::Place end = placer_.at(to);
    if (start.line == end.line) {
      if (start.column < end.column) push(start.line, {start.column, end.column, kind});
      return;
    }
    push(start.line, {start.column, placer_.length(start.line), kind});
    for (std::size_t line = start.line + 1; line < end.line; ++line)
      push(line, {0, placer_.length(line), kind});
    // A range that takes in a line's break ends before the next line.
    if (end.column > 0) push(end.line, {0, end.column, kind});
  }

  // One gap-filled list per line.
  std::vector<LineSpans> finish() {
    finish_lines_before(out_.size());
    return std::move(out_);
  }

 private:
  void push(std::size_t line, Span span) {
    if (line < line_) return;  // cannot happen: see above
    finish_lines_before(line);
    spans_.push_back(span);
  }

  void finish_lines_before(std::size_t line) {
    for (; line_ < line; ++line_) {
      filled_.clear();
      detail::fill_gaps_into(spans_, placer_.length(line_), filled_);
      out_[line_].assign(filled_.begin(), filled_.end());
      spans_.clear();
    }
  }

  std::size_t size_;
  LinePlacer placer_;
  std::vector<LineSpans> out_;
  std::size_t line_ = 0;  // the first line not finished
  LineSpans spans_;       // of that line so far
  LineSpans filled_;
};

// ---- walk -------------------------------------------------------------------------

// A parent type, or none at the root.
constexpr std::uint32_t NO_PARENT = 0x10000;

// What a classifier says of one node type in one place. The classifiers read
// a node's text only through `empieza_en_mayuscula`, so two answers hold all
// it can say: for a text with a capital first and for one without.
struct Verdict {
  std::optional<SpanKind> upper;
  std::optional<SpanKind> lower;
};

// The classifier's verdicts, asked once per (type, parent type, field).
class Verdicts {
 public:
  Verdicts(const TSLanguage* grammar, Classifier classify)
      : grammar_(grammar), classify_(classify), symbols_(ts_language_symbol_count(grammar)) {}

  std::string_view name(std::uint32_t symbol) {
    if (symbol == NO_PARENT) return {};
    if (symbol < symbols_.size()) {
      if (!symbols_[symbol].known) symbols_[symbol] = {true, symbol_name(symbol)};
      return symbols_[symbol].name;
    }
    return symbol_name(symbol);
  }

  const Verdict& of(TSSymbol type, std::uint32_t parent, TSFieldId field) {
    const std::uint64_t key =
        type | (static_cast<std::uint64_t>(parent) << 16) | (static_cast<std::uint64_t>(field) << 33);
    const auto [it, added] = memo_.try_emplace(key);
    if (added) {
      const std::string_view type_name = name(type);
      const std::string_view parent_name = name(parent);
      const char* field_name = field == 0 ? nullptr : ts_language_field_name_for_id(grammar_, field);
      const std::string_view field_view = field_name == nullptr ? std::string_view() : field_name;
      it->second = {classify_(type_name, parent_name, field_view, "A"),
                    classify_(type_name, parent_name, field_view, "a")};
    }
    return it->second;
  }

 private:
  struct Symbol {
    bool known = false;
    std::string_view name;
  };

  std::string_view symbol_name(std::uint32_t symbol) const {
    const char* n = ts_language_symbol_name(grammar_, static_cast<TSSymbol>(symbol));
    return n == nullptr ? std::string_view() : n;
  }

  const TSLanguage* grammar_;
  Classifier classify_;
  std::vector<Symbol> symbols_;
  std::unordered_map<std::uint64_t, Verdict> memo_;
};

bool on_boundary(std::string_view text, std::size_t byte) {
  return byte >= text.size() || (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80;
}

// The text between two offsets; empty unless both fall between characters.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  if (!on_boundary(text, from) || !on_boundary(text, to)) return {};
  return text.substr(from, to - from);
}

std::optional<SpanKind> kind_of(const Verdict& verdict, std::string_view text) {
  if (verdict.upper == verdict.lower) return verdict.upper;
  return empieza_en_mayuscula(text) ? verdict.upper : verdict.lower;
}

// A node whose children are being visited.
struct Frame {
  TSSymbol type;
  std::size_t covered;          // end of its last child visited so far
  std::size_t end;              // its end
  std::optional<SpanKind> own;  // the kind of the text it holds outside its children
};

class TreeCursor {
 public:
  explicit TreeCursor(TSNode root) : cursor_(ts_tree_cursor_new(root)) {}
  ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
  TreeCursor(const TreeCursor&) = delete;
  TreeCursor& operator=(const TreeCursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

// Colours every leaf, and the text a node holds outside its children (the
// grammars keep a comment's body and a raw string's delimiters in no child).
// A comment is coloured whole, markers nested in it included. A tree cursor
// steps through the children, since asking a node for its child i walks i
// siblings.
std::vector<LineSpans> colour(const TSTree& tree, std::string_view text, Classifier classify) {
  const std::vector<std::string_view> lines = iterate_lines(text);
  SpanSink sink(text, lines);
  Verdicts verdicts(ts_tree_language(&tree), classify);
  const auto gap = [&](Frame& frame, std::size_t to) {
    if (frame.own && to > frame.covered) sink.add(frame.covered, to, *frame.own);
    frame.covered = std::max(frame.covered, to);
  };

  TreeCursor cursor(ts_tree_root_node(&tree));
  std::vector<Frame> frames;
  for (;;) {
    const TSNode node = ts_tree_cursor_current_node(cursor.get());
    const std::uint32_t parent = frames.empty() ? NO_PARENT : frames.back().type;
    const std::size_t start = ts_node_start_byte(node);
    const std::size_t end = std::max<std::size_t>(start, ts_node_end_byte(node));
    if (!frames.empty()) gap(frames.back(), start);
    const TSSymbol type = ts_node_symbol(node);
    const Verdict& verdict = verdicts.of(type, parent, ts_tree_cursor_current_field_id(cursor.get()));

    const std::optional<SpanKind> kind = kind_of(verdict, slice(text, start, end));
    if (kind != SpanKind::Comment && ts_tree_cursor_goto_first_child(cursor.get())) {
      frames.push_back({type, start, end, kind});
      continue;
    }
    if (kind) sink.add(start, end, *kind);
    if (!frames.empty()) frames.back().covered = std::max(frames.back().covered, end);

    while (!ts_tree_cursor_goto_next_sibling(cursor.get())) {
      if (frames.empty()) return sink.finish();
      Frame done = frames.back();
      frames.pop_back();
      gap(done, done.end);
      if (frames.empty()) return sink.finish();
      ts_tree_cursor_goto_parent(cursor.get());
      frames.back().covered = std::max(frames.back().covered, done.end);
    }
  }
}

}  // namespace

std::vector<LineSpans> highlight_treesitter(SyntaxTrees& trees, Language language, std::string_view text,
                                            Classifier classify) {
  const std::optional<std::size_t> slot = slot_of(language);
  if (!slot) return plain_lines(text);
  Entry& entry = trees.trees().entries[*slot];
  if (text.size() > MAX_TEXT) {
    entry = {};
    return plain_lines(text);
  }
  TSParser& parser = thread_parser(*slot, language);
  if (ts_parser_language(&parser) == nullptr) return plain_lines(text);

  if (entry.tree) catch_up(entry, text);
  entry.text.assign(text);
  TreePtr tree = parse(parser, entry.tree.get(), text);
  if (!tree) return plain_lines(text);
  entry.tree = std::move(tree);
  return colour(*entry.tree, text, classify);
}

}  // namespace quorbel_widget_text_editor_core::highlight
