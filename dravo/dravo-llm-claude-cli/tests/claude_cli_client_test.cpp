#include "dravo_llm_claude_cli/claude_cli_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "env/env.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

namespace fs = std::filesystem;
using dravo_llm_claude_cli::ClaudeCliClient;
using dravo_llm_claude_cli::Nueva;
using dravo_llm_claude_cli::Reanudar;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatImage;
using dravo_llm_core::ChatMessage;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_core::StopReason;
using Strings = std::vector<std::string>;

// Expected at the end of the compared argument lists; those are compared whole, so the order here
// matters.
const Strings CHAT_SCOPE = {"--strict-mcp-config",
                            "--disallowedTools",
                            "Task",
                            "Bash",
                            "BashOutput",
                            "KillShell",
                            "Glob",
                            "Grep",
                            "Read",
                            "Edit",
                            "Write",
                            "NotebookEdit",
                            "WebFetch",
                            "WebSearch",
                            "TodoWrite",
                            "SlashCommand",
                            "Skill"};

// One run of the fake tool, as it recorded itself.
struct FakeRun {
  // Without the program name, since recording starts at argv[1].
  Strings args;
  std::string cwd;
  std::string stdin_text;
  // Taken before the prompt is read, and without the descriptor used for the listing itself.
  Strings fds;
  pid_t pid = 0;
  // Stays 0 unless the script asked for a grandchild.
  pid_t grandchild = 0;
  Strings images;         // "path\tmode\thex"
  Strings image_folders;  // their folders' modes
};

Strings concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Signal 0 only probes. A zombie still exists for kill, so true means the process was reaped as
// well as ended; EPERM would mean it is there but belongs to someone else.
bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gone, or a zombie waiting for whoever adopted it.
bool dead(pid_t pid) {
  // The line reads "pid (name) state ...", and the name may itself hold spaces and parentheses,
  // hence the search from the right. In "12 (a) b) Z 1" the last ')' is at index 8 and the state
  // 'Z' at index 10.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return gone(pid);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A scratch folder holding the fake tool (linked as "claude"), its script, and
// the temporary folder the client is pointed at.
class ClaudeCliTest : public ::testing::Test {
 protected:
  // Must stay the first member: bin and tmp are initialised from its path, in declaration order.
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  fs::path bin = scratch.path() / "claude";
  fs::path tmp = scratch.path() / "tmp";
  std::unique_ptr<env::ScopedEnv> scope;

  void SetUp() override {
    // The tool looks for its files beside the path it was started as, so a link per scratch folder
    // keeps tests sharing one executable apart.
    fs::create_symlink(FAKE_CLAUDE, bin);
    fs::create_directory(tmp);
    // temporary_folder() takes TMPDIR only when it starts with '/', so this path has to be
    // absolute for images to land in tmp.
    scope = std::make_unique<env::ScopedEnv>(env::FakeEnv{{"TMPDIR", tmp.string()}});
  }

  ClaudeCliClient client() const { return ClaudeCliClient().with_bin(bin.string()); }

  // Replaces both files whole, so no key of an earlier script lingers; a file written by
  // session_stdout() stays. The streams are temporaries, closed at the end of each statement, so
  // the tool finds complete files.
  void script(const std::string& lines, const std::string& out = "") const {
    std::ofstream(bin.string() + ".script") << lines;
    std::ofstream(bin.string() + ".stdout", std::ios::binary) << out;
  }
  void session_stdout(const std::string& out) const {
    std::ofstream(bin.string() + ".session.stdout", std::ios::binary) << out;
  }

  std::vector<FakeRun> runs() const {
    std::vector<FakeRun> out;
    // Stops at the first missing number, which works because each run takes the lowest number
    // still free.
    for (int n = 1; fs::exists(bin.string() + ".run-" + std::to_string(n)); ++n) {
      std::ifstream in(bin.string() + ".run-" + std::to_string(n), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      FakeRun run;
      std::string entry;
      // Entries end in NUL because values such as the prompt hold newlines. Only the first tab
      // splits: "image\t/p/a.png\t600\tff" gives the key "image" and the value
      // "/p/a.png\t600\tff".
      for (std::istringstream entries(s.str()); std::getline(entries, entry, '\0');) {
        const auto tab = entry.find('\t');
        const std::string key = entry.substr(0, tab);
        const std::string value = entry.substr(tab + 1);
        if (key == "arg") run.args.push_back(value);
        if (key == "cwd") run.cwd = value;
        if (key == "stdin") run.stdin_text = value;
        if (key == "fd") run.fds.push_back(value);
        if (key == "pid") run.pid = std::stoi(value);
        if (key == "grandchild") run.grandchild = std::stoi(value);
        if (key == "image") run.images.push_back(value);
        if (key == "image_folder") run.image_folders.push_back(value);
      }
      out.push_back(run);
    }
    return out;
  }

  bool tmp_is_empty() const { return fs::is_empty(tmp); }
};

// Turns success and failure into one string, so a table can hold either in one column and a
// mismatch shows the error text.
std::string outcome(const std::expected<ChatResponse, ChatError>& result) {
  return result ? "ok: " + result->text : to_string(result.error());
}

ChatRequest conversation() {
  ChatRequest request;
  request.messages = {ChatMessage{Role::User, "a", {}}, ChatMessage{Role::Assistant, "b", {}}};
  request.system = "s";
  request.max_tokens = 10;
  return request;
}

TEST_F(ClaudeCliTest, RunsTheToolWithTheTranscriptAndTheChatScope) {
  script("", R"({"type":"result","result":"hola","usage":{"input_tokens":3,"output_tokens":4}})");
  // A descriptor this process leaves open must not reach the tool.
  const int leaked = ::open("/dev/null", O_RDONLY);
  auto result = client().with_model("m").with_sesion(Nueva{"id"}).complete(conversation());
  ::close(leaked);
  ASSERT_TRUE(result) << to_string(result.error());
  // The output names no stop reason, so "end_turn" comes from the client; the two cache counts are
  // absent and read as 0.
  EXPECT_EQ(*result, (ChatResponse{"hola", StopReason{"end_turn"}, ChatUsage{3, 4, 0, 0}}));

  const auto done = runs();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].args, concat({"-p", "--output-format", "json", "--model", "m", "--system-prompt", "s",
                                  "--session-id", "id"},
                                 CHAT_SCOPE));
  EXPECT_EQ(fs::path(done[0].cwd), tmp);
  // Several messages become a labelled transcript that ends in an open "Asistente:" for the tool
  // to continue. A lone message is sent bare, as the next test shows.
  EXPECT_EQ(done[0].stdin_text, "Usuario: a\n\nAsistente: b\n\nAsistente:");
  // The descriptor opened above lacks O_CLOEXEC, so it would show up as a fourth entry if the
  // client did not keep it back.
  EXPECT_EQ(done[0].fds, (Strings{"0", "1", "2"}));
}

