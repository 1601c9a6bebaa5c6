#include "vormo_core/note_store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <set>
#include <span>
#include <unordered_map>

#include "unicode/unicode.hpp"
#include "vormo_core/links.hpp"

namespace vormo_core::store {
namespace {

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

// The id a new record takes: the counter, but never 0, never an id already in
// use (a store decoded without its coherence check may hold keys at or past its
// counter) and never 2^64-1, after which the counter could not move on.
template <class Record>
std::optional<std::uint64_t> free_id(const std::map<std::uint64_t, Record>& map, std::uint64_t counter) {
  std::uint64_t id = std::max<std::uint64_t>(counter, 1);
  if (!map.empty() && map.rbegin()->first >= id) {
    if (map.rbegin()->first == MAX_ID) return std::nullopt;
    id = map.rbegin()->first + 1;
  }
  if (id == MAX_ID) return std::nullopt;
  return id;
}

// Raises the counter past `id`, saturating instead of wrapping to 0.
void raise_past(std::uint64_t& counter, std::uint64_t id) {
  const std::uint64_t after = id == MAX_ID ? MAX_ID : id + 1;
  counter = std::max(counter, after);
}

// Removes and returns the record under `id`.
template <class Record>
std::optional<Record> take(std::map<std::uint64_t, Record>& map, std::uint64_t id) {
  auto node = map.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

// The notes for which `keep` holds, in id order.
template <class Keep>
std::vector<const Note*> select(const std::map<std::uint64_t, Note>& notes, Keep keep) {
  std::vector<const Note*> out;
  for (const auto& [key, n] : notes) {
    if (keep(n)) out.push_back(&n);
  }
  return out;
}

template <class Map>
auto* find_in(Map& map, std::uint64_t id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// ---- kept orders ----

namespace {

// A time and a note id: ordered by time, then id.
using TimedId = std::pair<std::uint64_t, std::uint64_t>;

// Distinct keys in order, in blocks of a few hundred: adding or removing one
// moves at most a block, the keys before a key are counted from the blocks'
// sizes, and a whole notebook's keys are laid out in one sort.
class CountedKeys {
 public:
  void assign(std::vector<TimedId> keys) {
    std::sort(keys.begin(), keys.end());
    blocks_.clear();
    for (std::size_t at = 0; at < keys.size(); at += BLOCK)
      blocks_.emplace_back(keys.begin() + static_cast<std::ptrdiff_t>(at),
                           keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), at + BLOCK)));
  }

  void insert(TimedId key) {
    if (blocks_.empty()) {
      blocks_.push_back({key});
      return;
    }
    auto block = block_of(key);
    if (block == blocks_.end()) --block;
    const auto at = std::lower_bound(block->begin(), block->end(), key);
    if (at != block->end() && *at == key) return;
    block->insert(at, key);
    if (block->size() <= 2 * BLOCK) return;
    std::vector<TimedId> upper(block->begin() + BLOCK, block->end());
    block->resize(BLOCK);
    blocks_.insert(block + 1, std::move(upper));
  }

  void erase(TimedId key) {
    const auto block = block_of(key);
    if (block == blocks_.end()) return;
    const auto at = std::lower_bound(block->begin(), block->end(), key);
    if (at == block->end() || *at != key) return;
    block->erase(at);
    if (block->empty()) blocks_.erase(block);
  }

  std::size_t count_before(TimedId key) const {
    const auto block = block_of(key);
    std::size_t n = 0;
    for (auto b = blocks_.begin(); b != block; ++b) n += b->size();
    if (block != blocks_.end())
      n += static_cast<std::size_t>(std::lower_bound(block->begin(), block->end(), key) - block->begin());
    return n;
  }

  // Calls `each` with every key at or after `key`, in order.
  template <class Each>
  void each_from(TimedId key, Each each) const {
    auto block = block_of(key);
    if (block == blocks_.end()) return;
    for (auto at = std::lower_bound(block->begin(), block->end(), key); at != block->end(); ++at) each(*at);
    for (++block; block != blocks_.end(); ++block) {
      for (const TimedId& k : *block) each(k);
    }
  }

  // The keys from the last one back.
  class Backward {
   public:
    bool done() const { return block_ == 0; }
    const TimedId& key() const { return (*blocks_)[block_ - 1][at_ - 1]; }
    void next() {
      if (--at_ == 0 && --block_ > 0) at_ = (*blocks_)[block_ - 1].size();
    }

   private:
    friend class CountedKeys;
    Backward(const std::vector<std::vector<TimedId>>& blocks)
        : blocks_(&blocks), block_(blocks.size()), at_(blocks.empty() ? 0 : blocks.back().size()) {}
    const std::vector<std::vector<TimedId>>* blocks_;
    std::size_t block_, at_;  // the key is at_ - 1 of block block_ - 1
  };
  Backward backward() const { return Backward(blocks_); }

  std::optional<TimedId> first_from(TimedId key) const {
    const auto block = block_of(key);
    if (block == blocks_.end()) return std::nullopt;
    return *std::lower_bound(block->begin(), block->end(), key);
  }

 private:
  static constexpr std::size_t BLOCK = 512;

  using Blocks = std::vector<std::vector<TimedId>>;

  // The first block whose last key is at or after `key`.
  template <class Iterator>
  static Iterator find_block(Iterator first, Iterator last, TimedId key) {
    return std::partition_point(first, last, [&](const std::vector<TimedId>& b) { return b.back() < key; });
  }
  Blocks::iterator block_of(TimedId key) { return find_block(blocks_.begin(), blocks_.end(), key); }
  Blocks::const_iterator block_of(TimedId key) const { return find_block(blocks_.begin(), blocks_.end(), key); }

  Blocks blocks_;  // none empty
};

// Every note's title, body and tags lower-cased, one note after another in one
// buffer, so a search reads memory front to back rather than every note's
// strings. A note changed or removed leaves its old texts behind, dropped once
// they are half the buffer.
class LoweredTexts {
 public:
  void clear() {
    text_.clear();
    entries_.clear();
    garbage_ = 0;
  }

