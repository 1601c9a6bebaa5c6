#pragma once
// Every note and cord of the notebook, their id counters and the ties between
// them: a note names at most one cord, a cord names at most one woven note,
// removing a cord leaves its notes loose, and moving, untying or removing a
// woven note clears its cord's woven mark.
//
// Ids start at 1 and are never reused; id 0 and 2^64-1 are never handed out.
// Times are whole Unix seconds passed in by the caller. Operations on an absent
// id change nothing and report false, nothing or an empty list. Listings hand
// out pointers into the store, valid until its next change.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "vormo_core/note.hpp"

namespace vormo_core::store {

using note::Cuerda;
using note::Dibujo;
using note::Note;

class NoteStore {
 public:
  class NoteEdit;

  NoteStore() = default;

  // ---- creating ----
  // Stores a new note with the texts as passed; nothing when the store has no
  // id left (the counter never wraps onto an existing note).
  std::optional<std::uint64_t> create(std::string title, std::string body, std::vector<std::string> tags,
                                      std::uint64_t now);
  // Stores a new cord; nothing when the store has no cord id left.
  std::optional<std::uint64_t> crear_cuerda(std::string nombre, std::uint64_t now);

  // ---- loading and migrating ----
  // Inserts under the note's own id, replacing any note there; raises the note
  // counter past it. Validates nothing.
  void insert_raw(Note note);
  // Inserts each cord under its key (its own id is not consulted), raising the
  // cord counter past it.
  void restaurar_cuerdas(std::map<std::uint64_t, Cuerda> cuerdas);
  // Raises the note and cord counters to at least these, never lowering
  // either: the ids below them are then never handed out (ids set aside).
  void raise_counters(std::uint64_t next_id, std::uint64_t next_cuerda_id);
  // True when every key equals its record's id and is below its counter, and
  // every cord and woven note named exists.
  bool coherente() const;

  // ---- changing a note ----
  bool update_body(std::uint64_t id, std::string body, std::uint64_t now);
  // A drawing without live elements clears the note's drawing; `updated` moves either way.
  bool set_dibujo(std::uint64_t id, Dibujo dibujo, std::uint64_t now);
  bool touch(std::uint64_t id, std::uint64_t now);
  bool set_mass(std::uint64_t id, float mass);

  // ---- tying ----
  // Ties the note to the cord; the cord it leaves loses it as woven note.
  bool anudar(std::uint64_t note_id, std::uint64_t cuerda_id);
  // Makes the note loose; its cord loses it as woven note.
  bool desanudar(std::uint64_t note_id);

  // ---- removing ----
  // Removes the note; every cord naming it as woven note loses the mark.
  std::optional<Note> remove(std::uint64_t id);
  // Removes the cord; its notes become loose, their times unchanged.
  std::optional<Cuerda> borrar_cuerda(std::uint64_t id);

  // ---- looking up (null when absent) ----
  const Note* get(std::uint64_t id) const;
  // For the caller's own field edits; what the store keeps of the note (its
  // place among loose notes and on its cord, its lowered texts) follows the
  // edit when the handle goes. No other change to the store while a handle is held.
  NoteEdit get_mut(std::uint64_t id);
  const Cuerda* cuerda(std::uint64_t id) const;
  Cuerda* cuerda_mut(std::uint64_t id);
  // The note's drawing, only when it holds at least one live element.
  const Dibujo* dibujo(std::uint64_t id) const;

  const std::map<std::uint64_t, Note>& notes() const { return notes_; }
  const std::map<std::uint64_t, Cuerda>& cuerdas() const { return cuerdas_; }
  std::uint64_t next_id() const { return next_id_; }
  std::uint64_t next_cuerda_id() const { return next_cuerda_id_; }

  // ---- listing ----
  // Loose notes, newest first (created descending, then id descending).
  std::vector<const Note*> sueltos() const;
  // Whether `a` comes before `b` in that order.
  static bool loose_before(const Note& a, const Note& b);
  // The cord's notes, oldest first (created ascending, then id ascending).
  std::vector<const Note*> nudos_de(std::uint64_t cuerda_id) const;
  // Notes whose title or body contains the query (full Unicode lowercasing), by id.
  std::vector<const Note*> search(std::string_view query) const;
  // Notes carrying the tag (ASCII case ignored), by id.
  std::vector<const Note*> by_tag(std::string_view tag) const;
  // Notes that no other note links to, by id.
  std::vector<const Note*> orphans() const;

  // ---- kept figures ----
  // Kept up to date by every change: none of these walks every note. A note's
  // later time is the later of its created and updated times.
  std::size_t loose_count() const;
  // Loose notes whose later time is before `t`.
  std::size_t loose_stamped_before(std::uint64_t t) const;
  // The earliest later time of a loose note at or after `t`.
  std::optional<std::uint64_t> first_loose_stamp_from(std::uint64_t t) const;
  // The first `count` loose notes in `sueltos` order whose later time is at or after `t`.
  std::vector<const Note*> newest_loose_since(std::uint64_t t, std::size_t count) const;
  // How many notes the cord holds, and the latest creation among them.
  std::size_t nudos_count(std::uint64_t cuerda_id) const;
  std::optional<std::uint64_t> newest_nudo_created(std::uint64_t cuerda_id) const;
  // A note as a list by later time reads it.
  struct Stamped {
    std::uint64_t later = 0;
    std::uint64_t id = 0;
    bool loose = false;
    bool operator==(const Stamped&) const = default;
  };
  // Calls `each` with every note, later time descending, equal times by id
  // ascending.
  void each_newest_first(const std::function<void(const Stamped&)>& each) const;
  // Ids of the notes whose title, body or one of whose tags holds `lowered`,
  // ascending. `lowered` is already lower-cased (unicode::to_lower) and not
  // empty. Reads the lowered texts kept beside the notes, one contiguous
  // buffer, not the notes.
  std::vector<std::uint64_t> holding_lowered(std::string_view lowered) const;

