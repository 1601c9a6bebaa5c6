#include "listener_owner.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "hoska_sorel_daemon/listener.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using hoska_sorel_daemon::transport::check_listener_owner;
using hoska_sorel_daemon::transport::check_listener_owner_in_tables;
using hoska_sorel_daemon::transport::loopback_listener_owners;
using socket_local::ErrorKind;

// Port 8080 is 1F90. Addresses as the kernel prints them on x86-64.
constexpr std::string_view TCP =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1 0\n"
    "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 102 1 0\n"
    "   2: 0200007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 103 1 0\n"
    "   3: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000    44        0 104 1 0\n"
    "   4: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000    55        0 105 1 0\n"
    "   5: 0100007F:1F90 00000000:0000 0A 00000000:00000000\n"
    "   6: 0100007G:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000    66        0 106 1 0\n"
    "   7: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   x77        0 107 1 0\n";

constexpr std::string_view TCP6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000   500        0 201 1 0\n"
    "   1: 0000000000000000FFFF00000100007F:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000   501        0 202 1 0\n"
    "   2: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000   502        0 203 1 0\n";

// State 0A is a listening socket and 01 an established one, which is why row 3 (uid 44) does not
// count. Row 5 stops before the uid, row 6 has a G among its hex digits and row 7 has the uid x77;
// none of them adds an owner. The owners come in table order.
TEST(ListenerOwner, ListenersAConnectionToLoopbackReaches) {
  // 127.0.0.1 and 0.0.0.0 listening on the port; not 127.0.0.2, not a
  // connection, not another port, not malformed lines.
  EXPECT_EQ(loopback_listener_owners(TCP, 8080), (std::vector<uid_t>{1000, 0}));
  // :: and ::ffff:127.0.0.1 reach it; ::1 does not.
  EXPECT_EQ(loopback_listener_owners(TCP6, 8080), (std::vector<uid_t>{500, 501}));
  EXPECT_TRUE(loopback_listener_owners(TCP, 80).empty());
  EXPECT_TRUE(loopback_listener_owners("", 8080).empty());
}

// Both ends of a connection from port 54321 (D431) to 8080, and one from an
// IPv6 socket on the mapped address, port 54322 (D432).
constexpr std::string_view CONNECTIONS =
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 101 1 0\n"
    "   1: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 102 1 0\n"
    "   2: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 103 1 0\n"
    "   3: 0200007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000    33        0 104 1 0\n"
    "   4: 0100007F:D431 0100007F:1F91 01 00000000:00000000 00:00000000 00000000    34        0 105 1 0\n";
constexpr std::string_view CONNECTIONS6 =
    "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1001        0 201 1 0\n"
    "   1: 00000000000000000000000001000000:D433 00000000000000000000000001000000:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 202 1 0\n";

TEST(ConnectionOwner, TheSocketWithBothEndsSwapped) {
  using hoska_sorel_daemon::transport::connection_owner;
  using hoska_sorel_daemon::transport::Endpoint;
  constexpr std::array<std::uint8_t, 4> LOOPBACK{127, 0, 0, 1};
  const Endpoint server{LOOPBACK, 8080};
  struct Case {
    std::string_view table;
    Endpoint near, far;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {CONNECTIONS, {LOOPBACK, 54321}, server, 1000},  // the client's end
      {CONNECTIONS, server, {LOOPBACK, 54321}, 0},     // the server's end
      {CONNECTIONS, {{127, 0, 0, 3}, 54321}, server, std::nullopt},
      {CONNECTIONS, {LOOPBACK, 54329}, server, std::nullopt},
      {CONNECTIONS6, {LOOPBACK, 54322}, server, 1001},          // IPv6 on the mapped address
      {CONNECTIONS6, {LOOPBACK, 54323}, server, std::nullopt},  // ::1 is not 127.0.0.1
      {"", server, server, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_owner(c.table, c.near, c.far), c.owner) << c.near.port << " → " << c.far.port;
  }
}

// A folder of tables under the names the check reads. A table not added is an absent file, which
// differs from one added with empty text.
struct ProcNet {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  ProcNet& with(const char* name, std::string_view text) {
    std::ofstream(dir.path() / name) << text;
    return *this;
  }
};