  // Room reserved is not yet memory used: only what the texts fill is.
  void reserve(std::size_t notes, std::size_t bytes) {
    entries_.reserve(notes);
    text_.reserve(bytes);
  }

  void set(std::uint64_t id, const Note& note) {
    const auto at = find(id);
    const Entry fresh = append(id, note);
    if (at != entries_.end() && at->id == id) {
      garbage_ += at->size();
      *at = fresh;
    } else {
      entries_.insert(at, fresh);
    }
    compact_if_wasteful();
  }

  void erase(std::uint64_t id) {
    const auto at = find(id);
    if (at == entries_.end() || at->id != id) return;
    garbage_ += at->size();
    entries_.erase(at);
    compact_if_wasteful();
  }

  std::vector<std::uint64_t> holding(std::string_view lowered) const {
    std::vector<std::uint64_t> out;
    const std::string_view all(text_);
    for (const Entry& e : entries_) {
      const auto holds = [&](std::size_t from, std::size_t size) {
        return all.substr(from, size).find(lowered) != std::string_view::npos;
      };
      bool found = holds(e.start, e.title) || holds(e.start + e.title, e.body);
      // Each tag as a length and its bytes: a match never spans two of them.
      for (std::size_t at = e.start + e.title + e.body, end = e.start + e.size(); !found && at < end;) {
        std::size_t size = 0;
        std::memcpy(&size, all.data() + at, sizeof size);
        found = holds(at + sizeof size, size);
        at += sizeof size + size;
      }
      if (found) out.push_back(e.id);
    }
    return out;
  }

 private:
  struct Entry {
    std::uint64_t id = 0;
    std::size_t start = 0;  // into text_
    std::size_t title = 0, body = 0, tags = 0;  // bytes of each part
    std::size_t size() const { return title + body + tags; }
  };

  std::vector<Entry>::iterator find(std::uint64_t id) {
    // Mostly a new note, after every other.
    if (entries_.empty() || entries_.back().id < id) return entries_.end();
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& e, std::uint64_t key) { return e.id < key; });
  }

  Entry append(std::uint64_t id, const Note& note) {
    Entry e{id, text_.size()};
    unicode::append_lower(text_, note.title);
    e.title = text_.size() - e.start;
    unicode::append_lower(text_, note.body);
    e.body = text_.size() - e.start - e.title;
    for (const std::string& tag : note.tags) {
      const std::size_t at = text_.size();
      text_.append(sizeof(std::size_t), '\0');
      unicode::append_lower(text_, tag);
      const std::size_t size = text_.size() - at - sizeof(std::size_t);
      std::memcpy(text_.data() + at, &size, sizeof size);
    }
    e.tags = text_.size() - e.start - e.title - e.body;
    return e;
  }

