// The registry and the opener beside the bare work under them, interleaved in
// one loop so both see the same machine state; the counters give the
// baseline's time per iteration and our time over it.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_bus/process.hpp"
#include "app_bus/registry.hpp"
#include "env/env.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_of(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Points the XDG folders into a scratch directory, so discovery reads the files written here and
// not the machine's own. `scratch` must be declared before `scope`: members are initialised in
// that order, and `scope` uses its path.
struct Fixture {
  outside_tool::ScratchDir scratch{fs::temp_directory_path()};
  env::ScopedEnv scope{env::FakeEnv{{"XDG_DATA_HOME", (scratch.path() / "home").string()},
                                    {"XDG_DATA_DIRS", (scratch.path() / "share").string()},
                                    {"XDG_CONFIG_HOME", (scratch.path() / "config").string()}}};

  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
};

// Totals become microseconds per iteration: 0.02 s over 10 iterations gives 2000. The ratio needs
// no division by the count, which cancels out.
void report(benchmark::State& state, Clock::duration ours, Clock::duration base) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["base_us"] = seconds_of(base) / n * 1e6;
  state.counters["ours_us"] = seconds_of(ours) / n * 1e6;
  state.counters["ratio"] = seconds_of(ours) / seconds_of(base);
}

// 300 desktop files (a typical desktop has 100 to 300) and 10 app files.
void BM_DiscoverMerged_300(benchmark::State& state) {
  Fixture fixture;
  const fs::path share = fixture.scratch.path() / "share" / "applications";
  // Must match the folder that apps_dir() derives from XDG_CONFIG_HOME, or the ten app files would
  // not be found.
  const fs::path apps = fixture.scratch.path() / "config" / "pelandor" / "apps";
  for (int i = 0; i < 300; ++i) {
    // The localised name and the action group are text the reader has to pass over, since only
    // unlocalised keys of the main group count.
    Fixture::write(share / ("app" + std::to_string(i) + ".desktop"),
                   "[Desktop Entry]\nType=Application\nName=Aplicación " + std::to_string(i) +
                       "\nName[es]=Localizada\nComment=Una aplicación de prueba\nExec=app" +
                       std::to_string(i) +
                       " --open %U\nIcon=app\nCategories=Utility;Office;\nMimeType=text/plain;image/png;\n"
                       "[Desktop Action nueva]\nName=Nueva\nExec=app --new\n");
  }
  for (int i = 0; i < 10; ++i) {
    Fixture::write(apps / ("a" + std::to_string(i) + ".toml"),
                   "id = \"a" + std::to_string(i) + "\"\nlabel = \"App " + std::to_string(i) +
                       "\"\nhandles = [\"application/x-dravo\"]\n[launch]\nexec = \"a\"\nargs = [\"%f\"]\n");
  }
  Clock::duration ours{};
  Clock::duration base{};
  for (auto _ : state) {
    auto start = Clock::now();
    auto registry = app_bus::AppRegistry::discover_merged();
    // Keeps the result from being optimised away. The registry lives to the end of the loop body,
    // so destroying it falls into neither total.
    benchmark::DoNotOptimize(registry);
    ours += Clock::now() - start;

    // The baseline reads the same 310 files whole but parses nothing, so the difference is the
    // cost of parsing and merging.
    start = Clock::now();
    std::size_t bytes = 0;
    for (const fs::path& dir : {apps, share}) {
      // A flat listing is enough, because the fixture creates no folders below these two.
      for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        bytes += text.size();
      }
    }
    benchmark::DoNotOptimize(bytes);
    base += Clock::now() - start;
  }
  report(state, ours, base);
}
// The framework's own time covers both halves of the loop; the counters are what separates them.
BENCHMARK(BM_DiscoverMerged_300)->Unit(benchmark::kMillisecond);

// Opening a draft with the recorder until it exits, beside posix_spawn of the
// recorder with the same environment until it exits.
void BM_OpenWith_Recorder(benchmark::State& state) {
  Fixture fixture;
  const fs::path bin = fixture.scratch.path() / "bin";
  fs::create_directories(bin);
  // The entry below names its program only as "recorder", and the child's PATH holds just this
  // folder.
  fs::create_symlink(APP_BUS_RECORDER, bin / "recorder");
  std::vector<std::string> environment = {"PATH=" + bin.string()};
  app_bus::ScopedChildEnvironment seam(environment);
  // Built directly from one entry, so discovery is not part of the measurement. "%f" becomes the
  // target, which gives the same arguments as `argv` below.
  const app_bus::AppRegistry registry({{"r",
                                        "Recorder",
                                        {},
                                        {},
                                        {"application/x-dravo"},
                                        app_bus::Launch::Exec{"recorder", {"--abrir", "%f"}}}});
  const std::string program = (bin / "recorder").string();
  const std::string target = "/tmp/borrador.dravo";
  // posix_spawn wants pointers to non-const char and a null at the end; the pointers borrow from
  // `program` and `target`, which must stay unchanged while the loop runs.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--abrir"),
                             const_cast<char*>(target.c_str()), nullptr};
  std::vector<char*> envp = {environment[0].data(), nullptr};

  Clock::duration ours{};
  Clock::duration base{};
  for (auto _ : state) {
    auto start = Clock::now();
    auto opened = registry.open_with("application/x-dravo", target);
    // Both layers must hold something before the process is reached. SkipWithError does not leave
    // the loop by itself, hence the break.
    if (!opened || !*opened) {
      state.SkipWithError("open_with failed");
      break;
    }
    (void)(*opened)->process->wait();
    // Stops the clock only after the child has exited, as the baseline does after waitpid.
    ours += Clock::now() - start;

    start = Clock::now();
    pid_t pid = -1;
    // Takes the full path and so searches no PATH; it returns an error number instead of setting
    // errno, so any value but 0 is a failure.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    base += Clock::now() - start;
  }
  report(state, ours, base);
}
BENCHMARK(BM_OpenWith_Recorder)->Unit(benchmark::kMicrosecond);

}  // namespace
