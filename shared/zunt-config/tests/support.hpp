/*
 * Gives a test its own zunt folder under a fresh temporary root, a fake environment that leads
 * there for as long as the object lives, and a recorder of diagnostics. Constructing the folder
 * object makes only the root; the first write creates the zunt folder, so a test can begin without
 * one.
 */
#pragma once
// A private configuration folder per test, with the environment pointing at it.

#include <sys/stat.h>
#include <unistd.h>

#include <env/env.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zunt_config/diagnostics.hpp"

namespace zunt_test {

namespace fs = std::filesystem;

class ConfigFolder {
 public:
  ConfigFolder() {
    // mkdtemp fills in the six X in place, so root_ can be taken only after it has run.
    std::string pattern = (fs::temp_directory_path() / "zunt-config-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    env_ = std::make_unique<env::ScopedEnv>(env::FakeEnv{{"XDG_CONFIG_HOME", (root_ / "xdg").string()}});
  }
  ~ConfigFolder() {
    env_.reset();
    // With an error code, a failed removal is dropped instead of thrown from the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

  const fs::path& root() const { return root_; }
  fs::path dir() const { return root_ / "xdg" / "zunt"; }
  fs::path file(const std::string& name) const { return dir() / name; }

  void write(const std::string& name, const std::string& content) const {
    fs::create_directories(dir());
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool exists(const std::string& name) const { return fs::exists(file(name)); }
  unsigned mode(const std::string& name) const {
    struct stat st {};
    // 0 also answers for a file that stat cannot reach, such as a missing one.
    if (::stat(file(name).c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

 private:
  fs::path root_;
  std::unique_ptr<env::ScopedEnv> env_;
};

// Collects the diagnostic events emitted while it lives.
class DiagnosticLog {
 public:
  DiagnosticLog()
      : scope_([this](const zunt_config::Diagnostic& d) {
          std::lock_guard lock(mutex_);
          events_.push_back(d);
        }) {}
  std::vector<zunt_config::Diagnostic> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<zunt_config::Diagnostic> events_;
  // Declared last, so it starts after the mutex and the list its lambda uses and ends before them.
  zunt_config::ScopedDiagnosticReceiver scope_;
};

}  // namespace zunt_test
