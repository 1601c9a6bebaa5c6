#pragma once
// Scratch trees for the readers and the recorder for the launch tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_bus/process.hpp"
#include "env/env.hpp"
#include "outside_tool/outside_tool.hpp"

namespace app_bus::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder with the user's and the system's folders inside it, named
// to the readers through a fake environment (nothing real is read).
class Tree {
 public:
  Tree() { reset_env({}); }

  fs::path root() const { return scratch_.path(); }
  fs::path data_home() const { return root() / "data-home"; }
  fs::path data_dir() const { return root() / "usr-share"; }
  fs::path apps() const { return root() / "config" / "pelandor" / "apps"; }

  // Writes `text` at `relative` below the root, creating the folders.
  fs::path write(const fs::path& relative, std::string_view text) const {
    const fs::path path = root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path app_file(const std::string& name, std::string_view text) const {
    return write(fs::relative(apps(), root()) / name, text);
  }
  fs::path desktop_file(const fs::path& data, const std::string& name, std::string_view text) const {
    return write(fs::relative(data, root()) / "applications" / name, text);
  }

  // The fake environment: the tree's folders, overridden or extended by `vars`.
  void reset_env(std::vector<std::pair<std::string, std::string>> vars) {
    env::FakeEnv fake{{"XDG_DATA_HOME", data_home().string()},
                      {"XDG_DATA_DIRS", data_dir().string()},
                      {"XDG_CONFIG_HOME", (root() / "config").string()}};
    for (auto& [name, value] : vars) fake.set(name, value);
    scope_.reset();
    scope_ = std::make_unique<env::ScopedEnv>(std::move(fake));
  }

 private:
  outside_tool::ScratchDir scratch_{TEST_BINARY_DIR};
  std::unique_ptr<env::ScopedEnv> scope_;
};

// What the recorder was started with.
struct Record {
  std::string xdg_data_dirs;
  std::string descriptors;
  std::string sigpipe;
  std::vector<std::string> argv;
};

// Children start on a PATH holding only the tree's "bin" folder, where
// `install` puts links to the recorder under any program name.
class Recorder {
 public:
  explicit Recorder(const Tree& tree) : bin_(tree.root() / "bin"), record_(tree.root() / "record") {
    fs::create_directories(bin_);
    environment({});
  }

  void install(const std::string& name) const { fs::create_symlink(APP_BUS_RECORDER, bin_ / name); }

  // The children's environment: PATH, the record file and `vars`.
  void environment(const std::vector<std::pair<std::string, std::string>>& vars) {
    std::vector<std::string> entries = {"PATH=" + bin_.string(), "APP_BUS_RECORD=" + record_.string()};
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    seam_.reset();
    seam_ = std::make_unique<ScopedChildEnvironment>(std::move(entries));
  }

  // Waits for the child, then reads what it recorded (none when nothing ran).
  std::optional<Record> after(std::optional<Process> process) const {
    if (process) {
      EXPECT_EQ(process->wait(), 0);
    }
    return read();
  }
  std::optional<Record> read() const {
    if (!fs::exists(record_)) return std::nullopt;
    const std::string bytes = read_file(record_);
    std::vector<std::string> items;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      items.push_back(bytes.substr(start, end - start));
    }
    if (items.size() < 4) return std::nullopt;
    fs::remove(record_);
    return Record{items[0], items[1], items[2], {items.begin() + 3, items.end()}};
  }

 private:
  fs::path bin_;
  fs::path record_;
  std::unique_ptr<ScopedChildEnvironment> seam_;
};

}  // namespace app_bus::testing
