/*
 * Starts real child processes from entries and addresses and checks what each child received. A
 * test installs a program by name through the Recorder, starts it with open, spawn, open_with or
 * open_url, and passes the process to recorder.after to get the arguments and environment the
 * child saw. A launch has three outcomes: an error, success with a process, and success with
 * nothing started, which is why results are tested in two steps. Where no program may run, the
 * test expects recorder.read to be empty. Target expansion and the list of openers are also
 * checked as plain values, without a child.
 */
#include "app_bus/launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "app_bus/desktop_entries.hpp"
#include "app_bus/error.hpp"
#include "app_bus/registry.hpp"
#include "support.hpp"

namespace {
using namespace app_bus;
namespace testing = app_bus::testing;

using testing::Recorder;
using testing::Tree;

// The label serves as the id as well. The default type is the one the open_with tests ask for, so
// an entry handles it unless a case says otherwise.
AppEntry exec_entry(std::string label, std::string program, std::vector<std::string> args,
                    std::vector<std::string> handles = {"application/x-dravo"}) {
  return {label,
          label,
          std::nullopt,
          std::nullopt,
          std::move(handles),
          Launch::Exec{std::move(program), std::move(args)}};
}

class Launching : public ::testing::Test {
 protected:
  Tree tree;
  // Built from tree, which must therefore stay declared above it: members are initialised in order
  // of declaration and destroyed in reverse.
  Recorder recorder{tree};
};

TEST_F(Launching, TargetGoesIntoTheArgumentsAsOneUnchangedArgument) {
  recorder.install("viewer");
  // Through a shell, this text would be split into several words and would create a file named
  // pwned in the working directory. Passed directly, it has to arrive as one argument, character
  // for character.
  const std::string nasty = "/tmp/a b; $(touch pwned) `id` 'q'";
  struct Case {
    std::vector<std::string> args;
    std::string target;
    std::vector<std::string> argv;
  };
  // %f and %u are replaced wherever they stand inside an argument, while %F and %U are left as
  // text. If nothing was replaced, the target is appended as the last argument: {"%F", "%U"} with
  // T gives %F, %U, T.
  const std::vector<Case> cases = {
      {{"--new-window", "%u"}, "/tmp/a.txt", {"viewer", "--new-window", "/tmp/a.txt"}},
      {{}, "/tmp/a.txt", {"viewer", "/tmp/a.txt"}},
      {{"-a", "-b"}, "T", {"viewer", "-a", "-b", "T"}},
      {{"x=%f,y=%u"}, "T", {"viewer", "x=T,y=T"}},
      {{"%F", "%U"}, "T", {"viewer", "%F", "%U", "T"}},
      {{"--file=%f", "%f%u"}, "%u", {"viewer", "--file=%u", "%u%u"}},  // the target is not expanded again
      {{}, nasty, {"viewer", nasty}},
  };
  for (const auto& c : cases) {
    auto started = exec_entry("V", "viewer", c.args).open(c.target);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->has_value());
    const auto record = recorder.after(std::move(*started));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, c.argv) << ::testing::PrintToString(c.args);
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Each code is replaced once, by the target as it is: codes inside the
// target are not read again.
TEST(ExpandTarget, ReplacesEachCodeOnceWithTheTargetAsItIs) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
    std::vector<std::string> expanded;
  };
  // Text is read from the left and "%%" is consumed as a pair, so "%%%u" gives "%" and then the
  // target, "%T", while "%%f" gives the literal "%f". A single "%" with no code after it stays. A
  // doubled percent does not count as a place for the target, so {"100%%", "%%F"} still gets T
  // appended.
  const Case cases[] = {
      {{"%f"}, "x%uy", {"x%uy"}},
      {{"-%f-%u-"}, "a%ub%f", {"-a%ub%f-a%ub%f-"}},
      {{"%u", "%f%f"}, "%f", {"%f", "%f%f"}},
      {{"%%f", "%", "%%%u"}, "T", {"%f", "%", "%T"}},
      {{"100%%", "%%F"}, "T", {"100%", "%F", "T"}},
      {{"-a"}, "%u", {"-a", "%u"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_target(c.args, c.target), c.expanded) << ::testing::PrintToString(c.args);
}

// "%%" in a desktop entry's command line reaches the program as one "%",
// never as the start of a code, whether the entry is opened on a file or not.
TEST_F(Launching, ADoubledPercentReachesTheProgramAsALiteralOne) {
  recorder.install("rec");
  struct Case {
    std::string exec;
    std::vector<std::string> opened;
    std::vector<std::string> spawned;
  };
  // spawn has no target, so it halves doubled percents and leaves codes as written: "--u=%%%u"
  // becomes "%" followed by "%u", that is "--u=%%u". In the second case the lone %f was already
  // dropped when the file was parsed, and the path arrives by being appended.
  const std::vector<Case> cases = {
      {"rec --lit=100%%f", {"rec", "--lit=100%f", "/d/vormo-1.dravo"}, {"rec", "--lit=100%f"}},
      {"rec 100%% %f", {"rec", "100%", "/d/vormo-1.dravo"}, {"rec", "100%"}},
      {"rec %% --u=%%%u", {"rec", "%", "--u=%/d/vormo-1.dravo"}, {"rec", "%", "--u=%%u"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    // The file name is the same in each round, so the new text replaces the previous one and
    // discovery finds exactly one entry.
    tree.desktop_file(tree.data_dir(), "rec.desktop",
                      "[Desktop Entry]\nType=Application\nName=Rec\nExec=" + c.exec + "\n");
    const auto entries = discover_desktop_entries();
    ASSERT_EQ(entries.size(), 1u);
    auto opened = entries[0].open("/d/vormo-1.dravo");
    ASSERT_TRUE(opened && opened->has_value());
    auto record = recorder.after(std::move(*opened));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, c.opened);
    auto spawned = entries[0].spawn();
    ASSERT_TRUE(spawned && spawned->has_value());
    record = recorder.after(std::move(*spawned));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, c.spawned);
  }
}

TEST_F(Launching, ChildrenGetOnlyTheStandardStreamsAndDefaultSignals) {
  recorder.install("viewer");
  // Opened without O_CLOEXEC, so the child would inherit it unless the launch closes it.
  const int stray = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(stray, 0);
  // An ignored signal stays ignored across exec, so the child reports "default" only if the launch
  // resets it. The earlier handling is put back right after the spawn, to keep the change away
  // from the rest of the test process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto started = exec_entry("V", "viewer", {}).spawn();
  std::signal(SIGPIPE, previous);
  ::close(stray);
  ASSERT_TRUE(started && started->has_value());
  const auto record = recorder.after(std::move(*started));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->descriptors, "0,1,2");
  EXPECT_EQ(record->sigpipe, "default");
}

