#pragma once
// A fuzz target, written once for two builds:
//
//   FUZZ_TARGET(notes_file) { ...; return 0; }
//
// In a libFuzzer build (FUZZING_LIBFUZZER) the body is the process's
// LLVMFuzzerTestOneInput; in the test build it is registered, and the
// component's test binary runs it over the committed seeds in
// fuzz/corpus/<name>/. A broken property calls `fuzzing::check`, which aborts
// with the property's text, so libFuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace fuzzing {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;
  const char* corpus;  // folder of seed files
  Entry entry;
};

// Test build only: records a target for the seed test; always true.
bool register_target(Target target);

inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: %s does not hold\n", property);
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> as_bytes(const std::uint8_t* data, std::size_t size) {
  return {data, size};
}

}  // namespace fuzzing

#if defined(FUZZING_LIBFUZZER)
#define FUZZ_TARGET(NAME)                                                                 \
  static int fuzz_entry_##NAME(const std::uint8_t* data, std::size_t size);              \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {    \
    return fuzz_entry_##NAME(data, size);                                                 \
  }                                                                                       \
  static int fuzz_entry_##NAME([[maybe_unused]] const std::uint8_t* data,                \
                               [[maybe_unused]] std::size_t size)
#else
// FUZZ_CORPUS_DIR: the component's fuzz/corpus folder, defined by the build.
#define FUZZ_TARGET(NAME)                                                                 \
  static int fuzz_entry_##NAME(const std::uint8_t* data, std::size_t size);              \
  [[maybe_unused]] static const bool fuzz_registered_##NAME =                             \
      ::fuzzing::register_target({#NAME, FUZZ_CORPUS_DIR "/" #NAME, &fuzz_entry_##NAME}); \
  static int fuzz_entry_##NAME([[maybe_unused]] const std::uint8_t* data,                \
                               [[maybe_unused]] std::size_t size)
#endif
