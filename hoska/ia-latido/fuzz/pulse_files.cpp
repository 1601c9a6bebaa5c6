// Heartbeat files as the reader finds them, whatever another process of the
// user left there: an in-use file and a last-call file from the input (split
// at its first 0xff byte, which no text holds). The reader lists at most one
// of each, with fields free of tabs and line breaks, an in-use file only
// while it is fresh; a file it read and did not list it removes. A call the
// writer announces and closes with texts from the input reads back as written.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "env/env.hpp"
#include "fuzzing/scratch.hpp"
#include "fuzzing/target.hpp"
#include "ia_latido/latido.hpp"
#include "ia_latido/pulso.hpp"

namespace {

using fuzzing::check;
namespace fs = std::filesystem;

constexpr std::uint64_t NOW_US = 1'700'000'000'000'000;
constexpr std::uint64_t IN_USE_MAX_AGE_US = 600'000'000;
constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;
// Texts of the written call: a backend or model name, an error's first line.
constexpr std::size_t MAX_TEXT = 200;

const fs::path& root() {
  return fuzzing::scratch_folder();
}

// Empty heartbeat folders under the root.
void clear() {
  for (const char* folder : {"uso", "ultimo"}) {
    std::error_code ignored;
    fs::remove_all(root() / folder, ignored);
    fs::create_directory(root() / folder);
    fs::permissions(root() / folder, fs::perms::owner_all);
  }
}

void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool plain_field(std::string_view field) {
  return field.find_first_of("\t\n") == std::string_view::npos;
}

void check_found_files(std::string_view in_use, std::string_view last_call, const env::Clock& clock) {
  clear();
  const auto in_use_file = root() / "uso" / ("fuzz-" + std::to_string(::getpid()) + "-1");
  put(in_use_file, in_use);
  put(root() / "ultimo" / "fuzz", last_call);
  const auto pulse = ia_latido::leer_en(root(), clock);
  check(pulse.usos.size() <= 1 && pulse.ultimos.size() <= 1, "one file lists at most one call");
  for (const auto& uso : pulse.usos) {
    check(plain_field(uso.app) && plain_field(uso.backend) && plain_field(uso.modelo),
          "fields hold no tab or line break");
    check(uso.inicio_us >= NOW_US || NOW_US - uso.inicio_us <= IN_USE_MAX_AGE_US, "a listed call is fresh");
  }
  for (const auto& last : pulse.ultimos) {
    check(plain_field(last.app) && plain_field(last.backend) && plain_field(last.modelo) &&
              plain_field(last.error),
          "fields hold no tab or line break");
  }
  // A file too long or not UTF-8 is not read, and so left.
  const bool readable = in_use.size() <= MAX_FILE_BYTES && ::env::is_valid_utf8(in_use);
  if (readable)
    check(fs::exists(in_use_file) == !pulse.usos.empty(), "an in-use file read is listed or removed");
}

void check_written_call(std::string_view backend, std::string_view model, env::FakeClock& clock) {
  clear();
  backend = backend.substr(0, MAX_TEXT);
  model = model.substr(0, MAX_TEXT);
  auto latido = ia_latido::anunciar_en(root(), "fuzz", backend, model, clock);
  const auto during = ia_latido::leer_en(root(), clock);
  check(during.usos.size() == 1, "an announced call is listed");
  const ia_latido::Uso expected{"fuzz", ia_latido::limpio(backend), ia_latido::limpio(model), NOW_US};
  check(during.usos[0] == expected, "an announced call reads back as written");

  clock.advance(std::chrono::milliseconds(1500));
  std::move(latido).cerrar(false, model);
  const auto after = ia_latido::leer_en(root(), clock);
  check(after.usos.empty() && after.ultimos.size() == 1, "a closed call leaves only its last-call line");
  const auto& last = after.ultimos[0];
  check(last.app == "fuzz" && last.backend == expected.backend && last.modelo == expected.modelo &&
            !last.ok && last.ts_us == NOW_US + 1'500'000 && last.duracion_ms == 1500,
        "a closed call reads back as written");
  const auto first_line = model.substr(0, model.find('\n'));
  if (first_line == model) check(last.error == expected.modelo, "a failure keeps its error's first line");
  check(plain_field(last.error), "fields hold no tab or line break");
}

}  // namespace

FUZZ_TARGET(pulse_files) {
  const auto text = fuzzing::as_text(data, size);
  const auto split = text.find('\xff');
  const auto in_use = text.substr(0, split);
  const auto last_call = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
  env::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::microseconds(NOW_US))};
  check_found_files(in_use, last_call, clock);
  check_written_call(in_use, last_call, clock);
  return 0;
}
