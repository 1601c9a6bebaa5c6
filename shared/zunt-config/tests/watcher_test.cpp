/*
 * Checks how inotify events are classified, and then how a live ConfigWatcher behaves on a real
 * folder. The live tests write, rename or delete files and wait for the watcher's thread to run a
 * callback, which Calls records under a mutex and signals through a condition variable. Callback
 * counts are totals since the start of the test, so the steps of a test build on one another. A
 * wait that is expected to time out shows that no further callback came.
 */
#include "zunt_config/watcher.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/inotify.h>

#include <condition_variable>
#include <thread>

#include "inotify_events.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using zunt_config::ConfigWatcher;
using zunt_config::ZuntConfig;
using zunt_test::ConfigFolder;

// Records each callback with its time and the thread's name.
class Calls {
 public:
  // The returned function keeps a pointer to this object, which must therefore outlive the watcher
  // that holds it.
  ConfigWatcher::Callback callback() {
    return [this](ZuntConfig config) {
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(mutex_);
      configs_.push_back(std::move(config));
      times_.push_back(steady::now());
      thread_name_ = name;
      changed_.notify_all();
    };
  }
  // Waits until `count` callbacks have happened, or `limit` has passed.
  bool wait_for(std::size_t count, steady::duration limit) {
    std::unique_lock lock(mutex_);
    // The count is tested under the lock before any waiting, so callbacks that came earlier are
    // not missed.
    return changed_.wait_for(lock, limit, [&] { return configs_.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return configs_.size();
  }
  ZuntConfig last() {
    std::lock_guard lock(mutex_);
    // Needs at least one recorded callback, since back() on an empty list is undefined; call it
    // after a wait_for that succeeded.
    return configs_.back();
  }
  steady::time_point first_time() {
    std::lock_guard lock(mutex_);
    return times_.front();
  }
  std::string thread_name() {
    std::lock_guard lock(mutex_);
    return thread_name_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ZuntConfig> configs_;
  std::vector<steady::time_point> times_;
  std::string thread_name_;
};

TEST(WatcherEvents, Classification) {
  using zunt_config::detail::WatchAction;
  const std::vector<std::string> watched{"config.json", "context.json"};
  struct Case {
    std::uint32_t mask;
    const char* name;
    WatchAction action;
  };
  // Names must match exactly: config.json.tmp and Config.json are ignored although they resemble a
  // watched file. The rows with an empty name concern the folder or the event queue itself, and
  // there the mask alone decides.
  const Case cases[] = {
      {IN_MOVED_TO, "config.json", WatchAction::Change},  // a save's final rename
      {IN_CREATE, "context.json", WatchAction::Change},
      {IN_MODIFY, "config.json", WatchAction::Change},
      {IN_DELETE, "config.json", WatchAction::Change},
      {IN_MOVED_FROM, "config.json", WatchAction::Change},
      {IN_CREATE, "config.json.tmp", WatchAction::Ignore},
      {IN_MODIFY, "credenciales.json", WatchAction::Ignore},
      {IN_MODIFY, "Config.json", WatchAction::Ignore},
      {IN_CLOSE_WRITE, "config.json", WatchAction::Ignore},
      {IN_OPEN, "config.json", WatchAction::Ignore},
      {IN_Q_OVERFLOW, "", WatchAction::Overflow},
      {IN_IGNORED, "", WatchAction::Rearm},
      {IN_DELETE_SELF, "", WatchAction::Rearm},
      {IN_MOVE_SELF, "", WatchAction::Rearm},
      {IN_UNMOUNT, "", WatchAction::Rearm},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zunt_config::detail::classify_event(c.mask, c.name, watched), c.action) << c.mask << " " << c.name;
}

TEST(WatcherEvents, AnAncestorTellsWhenTheFolderMayBeBack) {
  struct Case {
    std::uint32_t mask;
    const char* name;
    bool back;
  };
  // An event with a name counts only when zunt itself arrives, so its departure and another
  // folder's creation give false. The last three rows tell of the ancestor itself, where the name
  // is empty and the answer is true.
  const Case cases[] = {
      {IN_CREATE | IN_ISDIR, "zunt", true},
      {IN_MOVED_TO | IN_ISDIR, "zunt", true},
      {IN_CREATE | IN_ISDIR, "otra", false},
      {IN_MOVED_FROM | IN_ISDIR, "zunt", false},
      {IN_DELETE_SELF, "", true},
      {IN_MOVE_SELF, "", true},
      {IN_IGNORED, "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zunt_config::detail::awaited_folder_may_be_back(c.mask, c.name, "zunt"), c.back)
        << c.mask << c.name;
}

TEST(Watcher, WithoutAFolderItCannotStart) {
  env::ScopedEnv nowhere(env::FakeEnv{});
  auto watcher = ConfigWatcher::spawn([](ZuntConfig) {});
  ASSERT_FALSE(watcher);
  EXPECT_TRUE(std::holds_alternative<zunt_config::ConfigError::NoConfigDir>(watcher.error().value));
}

TEST(Watcher, CreatesAMissingFolder) {
  ConfigFolder folder;
  auto watcher = ConfigWatcher::spawn([](ZuntConfig) {});
  ASSERT_TRUE(watcher) << zunt_config::to_string(watcher.error());
  EXPECT_TRUE(watcher->has_thread());
  EXPECT_TRUE(std::filesystem::is_directory(folder.dir()));
}

// Each timing test gets its own folder and call log; the watcher is a local of the test body,
// so it is dropped before either.
class WatcherTiming : public ::testing::Test {
 protected:
  ConfigWatcher start() { return start(calls.callback()); }
  ConfigWatcher start(ConfigWatcher::Callback callback) {
    auto watcher = ConfigWatcher::spawn(std::move(callback));
    // Throws instead of asserting, because gtest's ASSERT macros work only in functions that
    // return void.
    if (!watcher) throw std::runtime_error(zunt_config::to_string(watcher.error()));
    return std::move(*watcher);
  }

  ConfigFolder folder;
  Calls calls;
};

TEST_F(WatcherTiming, OneCallbackAfterASave) {
  auto watcher = start();
  ZuntConfig r;
  r.entrada.rueda_touchpad = "natural";
  // Taken before the save, so the delay also covers the save; the lower bound shows that the
  // callback is held back rather than run at once.
  auto saved_at = steady::now();
  ASSERT_TRUE(r.save());
  ASSERT_TRUE(calls.wait_for(1, 5s));
  auto delay = calls.first_time() - saved_at;
  EXPECT_GE(delay, 150ms);
  EXPECT_LE(delay, 2s);
  EXPECT_TRUE(calls.last().entrada.touchpad_natural());
  EXPECT_EQ(calls.thread_name(), "zunt-config-deb");
  EXPECT_FALSE(calls.wait_for(2, 600ms));
}

TEST_F(WatcherTiming, ABurstOfWritesGivesOneCallback) {
  auto watcher = start();
  // The writes start about 50 ms apart, so each falls within the wait begun by the one before. A
  // single callback holding 5 shows that new writes postpone it.
  for (int i = 1; i <= 5; ++i) {
    folder.write("config.json", "{\"welko_opacidad\":" + std::to_string(i) + "}");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(calls.wait_for(1, 5s));
  EXPECT_FALSE(calls.wait_for(2, 600ms));
  EXPECT_EQ(calls.last().welko_opacidad, 5);
}

TEST_F(WatcherTiming, DroppingWithinTheQuietPeriodEndsWithoutACallback) {
  std::optional<ConfigWatcher> watcher(start());
  folder.write("config.json", R"({"lang":"x"})");
  std::this_thread::sleep_for(50ms);
  auto before = steady::now();
  watcher.reset();
  EXPECT_LT(steady::now() - before, 500ms);  // woken, not polled
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(calls.count(), 0u);
}

TEST_F(WatcherTiming, OnlyTheTwoLayerFilesCount) {
  auto watcher = start();
  // This file sets off no callback, yet its value is still loaded as a layer: it surfaces as c
  // below, once context.json is gone.
  folder.write("credenciales.json", R"({"lang":"c"})");
  folder.write("otro.json", "{}");
  EXPECT_FALSE(calls.wait_for(1, 600ms));

  folder.write("context.json", R"({"lang":"ctx"})");  // created where none existed
  ASSERT_TRUE(calls.wait_for(1, 5s));
  EXPECT_EQ(calls.last().lang, "ctx");

  std::filesystem::remove(folder.file("context.json"));
  ASSERT_TRUE(calls.wait_for(2, 5s));
  EXPECT_EQ(calls.last().lang, "c");  // only the credentials remain
}

TEST_F(WatcherTiming, AFolderRemovedOrRenamedIsWatchedAgain) {
  auto watcher = start();
  folder.write("config.json", R"({"lang":"uno"})");
  ASSERT_TRUE(calls.wait_for(1, 5s));

  std::filesystem::rename(folder.dir(), folder.root() / "movida");
  ASSERT_TRUE(calls.wait_for(2, 5s));  // the loss itself reloads
  // No file is left to read, so the reload gives the default language.
  EXPECT_EQ(calls.last().lang, "es-PE");
  folder.write("config.json", R"({"lang":"dos"})");
  ASSERT_TRUE(calls.wait_for(3, 5s));
  EXPECT_EQ(calls.last().lang, "dos");

  std::filesystem::remove_all(folder.dir());
  ASSERT_TRUE(calls.wait_for(4, 5s));
  folder.write("config.json", R"({"lang":"tres"})");
  ASSERT_TRUE(calls.wait_for(5, 5s));
  EXPECT_EQ(calls.last().lang, "tres");
}

// `mv zunt.new zunt` moves the new folder inside when zunt exists: the watcher must not have
// made one in the meantime.
TEST_F(WatcherTiming, AFolderSwappedForAnotherIsFollowed) {
  const auto xdg = folder.dir().parent_path();
  // Filled before the watcher starts, so preparing it causes no callback.
  std::filesystem::create_directories(xdg / "zunt.new");
  std::ofstream(xdg / "zunt.new" / "config.json") << R"({"lang":"nueva"})";
  auto watcher = start();
  folder.write("config.json", R"({"lang":"vieja"})");
  ASSERT_TRUE(calls.wait_for(1, 5s));

  std::filesystem::rename(folder.dir(), xdg / "zunt.old");
  ASSERT_TRUE(calls.wait_for(2, 5s));  // the loss
  EXPECT_FALSE(std::filesystem::exists(folder.dir()));
  // As with mv, an existing target folder receives the source inside it. Had the watcher recreated
  // zunt, the file would land in zunt/zunt.new/config.json and the checks below would fail.
  auto move_like_mv = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, std::filesystem::is_directory(to) ? to / from.filename() : to);
  };
  move_like_mv(xdg / "zunt.new", folder.dir());
  ASSERT_TRUE(calls.wait_for(3, 5s));
  EXPECT_EQ(calls.last().lang, "nueva");
  EXPECT_TRUE(folder.exists("config.json"));

  // The folder above goes too, and both come back.
  std::filesystem::remove_all(xdg);
  ASSERT_TRUE(calls.wait_for(4, 5s));
  // Nor may the watcher rebuild the parent; the write below makes both levels at once.
  EXPECT_FALSE(std::filesystem::exists(xdg));
  folder.write("config.json", R"({"lang":"otra vez"})");
  ASSERT_TRUE(calls.wait_for(5, 5s));
  EXPECT_EQ(calls.last().lang, "otra vez");
}

TEST_F(WatcherTiming, AChangeDuringTheCallbackGivesOneMore) {
  // Atomic because the callback runs on the watcher's thread; declared before the watcher, so it
  // outlives it.
  std::atomic<int> runs{0};
  auto watcher = start([&, inner = calls.callback()](ZuntConfig c) mutable {
    // Only the first run writes, or each callback would cause the next without end. The sleep
    // keeps it busy while the event arrives, and inner then records antes first and durante
    // second.
    if (runs++ == 0) {
      folder.write("config.json", R"({"lang":"durante"})");
      std::this_thread::sleep_for(300ms);
    }
    inner(std::move(c));
  });
  folder.write("config.json", R"({"lang":"antes"})");
  ASSERT_TRUE(calls.wait_for(2, 5s));
  EXPECT_EQ(calls.last().lang, "durante");
  EXPECT_FALSE(calls.wait_for(3, 600ms));
}

TEST_F(WatcherTiming, ACallbackMayDropItsOwnWatcher) {
  std::optional<ConfigWatcher> holder;
  std::atomic<bool> dropped{false};
  holder.emplace(start([&](ZuntConfig) {
    holder.reset();  // joining itself would abort: the thread detaches instead
    // Set after the reset, so once the test sees it, holder is already empty.
    dropped = true;
  }));
  // Written only after emplace has returned, since the callback resets holder from another thread.
  folder.write("config.json", "{}");
  for (auto until = steady::now() + 5s; !dropped && steady::now() < until;) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(dropped);
  std::this_thread::sleep_for(100ms);  // lets the detached thread finish
}

}  // namespace