TEST_F(Launching, BlankDataDirsBecomeTheDefault) {
  recorder.install("viewer");
  struct Case {
    std::optional<std::string> value;
    std::string child_sees;
  };
  // Blank and unset both count as no value and are replaced by the default; a real value passes
  // through unchanged.
  const std::vector<Case> cases = {{"  ", "/usr/local/share:/usr/share"},
                                   {std::nullopt, "/usr/local/share:/usr/share"},
                                   {"/opt/share", "/opt/share"}};
  for (const auto& c : cases) {
    // The caller's environment, as read and as inherited.
    if (c.value) {
      recorder.environment({{"XDG_DATA_DIRS", *c.value}});
    } else {
      recorder.environment({});
    }
    // Made anew in each round, so the unset case does not see a value left by the one before.
    env::FakeEnv fake;
    if (c.value) fake.set("XDG_DATA_DIRS", *c.value);
    env::ScopedEnv scope(fake);
    auto started = exec_entry("V", "viewer", {}).open("t");
    ASSERT_TRUE(started && started->has_value());
    const auto record = recorder.after(std::move(*started));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->xdg_data_dirs, c.child_sees) << c.value.value_or("(unset)");
  }
}

TEST_F(Launching, SpawnKeepsArgumentsAndRunsModulesThroughTheOpener) {
  recorder.install("viewer");
  recorder.install("quorbel-wasm-open");
  tree.reset_env({{"XDG_DATA_DIRS", " "}});
  struct Case {
    AppEntry entry;
    std::vector<std::string> argv;
    std::string xdg;
  };
  // An exec entry keeps %f as text, since spawn has no target to put there. A module entry is run
  // by quorbel-wasm-open with its hash; --name is added when the label is not empty and --grant
  // when there is a grant. The default data folders are filled in for the exec entry, while the
  // opener's child finds the variable unset.
  const std::vector<Case> cases = {
      {exec_entry("V", "viewer", {"%f", "-x"}), {"viewer", "%f", "-x"}, "/usr/local/share:/usr/share"},
      {{"w", "Visor", {}, {}, {}, Launch::Wasm{"H", std::nullopt}},
       {"quorbel-wasm-open", "--hash", "H", "--name", "Visor"},
       "(unset)"},
      {{"w", "", {}, {}, {}, Launch::Wasm{"H", "G"}},
       {"quorbel-wasm-open", "--hash", "H", "--grant", "G"},
       "(unset)"},
  };
  for (const auto& c : cases) {
    auto started = c.entry.spawn();
    ASSERT_TRUE(started && started->has_value());
    const auto record = recorder.after(std::move(*started));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, c.argv);
    EXPECT_EQ(record->xdg_data_dirs, c.xdg);
  }
  // Opening a module entry on a target starts nothing.
  const AppEntry module{"w", "Visor", {}, {}, {}, Launch::Wasm{"H", std::nullopt}};
  auto opened = module.open("t");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->has_value());
}