  void compact_if_wasteful() {
    if (garbage_ <= 4096 || 2 * garbage_ <= text_.size()) return;
    std::string kept;
    kept.reserve(text_.size() - garbage_);
    for (Entry& e : entries_) {
      kept.append(text_, e.start, e.size());
      e.start = kept.size() - e.size();
    }
    text_ = std::move(kept);
    garbage_ = 0;
  }

  std::string text_;
  std::vector<Entry> entries_;  // ascending ids
  std::size_t garbage_ = 0;     // bytes of text_ no entry holds
};

}  // namespace

struct NoteStore::Kept {
  std::set<TimedId> loose;                          // (created, id)
  CountedKeys loose_by_later;                       // (later time, id)
  CountedKeys tied_by_later;                        // (later time, id)
  std::map<std::uint64_t, std::set<TimedId>> tied;  // cord: (created, id)
  LoweredTexts lowered;
};

NoteStore::KeptOrders::KeptOrders() : kept(std::make_unique<Kept>()) {}
NoteStore::KeptOrders::~KeptOrders() = default;
NoteStore::KeptOrders::KeptOrders(const KeptOrders& other) : kept(std::make_unique<Kept>(*other.kept)) {}
NoteStore::KeptOrders& NoteStore::KeptOrders::operator=(const KeptOrders& other) {
  if (this != &other) *kept = *other.kept;
  return *this;
}
// A store moved from is left empty, and so are its orders.
NoteStore::KeptOrders::KeptOrders(KeptOrders&& other) noexcept
    : kept(std::exchange(other.kept, std::make_unique<Kept>())) {}
NoteStore::KeptOrders& NoteStore::KeptOrders::operator=(KeptOrders&& other) noexcept {
  std::swap(kept, other.kept);
  *other.kept = Kept{};
  return *this;
}

NoteStore::Placing NoteStore::placing_of(std::uint64_t key, const Note& note) {
  return {key, note.created, note.updated, note.cuerda};
}

void NoteStore::place(const Placing& p) {
  Kept& k = *orders_.kept;
  if (p.cuerda) {
    k.tied[*p.cuerda].emplace(p.created, p.id);
    k.tied_by_later.insert({std::max(p.created, p.updated), p.id});
    return;
  }
  k.loose.emplace(p.created, p.id);
  k.loose_by_later.insert({std::max(p.created, p.updated), p.id});
}

void NoteStore::unplace(const Placing& p) {
  Kept& k = *orders_.kept;
  if (p.cuerda) {
    k.tied_by_later.erase({std::max(p.created, p.updated), p.id});
    const auto cord = k.tied.find(*p.cuerda);
    if (cord == k.tied.end()) return;
    cord->second.erase({p.created, p.id});
    if (cord->second.empty()) k.tied.erase(cord);
    return;
  }
  k.loose.erase({p.created, p.id});
  k.loose_by_later.erase({std::max(p.created, p.updated), p.id});
}

// The orders of notes just read, made afresh; in id order the times mostly
// rise, so most keys go in at the end.
void NoteStore::replace_all(std::size_t text_bytes) {
  Kept& k = *orders_.kept;
  k = Kept{};
  std::vector<TimedId> by_later, tied_by_later;
  k.lowered.reserve(notes_.size(), text_bytes);
  for (const auto& [key, n] : notes_) {
    k.lowered.set(key, n);
    if (n.cuerda) {
      auto& tied = k.tied[*n.cuerda];
      tied.emplace_hint(tied.end(), n.created, key);
      tied_by_later.emplace_back(std::max(n.created, n.updated), key);
      continue;
    }
    k.loose.emplace_hint(k.loose.end(), n.created, key);
    by_later.emplace_back(std::max(n.created, n.updated), key);
  }
  k.loose_by_later.assign(std::move(by_later));
  k.tied_by_later.assign(std::move(tied_by_later));
}

void NoteStore::lower_texts(std::uint64_t key, const Note& note) { orders_.kept->lowered.set(key, note); }
void NoteStore::drop_texts(std::uint64_t key) { orders_.kept->lowered.erase(key); }

