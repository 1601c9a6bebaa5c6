/*
 * Checks where the client looks for the daemon's socket and what it gets from a live daemon there.
 * The path tests build folders with chosen modes in a scratch directory and swap the environment
 * through ScopedEnv, so socket_por_defecto sees those folders in place of the user's own. The
 * daemon tests start a process on the same path that conectar will work out, then compare
 * embeddings from the client with each other and with those a Python script reads from the raw
 * frames.
 */
#include "hoska_sorel/sorel.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "env/env.hpp"
#include "hoska_sorel_core/embedding_vector.hpp"
#include "outside_tool/outside_tool.hpp"
#include "test_daemon_process.hpp"

namespace hoska_sorel_core {
// Lives in the error's own namespace so that GoogleTest finds it by argument lookup and prints the
// message when a comparison fails.
void PrintTo(const EmbedError& error, std::ostream* out) {
  *out << to_string(error);
}
}  // namespace hoska_sorel_core

namespace {

using hoska_sorel_core::EmbedError;
using socket_local::ErrorKind;

std::filesystem::path folder_with_mode(const outside_tool::ScratchDir& dir, const char* name, mode_t mode) {
  const auto folder = dir.path() / name;
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), mode);
  // The mode was set by chmod after creation because the umask does not affect chmod, so 0777
  // really is 0777.
  return folder;
}

TEST(SocketPorDefecto, PrivateRuntimeFolderElseAPrivateTemporaryOne) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto runtime = folder_with_mode(dir, "run", 0700);
  const auto open_runtime = folder_with_mode(dir, "run-open", 0755);
  // Open to everyone, as a shared temporary folder is: the privacy check applies to the
  // "sorel-<uid>" folder inside it, not to the root.
  const auto tmp = folder_with_mode(dir, "tmp", 0777);
  const auto fallback = tmp / ("sorel-" + std::to_string(::getuid()));
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::filesystem::path expected;
  };
  // Just the first case may use the runtime folder. The first fallback case creates the temporary
  // folder and the later ones find it there, so both outcomes of mkdir are covered.
  const Case cases[] = {
      {"private runtime folder", runtime.string(), runtime / "sorel.sock"},
      {"runtime folder open to others", open_runtime.string(), fallback / "sorel.sock"},
      {"relative runtime folder", "run", fallback / "sorel.sock"},
      {"missing runtime folder", (dir.path() / "missing").string(), fallback / "sorel.sock"},
      {"empty", "", fallback / "sorel.sock"},
      {"unset", std::nullopt, fallback / "sorel.sock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env::FakeEnv fake{{"TMPDIR", tmp.string()}};
    // A missing value leaves the variable unset, which is a separate case from setting it to an
    // empty string.
    if (c.xdg) fake.set("XDG_RUNTIME_DIR", *c.xdg);
    env::ScopedEnv scope(std::move(fake));
    const auto path = hoska_sorel::socket_por_defecto();
    ASSERT_TRUE(path) << path.error().mensaje;
    EXPECT_EQ(*path, c.expected);
  }
  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be closed to group
  // and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A user whose runtime folder is passed over learns once where the client looks instead.
TEST(SocketPorDefecto, ARuntimeFolderPassedOverIsReportedOnce) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto open_runtime = folder_with_mode(dir, "run-open", 0755);
  const auto tmp = folder_with_mode(dir, "tmp", 0777);
  env::ScopedEnv scope(env::FakeEnv{{"TMPDIR", tmp.string()}, {"XDG_RUNTIME_DIR", open_runtime.string()}});
  ::testing::internal::CaptureStderr();
  // Two calls, one report. The set of reported folders lasts as long as the process, so this needs
  // a runtime path that no earlier test has had reported.
  ASSERT_TRUE(hoska_sorel::socket_por_defecto());
  ASSERT_TRUE(hoska_sorel::socket_por_defecto());
  const std::string said = ::testing::internal::GetCapturedStderr();
  const auto fallback = tmp / ("sorel-" + std::to_string(::getuid())) / "sorel.sock";
  EXPECT_NE(said.find(open_runtime.string()), std::string::npos) << said;
  EXPECT_NE(said.find(fallback.string()), std::string::npos) << said;
  // The first newline is also the last character, so there is one line. Empty output would pass
  // here, as both sides wrap to npos, but the two searches above catch it.
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

TEST(SocketPorDefecto, TemporaryFolderMustBeOurs) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const std::string name = "sorel-" + std::to_string(::getuid());
  const auto open_tmp = folder_with_mode(dir, "open", 0700);
  // Already present under the expected name but open to others: mkdir reports EEXIST and the check
  // that follows has to refuse it.
  folder_with_mode(dir, ("open/" + name).c_str(), 0777);
  const auto linked_tmp = folder_with_mode(dir, "linked", 0700);
  const auto elsewhere = folder_with_mode(dir, "elsewhere", 0700);
  // The link's target is a private folder of ours, so the link itself is the reason for the
  // refusal.
  std::filesystem::create_directory_symlink(elsewhere, linked_tmp / name);
  for (const auto& root : {open_tmp, linked_tmp}) {
    SCOPED_TRACE(root.string());
    env::ScopedEnv scope(env::FakeEnv{{"TMPDIR", root.string()}});
    const auto path = hoska_sorel::socket_por_defecto();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(path.error().mensaje, "carpeta del daemon sorel no privada: " + (root / name).string());

    // conectar passes the path error on as a Backend error with its own prefix, without trying to
    // connect.
    const auto client = hoska_sorel::conectar();
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(),
              EmbedError{EmbedError::Backend{"conexión al daemon sorel: " + path.error().mensaje}});
  }
}

