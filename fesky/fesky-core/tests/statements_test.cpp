/*
 * Signed statements are tested for their exact bytes and for what their checks accept and refuse.
 * The usual pattern is to create a valid statement, copy it, alter one field and look at the
 * error, which also shows the order of the checks. Byte layouts are compared with hand-written
 * hex, since a change that signs and verifies consistently with itself would otherwise pass.
 * Multi-signature tests compare whole verdicts in the order valid, invalid, distinct.
 */
#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "fesky_core/attestation.hpp"
#include "fesky_core/lifecycle.hpp"
#include "fesky_core/multisig.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using fesky_core::FeskyError;
using fesky_core::attestation::Attestation;
using fesky_core::attestation::Claim;
using fesky_core::identity::IdentityId;
using fesky_core::identity::Keypair;
using fesky_core::lifecycle::KeyRotation;
using fesky_core::lifecycle::Retractacion;
using fesky_core::lifecycle::Revocation;
using fesky_core::lifecycle::RevReason;
using fesky_core::multisig::MultiSigError;
using fesky_core::multisig::MultiSignature;
using fesky_core::multisig::Verdict;
using Refs = std::vector<std::reference_wrapper<const Keypair>>;
using Bytes = std::vector<std::uint8_t>;

// The same number gives the same key pair in every test; different numbers stand for different
// signers.
Keypair key(std::uint64_t n) {
  crypto::SeededRandom random(n);
  return Keypair::generate(random);
}

std::array<std::uint8_t, 32> filled(std::uint8_t b) {
  std::array<std::uint8_t, 32> a;
  a.fill(b);
  return a;
}

// Spells out a repeated byte in hex: repeat("5c", 32) matches filled(0x5c).
std::string repeat(std::string_view two_digits, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += two_digits;
  return s;
}

// "FESKY-CLAIM-SIGN" and "FESKY-RETRACTION-V1": every signature depends on them.
constexpr std::string_view CLAIM_TAG_HEX = "4645534b592d434c41494d2d5349474e";
constexpr std::string_view RETRACTION_TAG_HEX = "4645534b592d52455452414354494f4e2d5631";

TEST(Claim, CanonicalBytes) {
  // With empty label and value the size is 16 for the tag, 32 for the subject and 3 * 8 for the
  // stamp and two lengths: 72.
  EXPECT_EQ(Claim{}.canonical_bytes().size(), 72u);
  // Stamp 0x0102 appears low byte first as 02 01, and the lengths 2 and 3 each take eight bytes
  // before their text.
  const Claim claim{filled(0x5c), 0x0102, {'a', 'b'}, {'x', 'y', 'z'}};
  EXPECT_EQ(crypto::to_hex(claim.canonical_bytes()), std::string(CLAIM_TAG_HEX) + repeat("5c", 32) +
                                                         "0201000000000000" + "0200000000000000" + "6162" +
                                                         "0300000000000000" + "78797a");
}

TEST(Attestation, VerifiesAndCatchesEveryAlteration) {
  const Keypair attester = key(1);
  const Keypair other = key(2);
  const auto attestation = Attestation::create(attester, Claim{filled(7), 42, {'l'}, {'v'}});
  EXPECT_EQ(attestation.attester, attester.identity_id());
  EXPECT_TRUE(attestation.verify().has_value());

  // Signature, id and key stay as they were, so the id check passes and the changed message fails.
  auto claim_changed = attestation;
  claim_changed.claim.value = {'w'};
  auto attester_changed = attestation;  // a broken signature too: the id is checked first
  attester_changed.attester = other.identity_id();
  attester_changed.signature[0] ^= 1;
  auto key_swapped = attestation;  // consistent id and key, but not the signer
  key_swapped.attester = other.identity_id();
  key_swapped.attester_key = other.public_key();
  EXPECT_EQ(claim_changed.verify().error(), FeskyError::InvalidSignature);
  EXPECT_EQ(attester_changed.verify().error(), FeskyError::AttesterMismatch);
  EXPECT_EQ(key_swapped.verify().error(), FeskyError::InvalidSignature);

  // The hash input is rebuilt by hand: 74 claim bytes, 32 of key and 64 of signature. Hashing it
  // with an outside tool pins the order of the parts.
  Bytes hashed = attestation.claim.canonical_bytes();
  hashed.insert(hashed.end(), attestation.attester_key.begin(), attestation.attester_key.end());
  hashed.insert(hashed.end(), attestation.signature.begin(), attestation.signature.end());
  EXPECT_EQ(attestation.stable_hash().to_hex(), outside_tool::b3sum(hashed));
}

