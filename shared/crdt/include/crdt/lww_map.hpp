#pragma once
// A last-writer-wins map: every key carries the stamp (timestamp, actor) of the
// last write that reached it, and the strictly greater stamp wins. Removals stay
// as tombstones so that older writes arriving later still lose; entries are
// never deleted.
//
// Wire form: the entry count, then per entry in key order the key and the slot
// (option byte, value when present, timestamp varint, actor varint). A stamp past
// MAX_TIMESTAMP does not read: no clock that counts writes gets there, and a map
// holding one would leave no later stamp for the next write to win with.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "compact/compact.hpp"
#include "crdt/join_semilattice.hpp"

namespace crdt::map {

inline constexpr std::uint64_t MAX_TIMESTAMP = std::uint64_t{1} << 62;

template <class V>
struct Slot {
  std::optional<V> value;  // nothing: the key was removed
  std::uint64_t timestamp = 0;
  std::uint64_t actor = 0;

  bool tombstone() const { return !value.has_value(); }
  // True when a write stamped (timestamp, actor) would replace this slot.
  bool loses_to(std::uint64_t ts, std::uint64_t by) const {
    return std::pair(ts, by) > std::pair(timestamp, actor);
  }

  bool operator==(const Slot&) const = default;
  COMPACT_FIELDS(value, timestamp, actor)
};

template <class K, class V>
class LwwMap {
 public:
  using Entries = std::map<K, Slot<V>>;

  LwwMap() = default;

  // Last-writer-wins write; an absent key takes it whatever the stamp.
  void set(K key, V value, std::uint64_t timestamp, std::uint64_t actor) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      entries_.emplace(std::move(key), Slot<V>{std::move(value), timestamp, actor});
    } else if (it->second.loses_to(timestamp, actor)) {
      it->second = Slot<V>{std::move(value), timestamp, actor};
    }
  }

  // Last-writer-wins removal; an absent key receives a tombstone.
  void remove(const K& key, std::uint64_t timestamp, std::uint64_t actor) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      entries_.emplace(key, Slot<V>{std::nullopt, timestamp, actor});
    } else if (it->second.loses_to(timestamp, actor)) {
      it->second = Slot<V>{std::nullopt, timestamp, actor};
    }
  }

  // The live value under `key`, or null for an absent key or a tombstone.
  const V* get(const K& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.value) return nullptr;
    return &*it->second.value;
  }

  // Number of live values (tombstones not counted).
  std::size_t len() const {
    std::size_t n = 0;
    for (const auto& [key, slot] : entries_) n += slot.value.has_value() ? 1 : 0;
    return n;
  }

  // The greatest timestamp of any slot, tombstones included; 0 when empty.
  std::uint64_t max_timestamp() const {
    std::uint64_t best = 0;
    for (const auto& [key, slot] : entries_) best = slot.timestamp > best ? slot.timestamp : best;
    return best;
  }

  // The slots written strictly after `since`: a delta a peer can join to catch up.
  LwwMap desde_timestamp(std::uint64_t since) const {
    LwwMap out;
    for (const auto& [key, slot] : entries_) {
      if (slot.timestamp > since) out.entries_.emplace_hint(out.entries_.end(), key, slot);
    }
    return out;
  }

  // The merge: per key the slot with the strictly greater stamp; on equal
  // stamps this map's slot stays.
  LwwMap join(const LwwMap& other) const {
    LwwMap out = *this;
    for (const auto& [key, slot] : other.entries_) {
      auto it = out.entries_.find(key);
      if (it == out.entries_.end()) {
        out.entries_.emplace(key, slot);
      } else if (it->second.loses_to(slot.timestamp, slot.actor)) {
        it->second = slot;
      }
    }
    return out;
  }

  const Entries& entries() const { return entries_; }

  void serialize(compact::Writer& w) const { w.write(entries_); }
  // Reads one map from the front of `bytes`. A key repeated in the input keeps
  // its later entry outright.
  static std::expected<LwwMap, compact::CompactError> deserialize(std::span<const std::uint8_t> bytes) {
    return compact::decode_compact<LwwMap>(bytes);
  }

  bool operator==(const LwwMap&) const = default;

  friend void compact_write(compact::Writer& w, const LwwMap& m) { w.write(m.entries_); }
  friend void compact_read(compact::Reader& r, LwwMap& m) {
    r.read(m.entries_);
    for (const auto& [key, slot] : m.entries_) {
      if (slot.timestamp > MAX_TIMESTAMP) {
        r.fail(compact::CompactError::RecordMismatch);
        break;
      }
    }
  }

 private:
  Entries entries_;
};

}  // namespace crdt::map