TEST_F(ClaudeCliTest, PromptsAndArguments) {
  ChatRequest assistant_only;
  assistant_only.messages = {ChatMessage{Role::Assistant, "solo yo", {}}};
  assistant_only.system = " \n\t";
  ChatRequest resumed = conversation();
  // The turns end up as "antes", "a", "la última", "respuesta". The last user turn is thus neither
  // the first one nor the last message, and picking either of those would fail.
  resumed.messages.insert(resumed.messages.begin(), ChatMessage{Role::User, "antes", {}});
  resumed.messages[2] = ChatMessage{Role::User, "la última", {}};
  resumed.messages.push_back(ChatMessage{Role::Assistant, "respuesta", {}});
  struct Case {
    const char* name;
    ClaudeCliClient client;
    ChatRequest request;
    std::string prompt;
    Strings args;
  };
  const Case cases[] = {
      {"one message whatever its role, a blank system prompt and model add nothing",
       client().with_model("  "), assistant_only, "solo yo", concat({"-p", "--x"}, CHAT_SCOPE)},
      {"a resumed session sends the last user turn", client().with_sesion(Reanudar{"r-1"}), resumed,
       "la última", concat({"-p", "--x", "--system-prompt", "s", "--resume", "r-1"}, CHAT_SCOPE)},
      {"no messages", client(), ChatRequest{}, "", concat({"-p", "--x"}, CHAT_SCOPE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only builds the command, so no script is needed. "--x" takes the place of the output flags
    // and is expected right after "-p".
    auto command = c.client.armar_cmd(c.request, {"--x"});
    ASSERT_TRUE(command) << to_string(command.error());
    EXPECT_EQ(command->program, bin.string());
    EXPECT_EQ(command->input, c.prompt);
    EXPECT_EQ(command->args, c.args);
    EXPECT_EQ(command->cwd, tmp);
  }
  EXPECT_EQ(client().with_model("  ").model_id(), "claude-cli");
  // A blank model counts as none, but any other is kept untrimmed: "claude-cli:" followed by "
  // opus ".
  EXPECT_EQ(client().with_model(" opus ").model_id(), "claude-cli: opus ");
  EXPECT_EQ(client().with_model("m").clone_sin_sesion().model(), "m");
}

TEST_F(ClaudeCliTest, ImagesGoToAPrivateFolderForTheCallOnly) {
  ChatRequest request = ChatRequest::una_vuelta("mira", 10);
  // File names carry the message index and the image index within that message. The GIF at 2-0
  // does not decode and is left out without renumbering, so the JPEG after it is still 2-1. The
  // SVG type gets the ending ".png".
  request.messages = {
      ChatMessage{Role::User, "uno", {}},
      ChatMessage{Role::Assistant, "dos", {ChatImage{"image/svg+xml", "PHN2Zz4="}}},
      ChatMessage{
          Role::User, "tres", {ChatImage{"image/gif", "no es base64!"}, ChatImage{"image/jpeg", "/9j/4A=="}}},
  };
  script("", R"({"result":"visto"})");
  ASSERT_TRUE(client().complete(request));
  const auto done = runs();
  ASSERT_EQ(done.size(), 1u);
  ASSERT_EQ(done[0].images.size(), 2u);
  const fs::path svg = done[0].images[0].substr(0, done[0].images[0].find('\t'));
  const fs::path jpeg = done[0].images[1].substr(0, done[0].images[1].find('\t'));
  EXPECT_EQ(svg.filename(), "welko-claude-img-1-0.png");
  EXPECT_EQ(jpeg.filename(), "welko-claude-img-2-1.jpg");
  // The tool must find decoded bytes: "PHN2Zz4=" is "<svg>", or 3c 73 76 67 3e, in a file of mode
  // 0600.
  EXPECT_EQ(done[0].images[0], svg.string() + "\t600\t" + "3c7376673e");
  EXPECT_EQ(done[0].images[1], jpeg.string() + "\t600\t" + "ffd8ffe0");
  // One entry is recorded per image, so the single shared folder appears twice.
  EXPECT_EQ(done[0].image_folders, (Strings{"d700", "d700"}));
  EXPECT_EQ(svg.parent_path().parent_path(), tmp);
  EXPECT_EQ(done[0].stdin_text, "Imágenes adjuntas (abrilas con tu herramienta Read):\n- " + svg.string() +
                                    "\n- " + jpeg.string() +
                                    "\n\nUsuario: uno\n\nAsistente: dos\n\n"
                                    "Usuario: tres\n\nAsistente:");
  EXPECT_TRUE(tmp_is_empty());  // removed when the call ended

  // Two commands alive at once never share a folder.
  auto first = client().armar_cmd(request, {});
  auto second = client().armar_cmd(request, {});
  ASSERT_TRUE(first && second);
  // Building the command already writes the files, and they must still exist after armar_cmd() has
  // returned.
  ASSERT_EQ(first->images.size(), 2u);
  EXPECT_NE(first->images[1].parent_path(), second->images[1].parent_path());
  EXPECT_EQ(fs::status(first->images[1]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ClaudeCliTest, CompleteReadsTheResult) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    // Errors are held as the text outcome() gives, not as a ChatError.
    std::expected<ChatResponse, std::string> want;
  };
  // A null usage gives a ChatUsage of zeros, while a missing one gives nullopt. On a non-zero exit
  // the message is the trimmed error output, "  algo falló \n" becoming "algo falló"; when that is
  // empty, standard output is used instead.
  const Case cases[] = {
      {"all usage counts", "",
       R"({"result":"ok","usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,)"
       R"("cache_creation_input_tokens":4}})",
       ChatResponse{"ok", StopReason{"end_turn"}, ChatUsage{1, 2, 3, 4}}},
      {"usage whatever its value, odd counts as 0", "",
       R"({"result":"ok","usage":{"input_tokens":-1,"output_tokens":2.5,"cache_read_input_tokens":"3"}})",
       ChatResponse{"ok", StopReason{"end_turn"}, ChatUsage{0, 0, 0, 0}}},
      {"null usage is still usage", "", R"({"result":"ok","usage":null})",
       ChatResponse{"ok", StopReason{"end_turn"}, ChatUsage{}}},
      {"no result", "", R"({"usage_missing":true})", ChatResponse{"", StopReason{"end_turn"}, std::nullopt}},
      {"error without result", "", R"({"is_error":true})",
       std::unexpected("error del backend: error de claude")},
      {"error with result", "", R"({"is_error":true,"result":"límite alcanzado"})",
       std::unexpected("error del backend: límite alcanzado")},
      {"non-zero exit, error output", "exit=2\nstderr=  algo falló \n", "{}",
       std::unexpected("error del backend: claude salió con error: algo falló")},
      {"non-zero exit, quiet error output", "exit=1\n", " solo stdout\n",
       std::unexpected("error del backend: claude salió con error: solo stdout")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.script, c.out);
    auto result = client().complete(ChatRequest::una_vuelta("x", 1));
    if (c.want) {
      ASSERT_TRUE(result) << to_string(result.error());
      EXPECT_EQ(*result, *c.want);
    } else {
      EXPECT_EQ(outcome(result), c.want.error());
    }
  }
  script("", "no soy json");
  // What follows the prefix is the parser's own wording, so only the prefix is compared.
  const std::string text = outcome(client().complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_TRUE(text.starts_with("error del backend: salida de claude no es JSON: ")) << text;
}

TEST_F(ClaudeCliTest, AFailedRunWithASessionIsRetriedOnceWithoutIt) {
  // session_exit applies only when a session argument is given: the first run exits with 1, and
  // the second, without the argument, answers normally.
  script("session_exit=1\n", R"({"result":"sin sesión"})");
  auto result = client().with_sesion(Nueva{"s-1"}).complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_TRUE(result) << to_string(result.error());
  EXPECT_EQ(result->text, "sin sesión");
  const auto done = runs();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_NE(std::find(done[0].args.begin(), done[0].args.end(), "--session-id"), done[0].args.end());
  EXPECT_EQ(std::find(done[1].args.begin(), done[1].args.end(), "--session-id"), done[1].args.end());

  // The retry's own failure comes back as it is.
  script("session_exit=1\nexit=3\nstderr=otra vez\n", "");
  // The message must come from the second run's error output, not from the "sesión rechazada" the
  // first one printed.
  EXPECT_EQ(outcome(client().with_sesion(Reanudar{"s-1"}).complete(ChatRequest::una_vuelta("x", 1))),
            "error del backend: claude salió con error: otra vez");
}

// One complete line of the stream. The text is pasted in unescaped, so it must hold no quotes,
// backslashes or control characters.
std::string delta(const std::string& text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" +
         text + "\"}}}\n";
}

TEST_F(ClaudeCliTest, StreamPassesFragmentsAndPrefersTheResult) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    std::string want;
    Strings fragments;
  };
  // Between the two fragments lie a blank line, a line that is not JSON and an event of another
  // kind; none of them may end the stream or reach the callback.
  const std::string fragments = delta("Ho") + "  \nno json\n" +
                                R"({"type":"system","subtype":"init"})"
                                "\n" +
                                delta("la");
  // The result's "Hola." wins over the joined "Hola", and the exit code decides only when no
  // result came. Fragments reach the caller as they arrive, so they are expected in the failing
  // cases too.
  const Case cases[] = {
      {"result beats fragments",
       "",
       fragments + R"({"type":"result","result":"Hola.","usage":{"input_tokens":5}})"
                   "\n",
       "ok: Hola.",
       {"Ho", "la"}},
      {"fragments when no result, last line unterminated",
       "",
       delta("Ho") +
           R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":"la"}}})",
       "ok: Hola",
       {"Ho", "la"}},
      {"failure without result",
       "exit=1\nstderr=  se cayó\n",
       fragments,
       "error del backend: claude salió con error: se cayó",
       {"Ho", "la"}},
      {"error result",
       "",
       fragments + R"({"type":"result","is_error":true})"
                   "\n",
       "error del backend: error de claude",
       {"Ho", "la"}},
      {"a result ends a failing exit",
       "exit=1\n",
       R"({"type":"result","result":"bien"})"
       "\n",
       "ok: bien",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.script, c.out);
    Strings got;
    auto result = client().stream(ChatRequest::una_vuelta("x", 1),
                                  [&](std::string_view fragment) { got.emplace_back(fragment); });
    EXPECT_EQ(outcome(result), c.want);
    EXPECT_EQ(got, c.fragments);
  }
  // The last of the five runs stands for them all, since the cases differ only in the tool's
  // behaviour.
  EXPECT_EQ(runs().back().args,
            concat({"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages"},
                   CHAT_SCOPE));
  EXPECT_EQ(runs().back().stdin_text, "x");
}

