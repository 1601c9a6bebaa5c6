#pragma once
// The fixed domain-separation tags of the family's signed and hashed messages.
//
// Every fixed-layout message that is signed or hashed begins with one of these,
// so bytes signed for one purpose can never be read as another's. Each tag is
// ASCII and of the exact width its message reserves (the width is part of the
// type, so a literal of another length does not compile). They stay the same
// in every build that must interoperate: changing one invalidates every
// signature made with it. New tags go here and into ALL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace format::domain_tags {

template <std::size_t N>
class DomainTag {
 public:
  static constexpr std::size_t SIZE = N;

  // A literal of exactly N printable ASCII characters.
  consteval explicit DomainTag(const char (&text)[N + 1]) {
    for (std::size_t i = 0; i < N; ++i) {
      if (text[i] < 0x20 || text[i] > 0x7e) throw "domain tags are printable ASCII";
      text_[i] = text[i];
      bytes_[i] = static_cast<std::uint8_t>(text[i]);
    }
  }

  constexpr std::span<const std::uint8_t, N> bytes() const { return bytes_; }
  constexpr std::string_view text() const { return {text_.data(), N}; }

 private:
  // Kept twice so both views stay usable in constant expressions.
  std::array<char, N> text_{};
  std::array<std::uint8_t, N> bytes_{};
};

// Key rotation: old key, new key, time (followed by a version byte).
inline constexpr DomainTag<18> KEY_ROTATION{"FESKY-KEY-ROTATION"};
// Key revocation: revoked key, reason, time, optional value (followed by a version byte).
inline constexpr DomainTag<16> KEY_REVOCATION{"FESKY-KEY-REVOKE"};
// An attested claim: subject, stamp, label, value.
inline constexpr DomainTag<16> CLAIM{"FESKY-CLAIM-SIGN"};
// A retraction: what is retracted, stamp.
inline constexpr DomainTag<19> RETRACTION{"FESKY-RETRACTION-V1"};
// An epoch seal of a sovereign account (followed by a 16-bit version).
inline constexpr DomainTag<17> EPOCH_SEAL{"FORMAT-EPOCH-SEAL"};
// An agent grant: agent, level, text, window (followed by a version byte).
inline constexpr DomainTag<20> AGENT_GRANT{"FORMAT-AGENT-GRANT-1"};
// A unit grant: unit, level, window (followed by a version byte).
inline constexpr DomainTag<19> UNIT_GRANT{"FORMAT-UNIT-GRANT-1"};
// The genesis of a sovereign account's epoch: epoch, base total, anchor
// (after a 16-bit version).
inline constexpr DomainTag<35> ACCOUNT_GENESIS{"FORMAT-SOVEREIGN-ACCOUNT-GENESIS-V1"};

// The document engine's library keys: catalogue entry keys, text cones and
// lent-axis keys all begin with it, so pins stored in loans compare only
// under this value.
inline constexpr DomainTag<18> LIBRARY_KEY{"DRAVO-BIBLIOTECA-1"};

inline constexpr std::array<std::string_view, 9> ALL = {
    KEY_ROTATION.text(), KEY_REVOCATION.text(), CLAIM.text(),      RETRACTION.text(),
    EPOCH_SEAL.text(),   AGENT_GRANT.text(),    UNIT_GRANT.text(), ACCOUNT_GENESIS.text(),
    LIBRARY_KEY.text(),
};

// No tag is another's prefix (so in particular no two are equal): a message of
// one kind never begins with the tag of another.
consteval bool prefix_free(const auto& tags) {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    for (std::size_t j = 0; j < tags.size(); ++j) {
      if (i != j && tags[j].starts_with(tags[i])) return false;
    }
  }
  return true;
}
static_assert(prefix_free(ALL), "domain tags must be distinct and prefix-free");

}  // namespace format::domain_tags