NoteStore::NoteEdit::NoteEdit(NoteStore& store, std::uint64_t key, Note* note)
    : store_(&store), note_(note), before_(note ? placing_of(key, *note) : Placing{}), revision_(store.revision()) {}

NoteStore::NoteEdit::~NoteEdit() {
  if (!note_) return;
  // A change to the store in between could have moved or removed the note.
  if (store_->revision() != revision_) {
    std::fprintf(stderr, "vormo-core: the store changed while a note was open for editing\n");
    std::abort();
  }
  // Whether a text changed is not known: lowering them again costs what
  // comparing would.
  store_->lower_texts(before_.id, *note_);
  const Placing after = placing_of(before_.id, *note_);
  if (after == before_) return;
  store_->unplace(before_);
  store_->place(after);
}

// ---- creating ----

std::optional<std::uint64_t> NoteStore::create(std::string title, std::string body, std::vector<std::string> tags,
                                               std::uint64_t now) {
  const auto id = free_id(notes_, next_id_);
  if (!id) return std::nullopt;
  next_id_ = *id + 1;
  Note n;
  n.id = *id;
  n.title = std::move(title);
  n.body = std::move(body);
  n.tags = std::move(tags);
  n.created = n.updated = n.touched = now;
  place(placing_of(*id, n));
  lower_texts(*id, n);
  notes_.emplace(*id, std::move(n));
  note_changed(*id);
  return id;
}

std::optional<std::uint64_t> NoteStore::crear_cuerda(std::string nombre, std::uint64_t now) {
  const auto id = free_id(cuerdas_, next_cuerda_id_);
  if (!id) return std::nullopt;
  next_cuerda_id_ = *id + 1;
  cuerdas_.emplace(*id, Cuerda{*id, std::move(nombre), now, std::nullopt});
  revision_.bump();
  return id;
}

// ---- loading and migrating ----

void NoteStore::insert_raw(Note note) {
  const std::uint64_t id = note.id;
  raise_past(next_id_, id);
  if (const Note* old = get(id)) unplace(placing_of(id, *old));
  place(placing_of(id, note));
  lower_texts(id, note);
  notes_.insert_or_assign(id, std::move(note));
  note_changed(id);
}

void NoteStore::restaurar_cuerdas(std::map<std::uint64_t, Cuerda> cuerdas) {
  for (auto& [key, c] : cuerdas) {
    raise_past(next_cuerda_id_, key);
    cuerdas_.insert_or_assign(key, std::move(c));
  }
  revision_.bump();
}

void NoteStore::raise_counters(std::uint64_t next_id, std::uint64_t next_cuerda_id) {
  next_id_ = std::max(next_id_, next_id);
  next_cuerda_id_ = std::max(next_cuerda_id_, next_cuerda_id);
  revision_.bump();
}

bool NoteStore::coherente() const {
  for (const auto& [key, n] : notes_) {
    if (key != n.id || key >= next_id_) return false;
    if (n.cuerda && !cuerdas_.contains(*n.cuerda)) return false;
  }
  for (const auto& [key, c] : cuerdas_) {
    if (key != c.id || key >= next_cuerda_id_) return false;
    if (c.tejido && !notes_.contains(*c.tejido)) return false;
  }
  return true;
}

// ---- changing a note ----

bool NoteStore::update_body(std::uint64_t id, std::string body, std::uint64_t now) {
  auto n = get_mut(id);
  if (!n) return false;
  n->body = std::move(body);
  n->updated = n->touched = now;
  return true;
}

bool NoteStore::set_dibujo(std::uint64_t id, Dibujo dibujo, std::uint64_t now) {
  auto n = get_mut(id);
  if (!n) return false;
  if (dibujo.len() > 0) {
    n->dibujo = std::move(dibujo);
  } else {
    n->dibujo.reset();
  }
  n->updated = now;
  return true;
}

bool NoteStore::touch(std::uint64_t id, std::uint64_t now) {
  auto n = get_mut(id);
  if (!n) return false;
  n->touched = now;
  return true;
}

bool NoteStore::set_mass(std::uint64_t id, float mass) {
  auto n = get_mut(id);
  if (!n) return false;
  n->mass = mass;
  return true;
}

// ---- tying ----