TEST_F(ClaudeCliTest, StreamRetriesWithoutTheSessionOnlyBeforeAFragment) {
  // No session output exists yet, so the rejected run prints nothing to standard output and the
  // client is still free to start over.
  script("session_exit=1\n", delta("nuevo") + R"({"type":"result","result":"nuevo"})"
                                              "\n");
  Strings got;
  auto on_chunk = [&](std::string_view fragment) { got.emplace_back(fragment); };
  EXPECT_EQ(outcome(client().with_sesion(Nueva{"s"}).stream(ChatRequest::una_vuelta("x", 1), on_chunk)),
            "ok: nuevo");
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_EQ(got, Strings{"nuevo"});

  got.clear();
  // Now the rejected run prints a fragment before it exits with 1. A retry at that point would
  // hand the caller a second answer on top of text already shown.
  session_stdout(delta("a medias"));
  EXPECT_EQ(outcome(client().with_sesion(Nueva{"s"}).stream(ChatRequest::una_vuelta("x", 1), on_chunk)),
            "error del backend: claude salió con error: sesión rechazada");
  // Two runs from the first call plus a single one from this call.
  EXPECT_EQ(runs().size(), 3u);  // no retry after "a medias" was delivered
  EXPECT_EQ(got, Strings{"a medias"});
}

