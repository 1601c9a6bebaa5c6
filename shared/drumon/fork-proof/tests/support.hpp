#pragma once
// Fixtures for the signed-log tests: hex in and out, seeds, and the outside
// tools that check our bytes (b3sum, python3-cryptography's Ed25519).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/hex.hpp"
#include "fork_proof/log_firmado.hpp"
#include "outside_tool/outside_tool.hpp"
#include "test_support.hpp"

namespace fork_proof_test {

// The record tests' hex, filled-array and b3sum fixtures serve these tests too.
using format_test::Bytes;
using format_test::concat;
using format_test::filled;
using format_test::hash_of;
using format_test::hex;
using format_test::unhex;
using outside_tool::b3sum;

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view spaced) {
  const Bytes bytes = unhex(spaced);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << spaced;
  for (std::size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

inline Bytes text_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The words python3-cryptography's Ed25519 prints for `script` (which sees
// Ed25519PrivateKey, Ed25519PublicKey, raw (the public key's raw bytes) and sys).
inline std::vector<std::string> python_ed25519(const std::string& script,
                                               const std::vector<std::string>& args,
                                               std::span<const std::uint8_t> input = {}) {
  std::vector<std::string> argv = {
      "python3", "-c",
      "import sys\n"
      "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey\n"
      "from cryptography.hazmat.primitives import serialization as s\n"
      "def raw(k): return k.public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex()\n" +
          script};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = outside_tool::run_tool(argv, input);
  EXPECT_EQ(run.exit_code, 0) << "python3 with the Debian package python3-cryptography is needed: "
                              << run.error << run.out;
  return outside_tool::words(run.out);
}

// The public key and signature python3-cryptography derives and makes for a
// raw Ed25519 seed and a message.
inline std::vector<std::string> python_sign(std::span<const std::uint8_t> seed,
                                            std::span<const std::uint8_t> message) {
  return python_ed25519(
      "k = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))\n"
      "print(raw(k.public_key()), k.sign(bytes.fromhex(sys.argv[2])).hex())\n",
      {hex(seed), hex(message)});
}

// How many of the (message, signature) pairs python3-cryptography accepts
// under `key`.
inline std::size_t python_accepted(
    const crypto::Ed25519PublicKey& key,
    const std::vector<std::pair<Bytes, crypto::Ed25519Signature>>& signed_messages) {
  std::string lines;
  for (const auto& [message, signature] : signed_messages)
    lines += hex(message) + " " + hex(signature) + "\n";
  const auto words = python_ed25519(
      "k = Ed25519PublicKey.from_public_bytes(bytes.fromhex(sys.argv[1]))\n"
      "n = 0\n"
      "for line in sys.stdin:\n"
      "    m, sig = line.split()\n"
      "    k.verify(bytes.fromhex(sig), bytes.fromhex(m))\n"
      "    n += 1\n"
      "print(n)\n",
      {hex(key)}, std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
  return words.size() == 1 ? std::stoul(words[0]) : 0;
}

// Every entry's signature over its digest, as python3-cryptography sees them.
inline std::size_t python_accepted_entries(const fork_proof::LogFirmado& log) {
  std::vector<std::pair<Bytes, crypto::Ed25519Signature>> pairs;
  for (const auto& e : log.entradas) {
    const auto digest = e.resumen();
    pairs.emplace_back(Bytes(digest.bytes.begin(), digest.bytes.end()), e.firma);
  }
  return python_accepted(log.clave_publica, pairs);
}

}  // namespace fork_proof_test