bool NoteStore::anudar(std::uint64_t note_id, std::uint64_t cuerda_id) {
  if (!cuerdas_.contains(cuerda_id)) return false;
  const Note* n = get(note_id);
  if (!n) return false;
  if (n->cuerda && *n->cuerda != cuerda_id) {
    Cuerda* old = cuerda_mut(*n->cuerda);
    if (old && old->tejido == note_id) old->tejido.reset();
  }
  get_mut(note_id)->cuerda = cuerda_id;
  return true;
}

bool NoteStore::desanudar(std::uint64_t note_id) {
  const Note* n = get(note_id);
  if (!n || !n->cuerda) return false;
  Cuerda* c = cuerda_mut(*n->cuerda);
  if (c && c->tejido == note_id) c->tejido.reset();
  get_mut(note_id)->cuerda.reset();
  return true;
}

// ---- removing ----

std::optional<Note> NoteStore::remove(std::uint64_t id) {
  auto n = take(notes_, id);
  if (!n) return std::nullopt;
  unplace(placing_of(id, *n));
  drop_texts(id);
  note_changed(id);
  // Any cord still naming the note would make the saved store incoherent, and
  // an incoherent file is refused as a whole on the next start.
  for (auto& [key, c] : cuerdas_) {
    if (c.tejido == id) c.tejido.reset();
  }
  return n;
}

std::optional<Cuerda> NoteStore::borrar_cuerda(std::uint64_t id) {
  auto c = take(cuerdas_, id);
  if (!c) return std::nullopt;
  revision_.bump();
  // Its notes are those the orders keep on it: no walk over every note.
  auto tied = orders_.kept->tied.extract(id);
  if (tied.empty()) return c;
  for (const auto& [created, note_id] : tied.mapped()) {
    Note& n = notes_.at(note_id);
    orders_.kept->tied_by_later.erase({std::max(n.created, n.updated), note_id});
    n.cuerda.reset();
    place(placing_of(note_id, n));
    note_changed(note_id);
  }
  return c;
}

// ---- looking up ----

const Note* NoteStore::get(std::uint64_t id) const { return find_in(notes_, id); }
NoteStore::NoteEdit NoteStore::get_mut(std::uint64_t id) {
  Note* n = find_in(notes_, id);
  if (n) note_changed(id);
  return NoteEdit(*this, id, n);
}
const Cuerda* NoteStore::cuerda(std::uint64_t id) const { return find_in(cuerdas_, id); }
Cuerda* NoteStore::cuerda_mut(std::uint64_t id) {
  Cuerda* c = find_in(cuerdas_, id);
  if (c) revision_.bump();
  return c;
}

const Dibujo* NoteStore::dibujo(std::uint64_t id) const {
  const Note* n = get(id);
  return n && n->dibujado() ? &*n->dibujo : nullptr;
}

// ---- listing ----

std::vector<const Note*> NoteStore::sueltos() const {
  const auto& loose = orders_.kept->loose;
  std::vector<const Note*> out;
  out.reserve(loose.size());
  for (auto it = loose.rbegin(); it != loose.rend(); ++it) out.push_back(get(it->second));
  return out;
}

bool NoteStore::loose_before(const Note& a, const Note& b) {
  return std::pair(a.created, a.id) > std::pair(b.created, b.id);
}

std::vector<const Note*> NoteStore::nudos_de(std::uint64_t cuerda_id) const {
  std::vector<const Note*> out;
  const auto& tied = orders_.kept->tied;
  const auto cord = tied.find(cuerda_id);
  if (cord == tied.end()) return out;
  out.reserve(cord->second.size());
  for (const auto& [created, id] : cord->second) out.push_back(get(id));
  return out;
}

// ---- kept figures ----

std::size_t NoteStore::loose_count() const {
  return orders_.kept->loose.size();
}

std::size_t NoteStore::loose_stamped_before(std::uint64_t t) const {
  return orders_.kept->loose_by_later.count_before({t, 0});
}

std::optional<std::uint64_t> NoteStore::first_loose_stamp_from(std::uint64_t t) const {
  const auto first = orders_.kept->loose_by_later.first_from({t, 0});
  if (!first) return std::nullopt;
  return first->first;
}

