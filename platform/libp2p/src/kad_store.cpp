/*
 * Keeps records and provider entries in memory, under limits and with expiry times. Reads check
 * the expiry of the entries they touch, and a full sweep runs when a limit is reached or the owner
 * asks for it. This node's own provider entries live in a map apart from those of other peers, so
 * that peers can't crowd them out.
 */
#include "libp2p/kad_store.hpp"

#include <algorithm>

namespace libp2p::kad {

std::string_view to_string(StoreError e) {
  switch (e) {
    case StoreError::MaxRecords:
      return "el almacén de registros está lleno";
    case StoreError::ValueTooLarge:
      return "el valor es demasiado grande";
    case StoreError::MaxProviders:
      return "la clave ya tiene el máximo de proveedores";
    case StoreError::MaxProviderKeys:
      return "el almacén de proveedores está lleno";
  }
  // Reached only by a value outside the enumeration; the switch covers each named error.
  return "el almacén rechazó el registro";
}

std::expected<void, StoreError> MemoryStore::put(StoredRecord record) {
  if (record.value.size() > limits_.max_value_bytes) return std::unexpected(StoreError::ValueTooLarge);
  auto it = records_.find(record.key);
  if (it == records_.end()) {
    // Expired records are swept only when room is needed. The count is then taken again, and the
    // new record is refused if nothing was freed.
    if (records_.size() >= limits_.max_records) drop_expired();
    if (records_.size() >= limits_.max_records) return std::unexpected(StoreError::MaxRecords);
    // Copied out first, because the record, key included, is moved in the same call that needs the
    // key.
    auto key = record.key;
    records_.emplace(std::move(key), std::move(record));
  } else {
    // Replacing an existing key adds no entry, so it is allowed even when the store is full.
    it->second = std::move(record);
  }
  return {};
}

// The result points into the store, so it must not be kept across a later change. An expired entry
// is erased here and reads as absent.
const StoredRecord* MemoryStore::get(const std::vector<std::uint8_t>& key) {
  auto it = records_.find(key);
  if (it == records_.end()) return nullptr;
  if (it->second.expires <= now()) {
    records_.erase(it);
    return nullptr;
  }
  return &it->second;
}

void MemoryStore::remove(const std::vector<std::uint8_t>& key) {
  records_.erase(key);
}

std::expected<void, StoreError> MemoryStore::add_provider(const std::vector<std::uint8_t>& key,
                                                          ProviderRecord record) {
  if (record.addresses.size() > limits_.max_addresses_per_provider)
    record.addresses.resize(limits_.max_addresses_per_provider);
  // Own entries skip the key and provider limits, and there is at most one per key, so announcing
  // again just renews it.
  if (record.provider == local_) {
    own_.insert_or_assign(key, std::move(record));
    return {};
  }
  // Has to precede the lookup: it may erase the key altogether, which would leave an earlier
  // iterator dangling.
  drop_expired_providers(key);
  auto it = providers_.find(key);
  if (it == providers_.end()) {
    if (providers_.size() >= limits_.max_provider_keys) drop_expired();
    if (providers_.size() >= limits_.max_provider_keys) return std::unexpected(StoreError::MaxProviderKeys);
    it = providers_.emplace(key, std::vector<ProviderRecord>{}).first;
  }
  auto& list = it->second;
  const auto same = std::ranges::find(list, record.provider, &ProviderRecord::provider);
  if (same != list.end()) {
    *same = std::move(record);
    return {};
  }
  if (list.size() >= limits_.max_providers_per_key) {
    // The record expiring first gives way, unless that is the newcomer.
    const auto first = std::ranges::min_element(list, {}, &ProviderRecord::expires);
    // With a full list expiring at 100, 200 and 300, a newcomer expiring at 250 replaces the 100
    // one, while a newcomer expiring at 100 or sooner is refused.
    if (first->expires >= record.expires) return std::unexpected(StoreError::MaxProviders);
    *first = std::move(record);
    return {};
  }
  list.push_back(std::move(record));
  return {};
}

std::vector<ProviderRecord> MemoryStore::providers(const std::vector<std::uint8_t>& key) {
  drop_expired_providers(key);
  std::vector<ProviderRecord> out;
  if (const auto own = own_.find(key); own != own_.end()) out.push_back(own->second);
  if (const auto it = providers_.find(key); it != providers_.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

void MemoryStore::remove_provider(const std::vector<std::uint8_t>& key, const PeerId& provider) {
  if (provider == local_) {
    own_.erase(key);
    return;
  }
  const auto it = providers_.find(key);
  if (it == providers_.end()) return;
  std::erase_if(it->second, [&](const ProviderRecord& r) { return r.provider == provider; });
  // Empty lists are removed because each key counts towards max_provider_keys.
  if (it->second.empty()) providers_.erase(it);
}

std::vector<std::vector<std::uint8_t>> MemoryStore::provided() {
  drop_expired();
  std::vector<std::vector<std::uint8_t>> keys;
  // Returns copies of the keys, so the caller may change the store while walking them.
  for (const auto& [key, record] : own_) keys.push_back(key);
  return keys;
}

void MemoryStore::drop_expired_providers(const std::vector<std::uint8_t>& key) {
  const auto t = now();
  if (const auto own = own_.find(key); own != own_.end() && own->second.expires <= t) own_.erase(own);
  const auto it = providers_.find(key);
  if (it == providers_.end()) return;
  std::erase_if(it->second, [&](const ProviderRecord& r) { return r.expires <= t; });
  if (it->second.empty()) providers_.erase(it);
}

void MemoryStore::drop_expired() {
  const auto t = now();
  std::erase_if(records_, [&](const auto& entry) { return entry.second.expires <= t; });
  std::erase_if(own_, [&](const auto& entry) { return entry.second.expires <= t; });
  for (auto it = providers_.begin(); it != providers_.end();) {
    std::erase_if(it->second, [&](const ProviderRecord& r) { return r.expires <= t; });
    // Erasing yields the next valid iterator; advancing an erased one would be undefined.
    it = it->second.empty() ? providers_.erase(it) : std::next(it);
  }
}

}  // namespace libp2p::kad