TEST(ListenerOwner, ChecksEveryReachableListener) {
  constexpr std::string_view MINE =
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1 0\n";
  ProcNet only_mine;
  only_mine.with("tcp", MINE);  // no tcp6: a system without IPv6
  EXPECT_TRUE(check_listener_owner_in_tables(8080, 1000, only_mine.dir.path()));

  ProcNet mixed;
  mixed.with("tcp", TCP).with("tcp6", "");
  const auto refused = check_listener_owner_in_tables(8080, 1000, mixed.dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(refused.error().mensaje, "el puerto sorel 8080 lo escucha otro usuario (uid 0)");

  // The IPv4 table alone would pass; the refusal comes from uids 500 and 501 in tcp6.
  ProcNet v6;
  v6.with("tcp", MINE).with("tcp6", TCP6);
  EXPECT_EQ(check_listener_owner_in_tables(8080, 1000, v6.dir.path()).error().kind,
            ErrorKind::PermissionDenied);

  EXPECT_EQ(check_listener_owner_in_tables(9, 1000, only_mine.dir.path()).error().kind,
            ErrorKind::ConnectionRefused);
  // With neither table present the answer is a refusal, not "nobody listens": ConnectionRefused
  // needs a table that was read and has no match.
  ProcNet empty;
  EXPECT_EQ(check_listener_owner_in_tables(8080, 1000, empty.dir.path()).error().kind,
            ErrorKind::PermissionDenied);
}

TEST(ListenerOwner, OurOwnListenerIsOursAndAClosedOneNobodys) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  // Kept outside the block so that the same port can be checked again once the listener is
  // destroyed.
  std::uint16_t port = 0;
  {
    auto listener = hoska_sorel_daemon::transport::Listener::bind(dir.path() / "sorel.sock");
    ASSERT_TRUE(listener) << listener.error().mensaje;
    port = listener->port();
    EXPECT_TRUE(check_listener_owner(port, ::getuid()));
    EXPECT_EQ(check_listener_owner(port, ::getuid() + 1).error().kind, ErrorKind::PermissionDenied);
    EXPECT_TRUE(check_listener_owner_in_tables(port, ::getuid(), "/proc/net"));
  }
  EXPECT_EQ(check_listener_owner(port, ::getuid()).error().kind, ErrorKind::ConnectionRefused);
}

TEST(ConnectionOwner, OurOwnConnectionIsOurs) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  auto listener = hoska_sorel_daemon::transport::Listener::bind(dir.path() / "sorel.sock").value();
  // Connecting before accepting works on one thread because the kernel completes the handshake for
  // a listening socket by itself.
  auto client = hoska_sorel_daemon::transport::TcpStream::connect_loopback(
      listener.port(), hoska_sorel_daemon::transport::deadline_in(std::chrono::seconds(1)));
  ASSERT_TRUE(client) << client.error().mensaje;
  auto accepted = listener.accept(std::chrono::seconds(1));
  ASSERT_TRUE(accepted);
  const int fd = accepted->native_handle();
  // fd is the accepted end, so the owner asked for is the client's. Both ends belong to this
  // process, and the three ways of finding the owner must agree.
  EXPECT_EQ(hoska_sorel_daemon::transport::peer_owner(fd), ::geteuid());
  EXPECT_EQ(hoska_sorel_daemon::transport::peer_owner_by_lookup(fd), ::geteuid());
  EXPECT_EQ(hoska_sorel_daemon::transport::peer_owner_in_tables(fd, "/proc/net"), ::geteuid());
  ProcNet empty;
  EXPECT_EQ(hoska_sorel_daemon::transport::peer_owner_in_tables(fd, empty.dir.path()).error().kind,
            ErrorKind::PermissionDenied);
}

// A client on an IPv6 socket reaching the IPv4 listener through the mapped
// address is found by the kernel's lookup as by the tables.
TEST(ConnectionOwner, AnIpv6ClientOnTheMappedAddressIsOurs) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  auto listener = hoska_sorel_daemon::transport::Listener::bind(dir.path() / "sorel.sock").value();
  const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) GTEST_SKIP() << "no IPv6 here";
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(listener.port());
  to.sin6_addr.s6_addr[10] = to.sin6_addr.s6_addr[11] = 0xff;
  to.sin6_addr.s6_addr[12] = 127;
  to.sin6_addr.s6_addr[15] = 1;
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  auto accepted = listener.accept(std::chrono::seconds(1));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(hoska_sorel_daemon::transport::peer_owner_by_lookup(accepted->native_handle()), ::geteuid());
  // The client's row is in tcp6 while the accepted socket is IPv4, so the search must cover both
  // tables and treat the mapped address as 127.0.0.1.
  EXPECT_EQ(hoska_sorel_daemon::transport::peer_owner_in_tables(accepted->native_handle(), "/proc/net"),
            ::geteuid());
  ::close(client);
}

}  // namespace