TEST(MultiSignature, RepeatedSignerCountsOnceTowardsTheThreshold) {
  const Keypair k = key(1);
  const Bytes message = {1, 2, 3};
  // The vector holds references, so k has to outlive the call.
  const auto multi = MultiSignature::create(Refs{k, k, k}, message);
  ASSERT_EQ(multi.signatures.size(), 3u);
  // All three signatures verify, but they share one signer id.
  EXPECT_EQ(multi.verdict(message), (Verdict{3, 0, 1}));
  const auto failed = multi.verify_threshold(message, 2);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (MultiSigError{1, 2}));
  EXPECT_EQ(fesky_core::multisig::to_string(failed.error()),
            "multifirma insuficiente: 1 firmantes distintos válidos, se requerían 2");
  // Comparing with a Verdict also requires that the result holds a value, so an error would fail
  // here.
  EXPECT_EQ(multi.verify_threshold(message, 1), (Verdict{3, 0, 1}));
}

TEST(MultiSignature, CountsGoodBadAndUnadmittedSignatures) {
  const Keypair a = key(1);
  const Keypair b = key(2);
  const Keypair c = key(3);
  const Bytes message = {9};
  auto multi = MultiSignature::create(Refs{a, b, c}, message);
  // The signer id stays intact, so c still counts as invalid wherever c is admitted.
  multi.signatures[2].signature[5] ^= 0x40;  // c's signature broken
  // The signature and key still match each other; the wrong id alone makes it invalid.
  auto mislabelled = multi.signatures[0];    // a's signature claimed for b's id
  mislabelled.signer = b.identity_id();
  multi.signatures.push_back(mislabelled);

  EXPECT_TRUE(MultiSignature::firma_valida(multi.signatures[0], message));
  EXPECT_FALSE(MultiSignature::firma_valida(mislabelled, message));
  // Valid: a and b. Invalid: c's broken signature and the mislabelled one. Distinct: a and b.
  EXPECT_EQ(multi.verdict(message), (Verdict{2, 2, 2}));
  EXPECT_EQ(multi.verify_threshold(message, 2), (Verdict{2, 2, 2}));  // invalid ones do not fail it
  EXPECT_EQ(multi.verify_threshold(message, 0), (Verdict{2, 2, 2}));
  // No signatures give zero distinct signers, which still meets a threshold of 0.
  EXPECT_EQ(MultiSignature{}.verify_threshold(message, 0), (Verdict{0, 0, 0}));

  // Only a and c admitted: b's good signature and the mislabelled one are ignored.
  const std::vector<IdentityId> admitted = {a.identity_id(), c.identity_id()};
  // What remains is a as valid and c as invalid.
  EXPECT_EQ(fesky_core::umbral::evaluar(multi.signatures, message, admitted), (Verdict{1, 1, 1}));
  EXPECT_EQ(multi.verify_threshold_in(message, 2, admitted).error(), (MultiSigError{1, 2}));
  const std::vector<IdentityId> both = {a.identity_id(), b.identity_id()};
  // c is skipped now. The mislabelled entry claims b's id, so it is admitted and counted as
  // invalid, yet b's own good signature still counts.
  EXPECT_EQ(multi.verify_threshold_in(message, 2, both), (Verdict{2, 1, 2}));
}