TEST_F(ClaudeCliTest, StartFailures) {
  // A missing program is reported as a missing credential, with a hint to install and log in,
  // unlike the file below that exists but cannot be executed.
  const ClaudeCliClient missing = client().with_bin((scratch.path() / "no-hay-claude").string());
  EXPECT_EQ(outcome(missing.complete(ChatRequest::una_vuelta("x", 1))),
            "falta credencial del backend: no encontré el binario «" +
                (scratch.path() / "no-hay-claude").string() + "» — instala Claude Code y `claude login`");
  // Both ways of calling must give the same error for a program that is not there.
  EXPECT_EQ(outcome(missing.stream(ChatRequest::una_vuelta("x", 1), [](std::string_view) {})),
            outcome(missing.complete(ChatRequest::una_vuelta("x", 1))));

  const fs::path not_executable = scratch.write("plano", {});
  const std::string text =
      outcome(client().with_bin(not_executable.string()).complete(ChatRequest::una_vuelta("x", 1)));
  EXPECT_EQ(text, "error del backend: no pude ejecutar «" + not_executable.string() + "»: Permission denied");
}

TEST_F(ClaudeCliTest, MuchErrorOutputDoesNotStall) {
  // A Linux pipe holds 64 KiB by default, and this 1 MiB is written before the answer. A client
  // that read standard output first would wait for a tool that is itself blocked on its error
  // output.
  script("stderr_bytes=1048576\n", R"({"result":"tras el ruido"})");
  // The limit turns a stall into a failed test instead of a hanging one.
  auto result = client().with_timeout(std::chrono::seconds(20)).complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_TRUE(result) << to_string(result.error());
  EXPECT_EQ(result->text, "tras el ruido");
}

