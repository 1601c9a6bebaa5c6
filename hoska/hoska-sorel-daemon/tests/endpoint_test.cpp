/*
 * Checks how the port file beside a socket path is named, parsed and accepted. Tables cover
 * port_file_for and parse_port on plain text, while the read_port tests build a real folder and
 * sidecar, then compare the port or the error. Both the file and its folder have to pass checks on
 * mode and owner, so cases spoil one and keep the other in order. The last test calls
 * check_private_folder directly to settle when a link may stand for the folder.
 */
#include "hoska_sorel_daemon/endpoint.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "outside_tool/outside_tool.hpp"

namespace {

using hoska_sorel_daemon::transport::check_private_folder;
using hoska_sorel_daemon::transport::Links;
using hoska_sorel_daemon::transport::parse_port;
using hoska_sorel_daemon::transport::port_file_for;
using hoska_sorel_daemon::transport::read_port;
using socket_local::ErrorKind;

// The suffix is appended and replaces no extension: sorel.sock gives sorel.sock.port, not
// sorel.port.
TEST(Endpoint, SidecarExtendsTheWholeName) {
  EXPECT_EQ(port_file_for("/run/user/7/sorel.sock"), "/run/user/7/sorel.sock.port");
  EXPECT_EQ(port_file_for("/tmp/sorel-0/daemon"), "/tmp/sorel-0/daemon.port");
}

TEST(Endpoint, PortTextsTable) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  // Blanks are trimmed at both ends, U+3000 and U+00A0 included, and one leading plus is allowed.
  // The limit is on the value, not the digit count: 0065535 passes with seven digits, 65536 is one
  // too many. Zero parses as 0, not as nullopt.
  const Case cases[] = {
      {"8080", 8080},
      {"8080\n", 8080},
      {" \t+80\r\n", 80},
      {"\u3000"
       "443"
       "\u00a0",
       443},
      {"0065535", 65535},
      {"0", 0},
      {"65536", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"+", std::nullopt},
      {"++80", std::nullopt},
      {"80 80", std::nullopt},
      {"0x50", std::nullopt},
      {"80a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << "'" << c.text << "'";
}

// dir must stay declared before socket: members are initialised in declaration order and socket is
// built from dir.
struct Folder {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  std::filesystem::path socket = dir.path() / "sorel.sock";

  void write_sidecar(const std::string& text, mode_t mode) const {
    const auto sidecar = port_file_for(socket);
    // The temporary stream closes at the end of this statement, so the text is written before the
    // mode changes. Creation alone could not set the mode: under umask 022 the file would come out
    // 0644 and the 0666 case would test nothing.
    std::ofstream(sidecar) << text;
    ::chmod(sidecar.c_str(), mode);
  }
};

TEST(Endpoint, ReadPortTable) {
  const uid_t me = ::getuid();
  struct Case {
    const char* name;
    std::function<void(const Folder&)> prepare;
    std::expected<std::uint16_t, ErrorKind> expected;
  };
  // In the last case 100 zeros and 80 still have the value 80, so the refusal is for length, not
  // value.
  const Case cases[] = {
      {"private sidecar", [](const Folder& f) { f.write_sidecar("4242\n", 0600); }, 4242},
      {"readable by others but not writable", [](const Folder& f) { f.write_sidecar("4242", 0644); }, 4242},
      {"no sidecar", [](const Folder&) {}, std::unexpected(ErrorKind::NotFound)},
      {"sidecar writable by others", [](const Folder& f) { f.write_sidecar("4242", 0666); },
       std::unexpected(ErrorKind::PermissionDenied)},
      {"sidecar writable by the group", [](const Folder& f) { f.write_sidecar("4242", 0620); },
       std::unexpected(ErrorKind::PermissionDenied)},
      {"folder open to others",
       [](const Folder& f) {
         f.write_sidecar("4242", 0600);
         ::chmod(f.dir.path().c_str(), 0777);
       },
       std::unexpected(ErrorKind::PermissionDenied)},
      {"folder readable by the group",
       [](const Folder& f) {
         // 0750 lets the group write nothing, yet the folder is refused; the sidecar is held to
         // less, as 0644 passes above.
         f.write_sidecar("4242", 0600);
         ::chmod(f.dir.path().c_str(), 0750);
       },
       std::unexpected(ErrorKind::PermissionDenied)},
      {"sidecar is a link",
       [](const Folder& f) {
         // The link's target holds a valid port, so it is the link itself that is refused, and it
         // is reported like an absent sidecar.
         std::ofstream(f.dir.path() / "real") << "4242";
         std::filesystem::create_symlink(f.dir.path() / "real", port_file_for(f.socket));
       },
       std::unexpected(ErrorKind::NotFound)},
      {"sidecar is a folder",
       [](const Folder& f) { std::filesystem::create_directory(port_file_for(f.socket)); },
       std::unexpected(ErrorKind::PermissionDenied)},
      {"not a number", [](const Folder& f) { f.write_sidecar("puerto", 0600); },
       std::unexpected(ErrorKind::InvalidData)},
      {"empty", [](const Folder& f) { f.write_sidecar("", 0600); }, std::unexpected(ErrorKind::InvalidData)},
      {"digits past any sidecar's length",
       [](const Folder& f) { f.write_sidecar(std::string(100, '0') + "80", 0600); },
       std::unexpected(ErrorKind::InvalidData)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ScratchDir has to start out private to its owner, since the first case leaves the folder's
    // mode alone and expects a port.
    Folder folder;
    c.prepare(folder);
    const auto port = read_port(folder.socket, me);
    if (c.expected) {
      ASSERT_TRUE(port) << port.error().mensaje;
      EXPECT_EQ(*port, *c.expected);
    } else {
      ASSERT_FALSE(port);
      EXPECT_EQ(port.error().kind, c.expected.error()) << port.error().mensaje;
    }
    ::chmod(folder.dir.path().c_str(), 0700);
  }
}

TEST(Endpoint, ReadPortTexts) {
  Folder folder;
  EXPECT_EQ(read_port(folder.socket, ::getuid()).error().mensaje, "sidecar de puerto sorel ausente");
  folder.write_sidecar("-1", 0600);
  EXPECT_EQ(read_port(folder.socket, ::getuid()).error().mensaje, "puerto sorel inválido en sidecar");
  folder.write_sidecar("1", 0666);
  EXPECT_EQ(read_port(folder.socket, ::getuid()).error().mensaje,
            "sidecar de puerto sorel no privado: " + port_file_for(folder.socket).string());
}

TEST(Endpoint, AnotherUsersSidecarOrFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  Folder folder;
  folder.write_sidecar("4242", 0600);
  // Root can open the file whoever owns it, so a refusal here comes from the ownership check and
  // not from a failed open.
  ASSERT_EQ(::chown(port_file_for(folder.socket).c_str(), 65534, 65534), 0);
  EXPECT_EQ(read_port(folder.socket, ::getuid()).error().kind, ErrorKind::PermissionDenied);
  // With the sidecar given back, the folder is the only thing another user owns.
  ASSERT_EQ(::chown(port_file_for(folder.socket).c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(folder.dir.path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(read_port(folder.socket, ::getuid()).error().kind, ErrorKind::PermissionDenied);
}

TEST(Endpoint, PrivateFolderMayBeALinkOnlyWhenAllowed) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto real = dir.path() / "real";
  std::filesystem::create_directory(real);
  ::chmod(real.c_str(), 0700);
  std::filesystem::create_directory_symlink(real, dir.path() / "link");
  EXPECT_TRUE(check_private_folder(dir.path() / "link", ::getuid(), Links::Follow));
  const auto refused = check_private_folder(dir.path() / "link", ::getuid(), Links::Refuse);
  ASSERT_FALSE(refused);
  // The message names the path asked about, not the folder the link leads to.
  EXPECT_EQ(refused.error().mensaje,
            "carpeta del daemon sorel no privada: " + (dir.path() / "link").string());
  EXPECT_EQ(check_private_folder(dir.path() / "missing", ::getuid()).error().kind, ErrorKind::NotFound);
}

}  // namespace