std::vector<const Note*> NoteStore::newest_loose_since(std::uint64_t t, std::size_t count) const {
  const Kept& k = *orders_.kept;
  std::vector<const Note*> out;
  // Made at or after `t`: newest first, each later time at or after `t` too.
  for (auto it = k.loose.rbegin(); it != k.loose.rend() && it->first >= t && out.size() < count; ++it)
    out.push_back(get(it->second));
  if (out.size() == count) return out;
  // Fewer than `count` of those: the rest come from the notes made before `t`
  // and changed since, older than all of the above. The walk passes those
  // and the fewer than `count` above.
  std::vector<const Note*> changed;
  k.loose_by_later.each_from({t, 0}, [&](const TimedId& key) {
    const Note* n = get(key.second);
    if (n->created < t) changed.push_back(n);
  });
  const auto shown = changed.begin() + static_cast<std::ptrdiff_t>(std::min(changed.size(), count - out.size()));
  std::partial_sort(changed.begin(), shown, changed.end(),
                    [](const Note* a, const Note* b) { return loose_before(*a, *b); });
  out.insert(out.end(), changed.begin(), shown);
  return out;
}

std::size_t NoteStore::nudos_count(std::uint64_t cuerda_id) const {
  const auto& tied = orders_.kept->tied;
  const auto cord = tied.find(cuerda_id);
  return cord == tied.end() ? 0 : cord->second.size();
}

std::optional<std::uint64_t> NoteStore::newest_nudo_created(std::uint64_t cuerda_id) const {
  const auto& tied = orders_.kept->tied;
  const auto cord = tied.find(cuerda_id);
  if (cord == tied.end()) return std::nullopt;
  return cord->second.rbegin()->first;
}

void NoteStore::each_newest_first(const std::function<void(const Stamped&)>& each) const {
  const Kept& k = *orders_.kept;
  // Both kept orders from their ends, merged; a run of equal times comes out
  // by descending id, so it is held back and handed out the other way.
  auto loose = k.loose_by_later.backward();
  auto tied = k.tied_by_later.backward();
  std::vector<Stamped> run;
  const auto hand_out_run = [&] {
    for (auto n = run.rbegin(); n != run.rend(); ++n) each(*n);
    run.clear();
  };
  while (!loose.done() || !tied.done()) {
    const bool from_loose = tied.done() || (!loose.done() && tied.key() < loose.key());
    auto& from = from_loose ? loose : tied;
    const Stamped next{from.key().first, from.key().second, from_loose};
    from.next();
    if (!run.empty() && run.back().later != next.later) hand_out_run();
    run.push_back(next);
  }
  hand_out_run();
}

std::vector<std::uint64_t> NoteStore::holding_lowered(std::string_view lowered) const {
  return orders_.kept->lowered.holding(lowered);
}

std::vector<const Note*> NoteStore::search(std::string_view query) const {
  const std::string lowered = unicode::to_lower(query);
  return select(notes_, [&](const Note& n) { return n.matches_lowered(lowered); });
}

std::vector<const Note*> NoteStore::by_tag(std::string_view tag) const {
  return select(notes_, [&](const Note& n) { return n.has_tag(tag); });
}

std::vector<const Note*> NoteStore::orphans() const {
  // One pass over the bodies: for each link text (ASCII case folded), the
  // notes whose body holds it; a note is an orphan when no note but itself
  // links to its title.
  std::unordered_map<std::string, std::vector<std::uint64_t>> linkers;
  for (const auto& [key, n] : notes_) {
    std::set<std::string> seen;
    for (const std::string& link : n.outgoing_links()) {
      std::string folded = unicode::ascii_lower(link);
      if (seen.insert(folded).second) linkers[std::move(folded)].push_back(key);
    }
  }
  return select(notes_, [&](const Note& n) {
    auto it = linkers.find(unicode::ascii_lower(n.title));
    return it == linkers.end() ||
           std::all_of(it->second.begin(), it->second.end(), [&](std::uint64_t by) { return by == n.id; });
  });
}

// ---- links ----

std::vector<std::uint64_t> NoteStore::resolve_title(std::string_view title) const {
  std::vector<std::uint64_t> out;
  for (const auto& [key, n] : notes_) {
    if (unicode::ascii_iequals(n.title, title)) out.push_back(key);
  }
  return out;
}

std::vector<std::uint64_t> NoteStore::forward_links(std::uint64_t note_id) const {
  const Note* n = get(note_id);
  if (!n) return {};
  std::set<std::uint64_t> ids;
  for (const std::string& link : n->outgoing_links()) {
    for (std::uint64_t id : resolve_title(link)) ids.insert(id);
  }
  return {ids.begin(), ids.end()};
}