TEST_F(Launching, OpenWithStartsOnlyTheFirstHandler) {
  recorder.install("viewer");
  // The order given to the registry does not decide: A is chosen although B was passed first. The
  // entry labelled 0 handles only text/plain and is no candidate.
  const AppRegistry registry({exec_entry("B", "viewer", {"second"}),
                              exec_entry("A", "viewer", {"first", "%f"}),
                              exec_entry("0", "viewer", {"text"}, {"text/plain"})});
  auto opened = registry.open_with("application/x-dravo", "/d/borrador.dravo");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ((*opened)->entry.label, "A");
  // Comparing addresses shows that the result refers to the registry's own entry and not to a
  // copy, so the registry must outlive the result.
  EXPECT_EQ(&(*opened)->entry, &registry.entries()[1]);
  const auto record = recorder.after(std::move((*opened)->process));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (std::vector<std::string>{"viewer", "first", "/d/borrador.dravo"}));
}

TEST_F(Launching, OpenWithOutcomes) {
  recorder.install("viewer");
  // A failing first handler is the failure; the second is never tried.
  const AppRegistry failing({exec_entry("A", "no-such-program", {}), exec_entry("B", "viewer", {})});
  auto failed = failing.open_with("application/x-dravo", "t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::errc::no_such_file_or_directory);
  // viewer is installed, so falling back to B would have left a record here.
  EXPECT_FALSE(recorder.read());

  // Having no handler is not an error: the call succeeds and the result is empty.
  const AppRegistry none({exec_entry("A", "viewer", {}, {"text/plain"})});
  auto unhandled = none.open_with("application/x-dravo", "t");
  ASSERT_TRUE(unhandled);
  EXPECT_FALSE(unhandled->has_value());

  // A handled type that ends in a slash matches as a prefix, so "application/" covers
  // application/x-dravo. An action starts no program: the result names the entry and its process
  // is empty, and B is not tried in its place.
  const AppRegistry action(
      {{"act", "Acción", {}, {}, {"application/"}, Launch::Action{"abrir"}}, exec_entry("B", "viewer", {})});
  auto acted = action.open_with("application/x-dravo", "t");
  ASSERT_TRUE(acted && acted->has_value());
  EXPECT_EQ((*acted)->entry.id, "act");
  EXPECT_FALSE((*acted)->process);
  EXPECT_FALSE(recorder.read());
}

TEST_F(Launching, OpenWithAfterDiscovery) {
  recorder.install("viewer");
  tree.app_file("dravo.toml",
                "id = \"dravo\"\nlabel = \"Dravo\"\nhandles = [\"application/x-dravo\"]\n"
                "[launch]\nexec = \"viewer\"\nargs = [\"--abrir\", \"%f\"]\n");
  tree.desktop_file(
      tree.data_dir(), "z.desktop",
      "[Desktop Entry]\nType=Application\nName=Zeta\nExec=viewer %f\nMimeType=application/x-dravo;\n");
  // Both the app file and the desktop entry handle the type, so the --abrir argument tells which
  // of the two commands ran.
  const auto registry = AppRegistry::discover_merged();
  auto opened = registry.open_with("application/x-dravo", "/r/b.dravo");
  ASSERT_TRUE(opened && opened->has_value());
  EXPECT_EQ((*opened)->entry.label, "Dravo");
  const auto record = recorder.after(std::move((*opened)->process));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (std::vector<std::string>{"viewer", "--abrir", "/r/b.dravo"}));
}

