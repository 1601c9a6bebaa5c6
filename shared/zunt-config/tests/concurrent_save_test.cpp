// Two processes saving at once, lined up by pauses injected into their writes: the second
// starts once the first has its temporary, and the first renames its own only after the second
// has created one too and before the second has written anything into it.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "zunt_config/config.hpp"

namespace {

using namespace std::chrono_literals;
using zunt_test::ConfigFolder;

// A save_helper process with the test's configuration folder; killed if still running at the end.
class Saver {
 public:
  Saver(const ConfigFolder& folder, std::vector<std::string> args) {
    args.insert(args.begin(), SAVE_HELPER);
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + (folder.root() / "xdg").string()};
    for (char** e = ::environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, SAVE_HELPER, nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Saver() {
    if (running()) ::kill(pid_, SIGKILL);
    wait();
  }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // SIGKILL, as a crash or the OOM killer would end it, and the exit collected.
  void kill() {
    if (running()) ::kill(pid_, SIGKILL);
    wait();
  }
  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }
  // The exit code, or -1 when the process did not exit normally.
  int wait() {
    if (pid_ > 0 && !status_) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    }
    return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST(ConcurrentSave, TheFileIsAlwaysOneWholeSave) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"antes"})");
  const std::string first_created = (folder.root() / "first-has-its-temporary").string();
  const std::string second_created = (folder.root() / "second-has-its-temporary").string();
  Saver first(folder, {"uno", "--signal-created", first_created, "--wait-before-rename", second_created});
  Saver second(folder, {"dos", "--wait-start", first_created, "--signal-created", second_created,
                        "--pause-created", "300"});
  ASSERT_TRUE(first.started() && second.started());

  // Every read while they run sees a whole JSON document.
  std::optional<std::string> broken;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while ((first.running() || second.running()) && std::chrono::steady_clock::now() < until) {
    auto text = folder.read("config.json");
    if (!text || !nlohmann::json::accept(*text)) {
      broken = text.value_or("(missing)");
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(broken) << "config.json read as [" << *broken << "]";
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(zunt_config::ZuntConfig::load().lang, "dos");  // renamed last
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.dir()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});  // no temporary left behind
}

// Saves killed before their rename leave their temporaries (the API key among them); a later
// save, or a load, removes those of processes that no longer run and nothing else.
TEST(KilledSave, ALaterSaveOrLoadRemovesTheTemporariesOfDeadWriters) {
  ConfigFolder folder;
  folder.write("credenciales.json", R"({"ai":{"llm":{"api_key":"sk-viejo"}}})");
  const std::string never = (folder.root() / "never").string();
  auto temporary_of = [&](pid_t pid) { return "credenciales.json.tmp-" + std::to_string(pid) + "-0"; };
  // Held at its first rename, once the credentials temporary holds the whole new file.
  auto hold = [&](Saver& saver) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      auto text = folder.read(temporary_of(saver.pid()));
      if (text && nlohmann::json::accept(*text)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  Saver live(folder, {"es", "--api-key", "k", "--wait-before-rename", never});
  ASSERT_TRUE(live.started() && hold(live));
  // Each killed save leaves the key behind, owner-only; the next save (of the next process)
  // removes it.
  std::optional<std::string> left;
  pid_t dead_pid = 0;
  for (int i = 0; i < 3; ++i) {
    Saver saver(folder, {"es", "--api-key", "sk-nuevo", "--wait-before-rename", never});
    ASSERT_TRUE(saver.started() && hold(saver));
    saver.kill();
    if (left) {
      EXPECT_FALSE(folder.exists(*left)) << *left;
    }
    left = temporary_of(saver.pid());
    dead_pid = saver.pid();
    EXPECT_EQ(folder.read(*left),
              "{\n  \"ai\": {\n    \"llm\": {\n      \"api_key\": \"sk-nuevo\"\n    }\n  }\n}");
    EXPECT_EQ(folder.mode(*left), 0600u);
  }
  // Names that only look like a dead writer's temporary, and this process's own.
  const std::string d = std::to_string(dead_pid);
  const std::set<std::string> others{"config.json.tmp",
                                     "config.json.tmp-" + d,
                                     "config.json.tmp-" + d + "-",
                                     "config.json.tmp-" + d + "-x",
                                     "notas.json.tmp-" + d + "-0",
                                     "config.json.tmp-" + std::to_string(::getpid()) + "-99"};
  for (const auto& name : others) folder.write(name, "x");
  std::filesystem::create_directory(folder.file("config.json.tmp-" + d + "-7"));

  auto names = [&] {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir()))
      out.insert(entry.path().filename());
    return out;
  };
  zunt_config::ZuntConfig record;
  record.lang = "en";
  record.ai.llm.api_key = "sk-nuevo";
  ASSERT_TRUE(record.save());
  std::set<std::string> expected = others;
  expected.insert(
      {"config.json", "credenciales.json", "config.json.tmp-" + d + "-7", temporary_of(live.pid())});
  EXPECT_EQ(names(), expected);

  live.kill();
  EXPECT_EQ(zunt_config::ZuntConfig::load(), record);
  expected.erase(temporary_of(live.pid()));
  EXPECT_EQ(names(), expected);
}

}  // namespace