TEST(SocketPorDefecto, TemporaryFolderDefaultsToSlashTmp) {
  // A relative TMPDIR counts as unset. The call works on the real /tmp and leaves the user's
  // folder there.
  env::ScopedEnv scope(env::FakeEnv{{"TMPDIR", "relative"}});
  const auto path = hoska_sorel::socket_por_defecto();
  ASSERT_TRUE(path) << path.error().mensaje;
  const std::filesystem::path expected = "/tmp/sorel-" + std::to_string(::getuid()) + "/sorel.sock";
  EXPECT_EQ(*path, expected);
  EXPECT_EQ(hoska_sorel_daemon::transport::port_file_for(*path), expected.string() + ".port");
}

// What the notebook's embedder does: connect once, label the vectors with the
// model's display text, embed each note's text.
TEST(TestDaemon, AnswersTheNotebooksEmbedder) {
  outside_tool::ScratchDir runtime(TEST_BINARY_DIR);
  env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", runtime.path().string()}});
  // Listens at the path that conectar derives from XDG_RUNTIME_DIR above.
  sorel_test::TestDaemonProcess daemon(runtime.path() / "sorel.sock", {"--dim", "24"});

  auto client = hoska_sorel::conectar();
  ASSERT_TRUE(client) << to_string(client.error());
  EXPECT_EQ(to_string(client->model_id()), "sorel-prueba(24d)");

  const auto a = client->embed("la cuerda del río");
  const auto again = client->embed("la cuerda del río");
  const auto near = client->embed("la cuerda del río crece");
  const auto far = client->embed("xyzzy 12345");
  ASSERT_TRUE(a && again && near && far);
  EXPECT_EQ(a->values.size(), 24u);
  // The same text must give identical floats, not merely close ones.
  EXPECT_EQ(a->values, again->values);
  EXPECT_NEAR(a->norm(), 1.0f, 1e-5f);
  // The longer sentence shares its words with the first, the other text shares none, so it must
  // score higher.
  EXPECT_GT(a->cosine(*near).value(), a->cosine(*far).value());

  const std::vector<std::string> texts{"la cuerda del río", "xyzzy 12345"};
  const auto batch = client->embed_batch(texts);
  ASSERT_TRUE(batch) << to_string(batch.error());
  ASSERT_EQ(batch->size(), 2u);
  // A batch keeps the order of its texts and gives the same floats as single requests.
  EXPECT_EQ((*batch)[0].values, a->values);
  EXPECT_EQ((*batch)[1].values, far->values);

  // Stopping must end with exit code 0 and take the sidecar file away, which the request after it
  // depends on.
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(daemon.sidecar()));
  // Gone: the next request finds no sidecar, retries once and says so.
  EXPECT_EQ(client->embed("otra").error(),
            EmbedError{EmbedError::Backend{"el daemon sorel no respondió tras un reintento (¿caído?)"}});
}

// An independent reader of the frames: Python's struct module packs the
// little-endian length and unpacks the IEEE floats of the reply.
TEST(TestDaemon, SpeaksTheFramesPythonPacks) {
  outside_tool::ScratchDir runtime(TEST_BINARY_DIR);
  sorel_test::TestDaemonProcess daemon(runtime.path() / "sorel.sock", {"--dim", "4", "--name", "py"});
  // The sidecar holds the port as text; the script receives it as its first argument.
  std::ifstream sidecar(daemon.sidecar());
  std::string port;
  sidecar >> port;
  // Each request uses a new connection and reads until the daemon closes it, then checks that the
  // length prefix matches the bytes received. A failed assert ends Python with a nonzero code. The
  // floats start at offset 7, after the header bytes compared just before.
  const std::string script = R"(
import socket, struct, sys
def ask(body):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
    s.sendall(struct.pack("<I", len(body)) + body)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk: break
        data += chunk
    n, = struct.unpack_from("<I", data)
    assert len(data) == 4 + n, (len(data), n)
    return data[4:]
info = ask(b"\x00")
assert info == b"\x00\x02py\x04\x00", info
reply = ask(b"\x02\x03abc")
assert reply[:7] == b"\x02\x02py\x04\x00\x04", reply
values = struct.unpack_from("<4f", reply, 7)
print(" ".join("%.6f" % v for v in values))
print("%.6f" % sum(v * v for v in values))
)";
  const auto run = outside_tool::run_tool({"python3", "-c", script, port});
  ASSERT_NE(run.exit_code, -1) << "python3 is missing (Debian package python3): " << run.error;
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto words = outside_tool::words(run.out);
  // Four values on the first line and their sum of squares on the second; the sum must print as
  // 1.000000, a vector of unit length.
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[4], "1.000000");

  env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", runtime.path().string()}});
  const auto ours = hoska_sorel::conectar().value().embed("abc").value();
  // The script prints six decimals, which can be off by 5e-7, so the tolerance is 1e-6 instead of
  // equality.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(std::stof(words[i]), ours.values[i], 1e-6f);
}

}  // namespace