TEST_F(Launching, ProcessLauncherReducesTheResult) {
  recorder.install("viewer");
  ProcessLauncher launcher;
  // launch reduces the process to a plain value and reports a failure as message text and not as
  // an error code, hence the comparison with the message for ENOENT. An action counts as success
  // with Launched::Nothing.
  EXPECT_EQ(launcher.launch(exec_entry("V", "viewer", {})), Launched::Process);
  EXPECT_EQ(launcher.launch({"a", "A", {}, {}, {}, Launch::Action{"x"}}), Launched::Nothing);
  const auto failed = launcher.launch(exec_entry("V", "no-such-program", {}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::generic_category().message(ENOENT));
}

// ---- addresses ---------------------------------------------------------------

TEST(ResolveOpenCommand, BrowserSegmentsThenTheTwoOpeners) {
  const std::string url = "https://e.org/a?b=1";
  struct Case {
    std::optional<std::string> browser;
    std::vector<CommandLine> leading;
  };
  // The value is split at colons, and each segment into words at white space. Every %s becomes the
  // address, twice for "%s%s", and a segment without %s, such as browser-b, gets the address as
  // its last argument. Blank segments add no candidate.
  const std::vector<Case> cases = {
      {"browser-a %s:browser-b", {{"browser-a", url}, {"browser-b", url}}},
      {"::", {}},
      {"", {}},
      {std::nullopt, {}},
      {" : \t", {}},
      {"viewer --url=%s", {{"viewer", "--url=" + url}}},
      {"  open -n %s%s  ", {{"open", "-n", url + url}}},
  };
  for (const auto& c : cases) {
    auto expected = c.leading;
    expected.push_back({"xdg-open", url});
    expected.push_back({"gio", "open", url});
    EXPECT_EQ(resolve_open_command(url, c.browser), expected) << c.browser.value_or("(none)");
  }
}

TEST_F(Launching, OpenUrlTriesTheCandidatesInOrder) {
  recorder.install("viewer");
  recorder.install("gio");
  // missing-browser is not installed, so the call has to move on to the second segment.
  tree.reset_env({{"BROWSER", "missing-browser %s:viewer --url=%s"}});
  auto opened = open_url("https://e.org");
  ASSERT_TRUE(opened) << opened.error().message();
  auto record = recorder.after(std::move(*opened));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (std::vector<std::string>{"viewer", "--url=https://e.org"}));

  tree.reset_env({{"BROWSER", ""}});  // empty counts as absent; no xdg-open here
  opened = open_url("https://e.org");
  ASSERT_TRUE(opened);
  record = recorder.after(std::move(*opened));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (std::vector<std::string>{"gio", "open", "https://e.org"}));
  // Openers do not get the default data folders that exec entries receive.
  EXPECT_EQ(record->xdg_data_dirs, "(unset)");
}

// Only web and mail addresses reach the opener, as written; anything else is
// refused before any program starts.
TEST_F(Launching, OpenUrlOpensOnlyWebAndMailAddresses) {
  recorder.install("xdg-open");
  // The scheme is recognised in either case, yet the address is passed on as written, capitals
  // included.
  for (const std::string url :
       {"https://e.org/a?b=1#c", "http://127.0.0.1:8080", "HTTPS://E.ORG", "mailto:ana@e.org?subject=hola"}) {
    auto opened = open_url(url);
    ASSERT_TRUE(opened) << url << ": " << opened.error().message();
    const auto record = recorder.after(std::move(*opened));
    ASSERT_TRUE(record) << url;
    EXPECT_EQ(record->argv, (std::vector<std::string>{"xdg-open", url}));
  }
  const struct {
    std::string url;
    Error error;
  } refused[] = {
      {"--help", Error::UrlNotAllowed},
      {"file:///etc/passwd", Error::UrlNotAllowed},
      {"javascript:alert(1)", Error::UrlNotAllowed},
      {"ftp://e.org", Error::UrlNotAllowed},
      {"e.org", Error::UrlNotAllowed},
      {"http:e.org", Error::UrlNotAllowed},
      {"https://", Error::UrlNotAllowed},
      {"https:///etc/passwd", Error::UrlNotAllowed},
      {"mailto:", Error::UrlNotAllowed},
      {"", Error::UrlNotAllowed},
      {" https://e.org", Error::UrlMalformed},
      {"https://e.org\u00a0", Error::UrlMalformed},
      {"https://e.org\n--help", Error::UrlMalformed},
      {"https://e.org/\ta", Error::UrlMalformed},
      {"https://e.org/\x7f", Error::UrlMalformed},
      {"https://e.org/\u0085", Error::UrlMalformed},
      {"https://e.org/\xff", Error::UrlMalformed},
  };
  for (const auto& c : refused) {
    const auto opened = open_url(c.url);
    ASSERT_FALSE(opened) << ::testing::PrintToString(c.url);
    EXPECT_EQ(opened.error(), c.error) << ::testing::PrintToString(c.url);
    EXPECT_FALSE(recorder.read()) << ::testing::PrintToString(c.url);
  }
  EXPECT_EQ(make_error_code(Error::UrlNotAllowed).message(),
            "solo se abren direcciones http://, https:// o mailto:");
  EXPECT_EQ(make_error_code(Error::UrlMalformed).message(),
            "la dirección lleva caracteres de control o blancos al principio o al final");
}

