// Saves a record whose language is the first argument, with pauses injected into the file
// writes, so that tests can line two saving processes up against each other:
//   save_helper <lang> [--wait-start FILE] [--signal-created FILE] [--pause-created MS]
//                      [--wait-before-rename FILE] [--api-key KEY]
// --wait-start holds the save until FILE exists, --signal-created creates FILE once the
// temporary exists, --pause-created waits after that, --wait-before-rename holds the final
// rename until FILE exists (the first rename: the credentials file's when there is an API key),
// --api-key gives the record that key. No wait lasts more than 5 s.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "files.hpp"
#include "zunt_config/config.hpp"

namespace {

std::string wait_start;
std::string signal_created;
int pause_created_ms = 0;
std::string wait_before_rename;
std::string api_key;

void wait_for(const std::string& file) {
  for (int i = 0; i < 5000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void hook(zunt_config::detail::WriteStage stage, const std::filesystem::path&) {
  using zunt_config::detail::WriteStage;
  if (stage == WriteStage::TemporaryCreated) {
    if (!signal_created.empty())
      ::close(::open(signal_created.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_created_ms));
  } else if (!wait_before_rename.empty()) {
    wait_for(wait_before_rename);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--wait-start") {
      wait_start = value;
    } else if (option == "--signal-created") {
      signal_created = value;
    } else if (option == "--pause-created") {
      pause_created_ms = std::atoi(value);
    } else if (option == "--wait-before-rename") {
      wait_before_rename = value;
    } else if (option == "--api-key") {
      api_key = value;
    } else {
      return 2;
    }
  }
  zunt_config::detail::set_write_hook(hook);
  if (!wait_start.empty()) wait_for(wait_start);
  zunt_config::ZuntConfig record;
  record.lang = argv[1];
  record.ai.llm.api_key = api_key;
  auto saved = record.save();
  if (!saved) {
    std::fprintf(stderr, "%s\n", zunt_config::to_string(saved.error()).c_str());
    return 1;
  }
  return 0;
}