TEST(KeyRotation, BothKeysSignTheRotationMessage) {
  const Keypair old_key = key(1);
  const Keypair new_key = key(2);
  const auto rotation = KeyRotation::create(old_key, new_key, 1'700'000'000);
  EXPECT_TRUE(rotation.verify().has_value());
  EXPECT_EQ(rotation.old_id(), old_key.identity_id());
  EXPECT_EQ(rotation.new_id(), new_key.identity_id());
  const auto message = rotation.canonical_bytes();
  // The old key fills bytes 19 to 50 of the message; this pins its place ahead of the new key.
  EXPECT_EQ(crypto::to_hex(std::span(message).subspan(19, 32)), crypto::to_hex(old_key.public_key()));

  auto new_broken = rotation;
  // The old signature still passes, so the error comes from the second check.
  new_broken.new_signature[0] ^= 1;
  EXPECT_EQ(new_broken.verify().error(), FeskyError::InvalidSignature);
  auto stamp_changed = rotation;
  // The stamp is part of the message, so neither signature matches any more.
  stamp_changed.stamp += 1;
  EXPECT_EQ(stamp_changed.verify().error(), FeskyError::InvalidSignature);
  auto old_key_bad = rotation;  // the old check comes first
  // The new key is untouched and its broken signature could give just InvalidSignature, so
  // InvalidPublicKey must come from the old key.
  old_key_bad.old_key = {};
  old_key_bad.new_signature[0] ^= 1;
  EXPECT_EQ(old_key_bad.verify().error(), FeskyError::InvalidPublicKey);
}

TEST(Revocation, NeedsSignaturesAllValidAndAThresholdOfAdmittedSigners) {
  const Keypair target = key(9);
  const Keypair a = key(1);
  const Keypair b = key(2);
  const std::vector<IdentityId> admitted = {a.identity_id(), b.identity_id()};

  // Creating with no signers works and yields an empty list; signatures_valid() is what turns it
  // down.
  const auto none = Revocation::create(target.public_key(), RevReason::Compromised, 5, std::nullopt, Refs{});
  EXPECT_FALSE(none.signatures_valid());
  EXPECT_EQ(none.canonical_bytes().size(), 59u);

  // A present optional stamp adds eight bytes: 59 + 8 = 67.
  const auto revocation = Revocation::create(target.public_key(), RevReason::Superseded, 5, 6, Refs{a, b});
  EXPECT_EQ(revocation.canonical_bytes().size(), 67u);
  EXPECT_EQ(revocation.canonical_bytes()[49], 2);  // the reason byte
  EXPECT_TRUE(revocation.signatures_valid());
  EXPECT_EQ(revocation.verify(2, admitted), (Verdict{2, 0, 2}));
  // With b not admitted, b's signature is ignored and one distinct signer remains of the two
  // required.
  EXPECT_EQ(revocation.verify(2, std::vector<IdentityId>{a.identity_id()}).error(), (MultiSigError{1, 2}));
  EXPECT_EQ(revocation.target_id(), target.identity_id());

  auto one_broken = revocation;
  // Index 1 is b's signature, as signatures keep the order of the signers. One bad entry is enough
  // for signatures_valid() to refuse.
  one_broken.signatures.signatures[1].signature[0] ^= 1;
  EXPECT_FALSE(one_broken.signatures_valid());
  auto optional_dropped = revocation;  // the optional stamp is signed
  // Dropping it shortens the rebuilt message from 67 to 59 bytes, so both signatures fail.
  optional_dropped.optional_stamp.reset();
  EXPECT_FALSE(optional_dropped.signatures_valid());
}

TEST(Retractacion, CanonicalBytesAndChecks) {
  const Keypair retractor = key(4);
  const auto retraction = Retractacion::create(retractor, filled(0x3e), 0x0a0b);
  // Stamp 0x0a0b is written low byte first, as 0b 0a and six zero bytes.
  EXPECT_EQ(crypto::to_hex(retraction.canonical_bytes()),
            std::string(RETRACTION_TAG_HEX) + repeat("3e", 32) + "0b0a000000000000");
  EXPECT_TRUE(retraction.verify().has_value());

  auto mismatch = retraction;
  // Key and signature still belong together; the id alone is wrong, and it is compared first.
  mismatch.retractor = key(5).identity_id();
  EXPECT_EQ(mismatch.verify().error(), FeskyError::AttesterMismatch);
  auto retargeted = retraction;
  // Flipping one bit in the last target byte shows that the target is signed to its end.
  retargeted.target[31] ^= 1;
  EXPECT_EQ(retargeted.verify().error(), FeskyError::InvalidSignature);
}

}  // namespace
