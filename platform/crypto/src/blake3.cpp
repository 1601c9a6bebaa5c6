/*
 * Wraps the BLAKE3 C library in a copyable incremental hasher with plain, keyed and derive-key
 * modes, plus one-shot helpers built on it. The C state lives in the raw array storage_, which
 * c_state casts back for the library calls. Construction records the mode and then runs the
 * matching init; bytes go in through update and come out through the const finalize calls, so a
 * caller may read a digest and keep feeding.
 */
#include "crypto/blake3.hpp"

#include <blake3.h>
#include <sodium.h>

#include <cstring>
#include <type_traits>

#include "sodium_init.hpp"

namespace crypto {
namespace {

// The copy operations use memcpy, which is defined only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<blake3_hasher>);

// The C library detects the CPU's instruction sets on first use and caches the
// answer in a global; doing that once up front keeps later threads read-only.
void detect_cpu_once() {
  static const bool detected = [] {
    blake3_hasher h;
    blake3_hasher_init(&h);
    // Two chunks, so that update also enters the library's multi-chunk path.
    std::uint8_t probe[BLAKE3_CHUNK_LEN * 2] = {};
    blake3_hasher_update(&h, probe, sizeof probe);
    return true;
  }();
  (void)detected;
}

blake3_hasher* c_state(void* p) {
  return static_cast<blake3_hasher*>(p);
}
const blake3_hasher* c_state(const void* p) {
  return static_cast<const blake3_hasher*>(p);
}

}  // namespace

// Leaves the C state unstarted: whoever delegates here must run an init function before update.
Blake3Hasher::Blake3Hasher(Mode mode) : mode_(mode) {
  // A library upgrade that changes the struct's size stops the build here.
  static_assert(sizeof(blake3_hasher) == sizeof(storage_), "storage_ must hold blake3_hasher exactly");
  static_assert(alignof(blake3_hasher) <= 8);
  detect_cpu_once();
}

Blake3Hasher::Blake3Hasher() : Blake3Hasher(Mode::Plain) {
  blake3_hasher_init(c_state(state()));
}

Blake3Hasher Blake3Hasher::keyed(std::span<const std::uint8_t, BLAKE3_KEY_BYTES> key) {
  Blake3Hasher h(Mode::Keyed);
  blake3_hasher_init_keyed(c_state(h.state()), key.data());
  return h;
}

Blake3Hasher Blake3Hasher::derive_key(std::string_view context) {
  Blake3Hasher h(Mode::DeriveKey);
  // The raw variant takes a length, as a string_view need not end in a null character.
  blake3_hasher_init_derive_key_raw(c_state(h.state()), context.data(), context.size());
  return h;
}

Blake3Hasher::Blake3Hasher(const Blake3Hasher& other) : mode_(other.mode_) {
  std::memcpy(storage_, other.storage_, sizeof storage_);
}

Blake3Hasher& Blake3Hasher::operator=(const Blake3Hasher& other) {
  if (this != &other) {
    std::memcpy(storage_, other.storage_, sizeof storage_);
    // The destructor reads mode_ to decide on wiping, so it must travel with the state.
    mode_ = other.mode_;
  }
  return *this;
}

Blake3Hasher::~Blake3Hasher() {
  // A keyed state holds the key, a derive-key state the buffered key material.
  if (mode_ != Mode::Plain) sodium_memzero(storage_, sizeof storage_);
}

void* Blake3Hasher::state() {
  return storage_;
}
const void* Blake3Hasher::state() const {
  return storage_;
}

Blake3Hasher& Blake3Hasher::update(std::span<const std::uint8_t> bytes) {
  blake3_hasher_update(c_state(state()), bytes.data(), bytes.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update(std::string_view bytes) {
  blake3_hasher_update(c_state(state()), bytes.data(), bytes.size());
  return *this;
}

Hash Blake3Hasher::finalize() const {
  Hash h;
  blake3_hasher_finalize(c_state(state()), h.bytes.data(), h.bytes.size());
  return h;
}

// offset counts bytes into the output stream: 64 skips the first 64 bytes.
void Blake3Hasher::finalize_into(std::span<std::uint8_t> out, std::uint64_t offset) const {
  blake3_hasher_finalize_seek(c_state(state()), offset, out.data(), out.size());
}

// Drops the input but keeps the key or context, so mode_ stays right.
void Blake3Hasher::reset() {
  blake3_hasher_reset(c_state(state()));
}

Hash blake3(std::span<const std::uint8_t> bytes) {
  // The temporary lives until the full expression ends, so update's returned reference is still
  // valid for finalize.
  return Blake3Hasher().update(bytes).finalize();
}

Hash blake3(std::string_view bytes) {
  return Blake3Hasher().update(bytes).finalize();
}

void blake3_xof(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
  Blake3Hasher().update(bytes).finalize_into(out);
}

Hash blake3_keyed(std::span<const std::uint8_t, BLAKE3_KEY_BYTES> key, std::span<const std::uint8_t> bytes) {
  return Blake3Hasher::keyed(key).update(bytes).finalize();
}

void blake3_derive_key(std::string_view context, std::span<const std::uint8_t> key_material,
                       std::span<std::uint8_t> out) {
  Blake3Hasher::derive_key(context).update(key_material).finalize_into(out);
}

}  // namespace crypto
