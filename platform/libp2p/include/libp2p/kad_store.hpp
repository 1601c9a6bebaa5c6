#pragma once
// The Kademlia DHT's record store, in memory and bounded: the node serves any
// peer, so the number of records, the size of a value, the providers of one
// key and the number of provider keys are all capped. A full store refuses,
// except that a key's full list of providers gives up its record expiring
// first for a newcomer that expires later. This node's own provider records
// are kept apart and count against no cap, so strangers cannot crowd them out.
// Expired entries are dropped whenever they are looked at.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string_view>
#include <vector>

#include "env/env.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"

namespace libp2p::kad {

struct StoreLimits {
  std::size_t max_records = 1024;
  std::size_t max_value_bytes = 8 * 1024;
  std::size_t max_providers_per_key = 20;
  std::size_t max_provider_keys = 1024;
  std::size_t max_addresses_per_provider = 8;
};

enum class StoreError { MaxRecords, ValueTooLarge, MaxProviders, MaxProviderKeys };
std::string_view to_string(StoreError e);

struct StoredRecord {
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> value;
  std::chrono::steady_clock::time_point expires;
};

struct ProviderRecord {
  PeerId provider;
  std::vector<Multiaddr> addresses;
  std::chrono::steady_clock::time_point expires;
};

class MemoryStore {
 public:
  // `clock` must outlive the store.
  MemoryStore(PeerId local, StoreLimits limits, const env::Clock& clock)
      : local_(std::move(local)), limits_(limits), clock_(&clock) {}

  // Replaces a record under the same key.
  std::expected<void, StoreError> put(StoredRecord record);
  const StoredRecord* get(const std::vector<std::uint8_t>& key);
  void remove(const std::vector<std::uint8_t>& key);

  // Replaces the same provider's record for the key.
  std::expected<void, StoreError> add_provider(const std::vector<std::uint8_t>& key, ProviderRecord record);
  // This node's own record first, when it provides the key.
  std::vector<ProviderRecord> providers(const std::vector<std::uint8_t>& key);
  void remove_provider(const std::vector<std::uint8_t>& key, const PeerId& provider);
  // The keys this node provides itself.
  std::vector<std::vector<std::uint8_t>> provided();

  void drop_expired();
  std::size_t record_count() const { return records_.size(); }
  // Keys with providers other than this node.
  std::size_t provider_key_count() const { return providers_.size(); }
  const StoreLimits& limits() const { return limits_; }

 private:
  std::chrono::steady_clock::time_point now() const { return clock_->steady(); }
  void drop_expired_providers(const std::vector<std::uint8_t>& key);

  PeerId local_;
  StoreLimits limits_;
  const env::Clock* clock_;
  std::map<std::vector<std::uint8_t>, StoredRecord> records_;
  std::map<std::vector<std::uint8_t>, std::vector<ProviderRecord>> providers_;  // others'
  std::map<std::vector<std::uint8_t>, ProviderRecord> own_;
};

}  // namespace libp2p::kad