// Long enough for the fake tool to have started and noted itself on a busy
// machine, well short of its sleep.
constexpr auto LINGER_LIMIT = std::chrono::milliseconds(2000);

TEST_F(ClaudeCliTest, ARunPastTheLimitIsKilledWithItsGroup) {
  // Tool and grandchild both sleep 30 s, and the answer would come only after that, so the call
  // can end early only by the limit.
  script("sleep_ms=30000\ngrandchild=1\n", R"({"result":"tarde"})");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      outcome(
          client().with_timeout(LINGER_LIMIT).complete(ChatRequest::una_vuelta("x", 1))),
      "error del backend: claude no respondió dentro del límite de 2000 ms; lo detuve");
  // Well above the 2 s limit and well below the 30 s sleep, so a call that merely waited for the
  // tool to finish fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const auto done = runs();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(gone(done[0].pid)) << "the child is reaped, not left a zombie";
  // The grandchild was killed with the group (whoever adopted it reaps it).
  for (int i = 0; i < 200 && !dead(done[0].grandchild); ++i) {
    // At most 200 rounds of 10 ms, or 2 s, because the kill and the adopter's reaping happen
    // outside this process.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(dead(done[0].grandchild));
}

TEST_F(ClaudeCliTest, AToolThatClosesItsOutputsAndLingersIsStoppedToo) {
  // The whole answer arrives and both outputs close, yet the process lives on. End of output is
  // not end of the run, so the limit has to cover the wait for the exit too, and the answer is
  // given up.
  script("close_outputs=1\nsleep_after_ms=30000\n", R"({"result":"y me quedo"})");
  EXPECT_EQ(
      outcome(
          client().with_timeout(LINGER_LIMIT).complete(ChatRequest::una_vuelta("x", 1))),
      "error del backend: claude no respondió dentro del límite de 2000 ms; lo detuve");
  EXPECT_TRUE(gone(runs().at(0).pid));
}