  // ---- links ----
  // Ids of the notes whose title equals `title` ignoring ASCII case, ascending.
  std::vector<std::uint64_t> resolve_title(std::string_view title) const;
  // Ids the note's links resolve to, each once, ascending (itself included).
  std::vector<std::uint64_t> forward_links(std::uint64_t note_id) const;
  // Ids of the other notes whose body links to this note's title, ascending.
  std::vector<std::uint64_t> backlinks(std::uint64_t note_id) const;
  // Link texts that name no note, first form met, each once ignoring ASCII case.
  std::vector<std::string> dangling_links() const;

  // ---- saving ----
  // The ids of the notes created, changed or removed since the last call,
  // ascending, each once; every get_mut counts as a change. None when the
  // store cannot tell (it is new, or was decoded, or its log overflowed):
  // every note then counts as changed. A saver copies only these notes.
  std::optional<std::vector<std::uint64_t>> take_changed_notes();

  // ---- revision ----
  // Moves on every change, every get_mut and cuerda_mut included. Revisions
  // come from one counter for the whole process, so two stores with the same
  // revision hold the same notes and cords: one is a copy of the other, with
  // no change to either since. What is worked out of a store can be kept while
  // its revision stays.
  std::uint64_t revision() const { return revision_.value; }

  // ---- encoding ----
  // Notes map, next note id, cords map, next cord id. Decoding checks no
  // invariant; callers test `coherente` before using a decoded store.
  compact::Bytes encode() const;
  static std::expected<NoteStore, compact::CompactError> decode(std::span<const std::uint8_t> bytes);
  friend void compact_write(compact::Writer& w, const NoteStore& s);
  friend void compact_read(compact::Reader& r, NoteStore& s);

  bool operator==(const NoteStore&) const = default;

 private:
  std::size_t encoded_size_estimate() const;

  // The notes ordered as the listings and figures read them, and their texts
  // lowered for searches; never makes two stores differ.
  struct Kept;
  struct KeptOrders {
    std::unique_ptr<Kept> kept;
    KeptOrders();
    ~KeptOrders();
    KeptOrders(const KeptOrders& other);
    KeptOrders& operator=(const KeptOrders& other);
    KeptOrders(KeptOrders&& other) noexcept;
    KeptOrders& operator=(KeptOrders&& other) noexcept;
    bool operator==(const KeptOrders&) const { return true; }
  };
  // What the orders read of a note.
  struct Placing {
    std::uint64_t id = 0;  // its key
    std::uint64_t created = 0;
    std::uint64_t updated = 0;
    std::optional<std::uint64_t> cuerda;
    bool operator==(const Placing&) const = default;
  };
  static Placing placing_of(std::uint64_t key, const Note& note);
  void place(const Placing& p);
  void unplace(const Placing& p);
  // `text_bytes`: about what the notes' texts take.
  void replace_all(std::size_t text_bytes);
  // The note's texts lowered again, or dropped with it.
  void lower_texts(std::uint64_t key, const Note& note);
  void drop_texts(std::uint64_t key);

  // The size of the store's last encoding, or of the bytes it was decoded from:
  // what its next encoding reserves. Never makes two stores differ.
  struct SizeHint {
    mutable std::atomic<std::size_t> bytes{0};
    SizeHint() = default;
    SizeHint(const SizeHint& other) : bytes(other.bytes.load(std::memory_order_relaxed)) {}
    SizeHint& operator=(const SizeHint& other) {
      bytes.store(other.bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
    bool operator==(const SizeHint&) const { return true; }
  };

  // Ids touched since the last take_changed_notes. Never makes two stores differ.
  struct ChangeLog {
    std::vector<std::uint64_t> ids;
    bool everything = true;
    bool operator==(const ChangeLog&) const { return true; }
  };
  void note_changed(std::uint64_t id);

  // Never makes two stores differ. A store moved from no longer holds what its
  // revision named, so it takes a new one.
  struct Revision {
    std::uint64_t value = 0;  // every new store is empty
    Revision() = default;
    Revision(const Revision&) = default;
    Revision& operator=(const Revision&) = default;
    Revision(Revision&& other) noexcept : value(other.value) { other.bump(); }
    Revision& operator=(Revision&& other) noexcept {
      value = other.value;
      other.bump();
      return *this;
    }
    void bump();
    bool operator==(const Revision&) const { return true; }
  };

  std::map<std::uint64_t, Note> notes_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Cuerda> cuerdas_;
  std::uint64_t next_cuerda_id_ = 1;
  SizeHint size_hint_;
  ChangeLog changes_;
  Revision revision_;
  KeptOrders orders_;
};

// A note open for editing; the store places it anew when this goes.
class NoteStore::NoteEdit {
 public:
  ~NoteEdit();
  NoteEdit(const NoteEdit&) = delete;
  NoteEdit& operator=(const NoteEdit&) = delete;
  Note* operator->() const { return note_; }
  Note& operator*() const { return *note_; }
  Note* get() const { return note_; }
  explicit operator bool() const { return note_ != nullptr; }

 private:
  friend class NoteStore;
  NoteEdit(NoteStore& store, std::uint64_t key, Note* note);
  NoteStore* store_;
  Note* note_;
  Placing before_;
  std::uint64_t revision_ = 0;
};

}  // namespace vormo_core::store
