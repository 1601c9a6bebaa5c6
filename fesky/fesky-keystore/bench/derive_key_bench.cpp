// One unlock's key derivation (Argon2id, 19,456 KiB, 2 passes, 1 lane) beside
// libsodium's crypto_pwhash with the same parameters, passphrase and salt.
// The two are registered in alternating rounds so machine noise falls on both.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench_smoke/smoke.hpp"
#include "fesky_keystore/encrypted_seed.hpp"

namespace {

constexpr std::string_view PASSPHRASE = "una frase de paso de prueba";
constexpr std::array<std::uint8_t, 16> SALT = {'s', 'a', 'l', ' ', 'd', 'e', ' ', 'p',
                                               'r', 'u', 'e', 'b', 'a', ' ', '1', '6'};

// A failed call, such as one without enough memory, aborts, so a derivation that did no work is
// never timed as a quick one.
void sodium_pwhash(std::array<std::uint8_t, 32>& out) {
  // The call below passes the salt as a bare pointer, so its length has to be settled here.
  static_assert(crypto_pwhash_SALTBYTES == SALT.size());
  // Memory is given in bytes: 19,456 * 1024 = 19,922,944. There is no lane argument, as
  // libsodium's Argon2id runs one lane.
  if (crypto_pwhash(out.data(), out.size(), PASSPHRASE.data(), PASSPHRASE.size(), SALT.data(),
                    fesky_keystore::ARGON2_PASSES, std::size_t{fesky_keystore::ARGON2_MEMORY_KIB} * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    std::fputs("crypto_pwhash failed\n", stderr);
    std::abort();
  }
}

// Both must compute the same key, or the comparison is of different work.
void check_same_output() {
  // The static initializer runs once, at the first benchmark's first call; later calls reuse its
  // result.
  static const bool checked = [] {
    // A negative value is the failure; 1 means the library was already initialized.
    if (sodium_init() < 0) std::abort();
    std::array<std::uint8_t, 32> theirs{};
    sodium_pwhash(theirs);
    const auto ours = fesky_keystore::derive_key(PASSPHRASE, SALT);
    if (!ours || !ours->equals(theirs)) {
      std::fputs("derive_key and crypto_pwhash disagree\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)checked;
}

void BM_DeriveKey(benchmark::State& state) {
  // Called before the timed loop, so the derivations made for the check stay out of the
  // measurement.
  check_same_output();
  for (auto _ : state) {
    auto key = fesky_keystore::derive_key(PASSPHRASE, SALT);
    benchmark::DoNotOptimize(key);
  }
}

void BM_SodiumPwhash(benchmark::State& state) {
  check_same_output();
  std::array<std::uint8_t, 32> out{};
  for (auto _ : state) {
    sodium_pwhash(out);
    benchmark::DoNotOptimize(out);
  }
}

// Registers while statics are initialized, before main. The order is BM_DeriveKey/round:0,
// BM_SodiumPwhash/round:0, BM_DeriveKey/round:1 and so on.
const bool registered = [] {
  for (int round = 0; round < 3; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark(("BM_DeriveKey" + suffix).c_str(), BM_DeriveKey)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(bench_smoke::seconds(0.5));
    benchmark::RegisterBenchmark(("BM_SodiumPwhash" + suffix).c_str(), BM_SodiumPwhash)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(bench_smoke::seconds(0.5));
  }
  return true;
}();

}  // namespace