TEST_F(ClaudeCliTest, ACallerThatGivesUpLeavesNoChild) {
  // The fragment arrives at once and the tool then sleeps 30 s, so the callback throws while the
  // child is still running.
  script("sleep_after_ms=30000\n", delta("uno"));
  struct GiveUp {};
  // The caller's own exception must come out of stream() unchanged, with the child already killed
  // and reaped on the way.
  EXPECT_THROW(client().stream(ChatRequest::una_vuelta("x", 1), [](std::string_view) { throw GiveUp{}; }),
               GiveUp);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_TRUE(gone(runs()[0].pid));
}

// Past the system's limit for one argument, and for all of them together.
TEST_F(ClaudeCliTest, APromptOfAnyLengthReachesTheToolWhole) {
  struct Case {
    const char* name;
    ChatRequest request;
    std::string prompt;
  };
  // Linux takes at most 128 KiB in one argument with 4 KiB pages, so these 200 KiB would fail as
  // one.
  const std::string long_text(200 * 1024, 'x');
  // Each turn of 100 KiB would still fit in one argument, but 40 of them make about 4 MB, past the
  // usual total of 2 MiB.
  const std::string turn(100 * 1024, 'y');
  ChatRequest many;
  std::string transcript;
  for (int i = 0; i < 40; ++i) {
    many.messages.push_back(ChatMessage{Role::User, turn, {}});
    transcript += "Usuario: " + turn + "\n\n";
  }
  const Case cases[] = {{"one long message", ChatRequest::una_vuelta(long_text, 1), long_text},
                        {"many messages", many, transcript + "Asistente:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the first number again, so that the run of each case is the only record and runs()[0]
    // belongs to it.
    fs::remove(bin.string() + ".run-1");
    script("", R"({"result":"leído"})");
    EXPECT_EQ(outcome(client().complete(c.request)), "ok: leído");
    ASSERT_EQ(runs().size(), 1u);
    // The size is compared first, and the text through EXPECT_TRUE, so a mismatch does not print
    // megabytes.
    EXPECT_EQ(runs()[0].stdin_text.size(), c.prompt.size());
    EXPECT_TRUE(runs()[0].stdin_text == c.prompt);
  }
}

// A prompt larger than a pipe holds, to a tool that closes its input unread:
// the rest is not sent, and this process is not ended by SIGPIPE.
TEST_F(ClaudeCliTest, AToolThatReadsNoInputStillAnswers) {
  script("deaf=1\n", R"({"result":"sin leer"})");
  EXPECT_EQ(outcome(client().complete(ChatRequest::una_vuelta(std::string(1 << 20, 'z'), 1))),
            "ok: sin leer");
  // A SIGPIPE held back by blocking would stay pending and strike once unblocked, so surviving the
  // call is not enough: none may be left waiting.
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(ClaudeCliTest, TooLongASystemPromptFailsBeforeAnythingIsWritten) {
  ChatRequest request = ChatRequest::una_vuelta("x", 1);
  // Unlike the conversation, the system prompt travels as an argument, so the limit for a single
  // one applies to it.
  request.system = std::string(200 * 1024, 's');
  // Gives the call something to write: if the length were checked after the images, a run of the
  // steps would have touched the temporary folder.
  request.messages[0].images.push_back(ChatImage{"image/png", "iVBORw=="});
  script("", R"({"result":"no debería correr"})");
  const std::string text = outcome(client().complete(request));
  EXPECT_TRUE(text.starts_with("error del backend: un argumento es demasiado largo para pasarlo a claude"))
      << text;
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(tmp_is_empty());
}

// What the prompt holds (for weaving, every note of a cord) is not for other
// users' eyes: a process's command line is readable by all of them.
TEST_F(ClaudeCliTest, AnotherUserSeesNoPromptOnTheToolsCommandLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look as another user";
  constexpr uid_t NOBODY = 65534;
  const std::string secret = "nota privada: la clave del buzón es 4711";
  // The tool stays alive after recording itself, so that its /proc entry can be read while the
  // prompt is in use.
  script("hold=1\n", R"({"result":"visto"})");
  // complete() blocks until the tool is released, which this thread has to do, so the call needs
  // one of its own.
  std::thread call(
      [&] { EXPECT_EQ(outcome(client().complete(ChatRequest::una_vuelta(secret, 1))), "ok: visto"); });
  // Waits up to 1000 times 10 ms, or 10 s, for the record; the tool itself holds for up to 30 s.
  for (int i = 0; i < 1000 && runs().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto done = runs();
  // -1 means no verdict: no run was seen, the fork failed or the looker did not exit normally.
  int seen = -1;
  if (!done.empty()) {
    const std::string cmdline = "/proc/" + std::to_string(done[0].pid) + "/cmdline";
    const pid_t looker = ::fork();
    if (looker == 0) {
      // The group goes first, because after setuid has given up root the process may no longer
      // change it. The child leaves through _exit, so it runs none of the test program's exit
      // handlers.
      if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(3);
      std::ifstream in(cmdline, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (!in || text.str().empty()) ::_exit(4);
      ::_exit(text.str().find("clave del buzón") == std::string::npos ? 0 : 1);
    }
    int status = 0;
    if (looker > 0 && ::waitpid(looker, &status, 0) == looker && WIFEXITED(status))
      seen = WEXITSTATUS(status);
  }
  // Release and join come before the first assertion that can return: leaving with the thread
  // still joinable would end the whole program, and without the release the join would wait out
  // the tool's hold.
  std::ofstream(bin.string() + ".release") << "";
  call.join();
  ASSERT_EQ(done.size(), 1u);
  if (seen == 4) GTEST_SKIP() << "this system hides other users' command lines";
  EXPECT_EQ(seen, 0) << "1: the prompt was there, 3: could not become another user";
  // Shows that the text did reach the tool, by standard input, so its absence from the command
  // line means something.
  EXPECT_EQ(done[0].stdin_text, secret);
}

TEST(ClaudeCliDefaults, ProgramFromTheEnvironment) {
  struct Case {
    env::FakeEnv env;
    const char* bin;
  };
  const Case cases[] = {
      {env::FakeEnv{}, "claude"},
      {env::FakeEnv{{"CLAUDE_CLI_BIN", "/opt/claude/bin/claude"}}, "/opt/claude/bin/claude"},
      {env::FakeEnv{{"CLAUDE_CLI_BIN", ""}}, ""}};
  for (const Case& c : cases) {
    // The client has to be built inside the scope to see the variable, and the scope ends with
    // each pass, so no case leaks into the next.
    env::ScopedEnv scope(c.env);
    const ClaudeCliClient client;
    EXPECT_EQ(client.bin(), c.bin);
    EXPECT_EQ(client.model_id(), "claude-cli");
    EXPECT_EQ(client.model(), std::nullopt);
    EXPECT_EQ(client.sesion(), std::nullopt);
  }
}

}  // namespace