TEST_F(Launching, OpenUrlFailures) {
  recorder.install("xdg-open");

  // gio was not installed either, so every candidate is missing and the error for an absent
  // program comes back.
  std::filesystem::remove(tree.root() / "bin" / "xdg-open");
  const auto nothing = open_url("https://e.org");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), std::errc::no_such_file_or_directory);
}

TEST_F(Launching, DefaultBrowserAsksXdgMime) {
  EXPECT_FALSE(default_browser());  // no xdg-mime at all
  recorder.install("xdg-mime");
  // The answer is trimmed at both ends before it is returned, and one that holds nothing but a
  // newline counts as no browser.
  recorder.environment({{"APP_BUS_STDOUT", "  navia.desktop\n"}});
  EXPECT_EQ(default_browser(), "navia.desktop");
  // default_browser hands back no process to wait for, so the record is read directly.
  const auto record = recorder.read();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv,
            (std::vector<std::string>{"xdg-mime", "query", "default", "x-scheme-handler/https"}));
  recorder.environment({{"APP_BUS_STDOUT", "\n"}});
  EXPECT_FALSE(default_browser());
}

TEST(Browsers, RecognisedByWhatTheyHandle) {
  // A type ending in a slash stands for all that begins with it: "x-scheme-handler/" includes http
  // and https, and "text/" includes text/html. Handling only mail or plain text does not make a
  // browser.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"x-scheme-handler/https"}, true},
      {{"x-scheme-handler/http"}, true},
      {{"text/html"}, true},
      {{"x-scheme-handler/"}, true},
      {{"text/"}, true},
      {{"text/plain"}, false},
      {{"x-scheme-handler/mailto"}, false},
      {{}, false},
  };
  for (const auto& [handles, browser] : cases) {
    EXPECT_EQ(es_navegador({"b", "B", {}, {}, handles, Launch::Action{"a"}}), browser)
        << ::testing::PrintToString(handles);
  }
  Tree tree;
  auto desktop = [](std::string_view name, std::string_view mime) {
    return "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
           "\nExec=b\nMimeType=" + std::string(mime) + "\n";
  };
  tree.desktop_file(tree.data_home(), "web.desktop", desktop("Web", "text/html;"));
  tree.desktop_file(tree.data_dir(), "mail.desktop", desktop("Mail", "x-scheme-handler/mailto;"));
  tree.desktop_file(tree.data_dir(), "other.desktop", desktop("Other", "x-scheme-handler/https;"));
  const auto browsers = installed_browsers();
  ASSERT_EQ(browsers.size(), 2u);
  // Folder order is kept: Web comes from the user's folder and leads, although Other would be
  // first by name.
  EXPECT_EQ(browsers[0].label, "Web");
  EXPECT_EQ(browsers[1].label, "Other");
}

// ---- reaping -------------------------------------------------------------------

bool is_gone(int pid) {
  // A child that has ended keeps its /proc entry as a zombie until it is reaped, so a missing
  // entry means reaped and not merely finished.
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(ReapTiming, DroppedChildrenAreReapedAndOthersLeftAlone) {
  Tree tree;
  Recorder recorder{tree};
  recorder.install("viewer");

  // Someone else's child, which only its owner may reap.
  const std::string path = (tree.root() / "bin" / "viewer").string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  char* envp[] = {nullptr};
  // If the launcher waited for any child instead of its own, it could collect this one, and the
  // waitpid at the end would fail.
  pid_t foreign = -1;
  ASSERT_EQ(::posix_spawn(&foreign, path.c_str(), nullptr, nullptr, argv, envp), 0);

  int pid = -1;
  {
    auto started = exec_entry("V", "viewer", {}).spawn();
    ASSERT_TRUE(started && started->has_value());
    // Copied out now, because the handle is gone after the block.
    pid = (*started)->pid();
  }  // handle dropped
  // The moment of reaping is not known to the test, so it polls every 5 ms and gives up after 10
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!is_gone(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(is_gone(pid)) << "child " << pid << " left as a zombie";

  int status = -1;
  // Getting the pid back proves that nobody else had collected the status. It also reaps the
  // child, so the test leaves no zombie of its own.
  EXPECT_EQ(::waitpid(foreign, &status, 0), foreign);
  EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