std::vector<std::uint64_t> NoteStore::backlinks(std::uint64_t note_id) const {
  const Note* target = get(note_id);
  if (!target) return {};
  std::vector<std::uint64_t> out;
  for (const auto& [key, n] : notes_) {
    if (key == note_id) continue;
    const auto links = n.outgoing_links();
    if (std::any_of(links.begin(), links.end(),
                    [&](const std::string& l) { return unicode::ascii_iequals(l, target->title); })) {
      out.push_back(key);
    }
  }
  return out;
}

std::vector<std::string> NoteStore::dangling_links() const {
  std::set<std::string> titles;
  for (const auto& [key, n] : notes_) titles.insert(unicode::ascii_lower(n.title));
  std::set<std::string> listed;
  std::vector<std::string> out;
  for (const auto& [key, n] : notes_) {
    for (std::string& link : n.outgoing_links()) {
      std::string folded = unicode::ascii_lower(link);
      if (titles.contains(folded)) continue;
      if (listed.insert(std::move(folded)).second) out.push_back(std::move(link));
    }
  }
  return out;
}

// ---- encoding ----

void compact_write(compact::Writer& w, const NoteStore& s) {
  w.write(s.notes_);
  w.write(s.next_id_);
  w.write(s.cuerdas_);
  w.write(s.next_cuerda_id_);
}

void compact_read(compact::Reader& r, NoteStore& s) {
  s.changes_ = {};
  s.revision_.bump();
  // The texts lowered take about what they were read from, mostly less: room
  // for them at once rather than grown by copying, every copy fresh pages.
  const std::size_t text_bytes = r.remaining();
  r.read(s.notes_);
  r.read(s.next_id_);
  r.read(s.cuerdas_);
  r.read(s.next_cuerda_id_);
  s.replace_all(text_bytes);
}

// Room for the whole encoding up front: the output never grows by copying itself.
std::size_t NoteStore::encoded_size_estimate() const {
  // Ids, counts, times, the mass and the tags of optional fields, generously.
  constexpr std::size_t NOTE_FIELDS = 48, CORD_FIELDS = 24;
  std::size_t n = 32;
  for (const auto& [key, note] : notes_) {
    n += NOTE_FIELDS + note.title.size() + note.body.size();
    for (const std::string& t : note.tags) n += t.size() + 2;
    if (note.origen) n += note.origen->fuente.size() + note.origen->detalle.size();
  }
  for (const auto& [key, cord] : cuerdas_) n += CORD_FIELDS + cord.nombre.size();
  return n;
}

// ---- saving ----

void NoteStore::Revision::bump() {
  static std::atomic<std::uint64_t> last{0};
  value = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void NoteStore::note_changed(std::uint64_t id) {
  revision_.bump();
  if (changes_.everything) return;
  changes_.ids.push_back(id);
  // A store nobody drains stays bounded: past this it only remembers "everything".
  if (changes_.ids.size() > 1024 + 2 * notes_.size()) {
    changes_.ids.clear();
    changes_.everything = true;
  }
}

std::optional<std::vector<std::uint64_t>> NoteStore::take_changed_notes() {
  auto log = std::exchange(changes_, ChangeLog{{}, false});
  if (log.everything) return std::nullopt;
  std::sort(log.ids.begin(), log.ids.end());
  log.ids.erase(std::unique(log.ids.begin(), log.ids.end()), log.ids.end());
  return std::move(log.ids);
}

compact::Bytes NoteStore::encode() const {
  compact::Bytes out;
  // A store encoded or decoded before reserves what that took, with room to
  // grow, without a walk over its notes; only a first encoding estimates.
  const std::size_t last = size_hint_.bytes.load(std::memory_order_relaxed);
  out.reserve(last != 0 ? last + last / 16 + 256 : encoded_size_estimate());
  compact::encode_compact_into(out, *this);
  size_hint_.bytes.store(out.size(), std::memory_order_relaxed);
  return out;
}

std::expected<NoteStore, compact::CompactError> NoteStore::decode(std::span<const std::uint8_t> bytes) {
  auto store = compact::decode_compact<NoteStore>(bytes);
  if (store) store->size_hint_.bytes.store(bytes.size(), std::memory_order_relaxed);
  return store;
}

}  // namespace vormo_core::store
